// Facts read from a page's raw HTML without building a document: meta tags, JSON-LD objects and
// their fields. Tags are found by a single forward scan, so a page of any size or shape is read
// in linear time, and nothing here throws on malformed HTML or JSON.

const namedEntities: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: " ",
};

/** Character references decoded; unknown names and code points beyond Unicode stay as written. */
export function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#\d+|[a-zA-Z]+);/g, (whole, body: string) => {
    if (body.startsWith("#")) {
      const hex = body[1] === "x" || body[1] === "X";
      const code = Number.parseInt(body.slice(hex ? 2 : 1), hex ? 16 : 10);
      return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return namedEntities[body.toLowerCase()] ?? whole;
  });
}

interface Tag {
  /** Attributes in their order, names in lower case. */
  attributes: { name: string; value: string }[];
  /** The text after the tag, up to the closing tag, for elements read for their content. */
  end: number;
}

const isSpace = (c: string) => c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\f";

/** The quoted attributes of a tag's text, read in one pass; unquoted values are skipped. */
function attributesOf(text: string): { name: string; value: string }[] {
  const attributes: { name: string; value: string }[] = [];
  let i = 0;
  while (i < text.length) {
    while (i < text.length && (isSpace(text[i]) || text[i] === "/")) i++;
    const nameStart = i;
    while (i < text.length && !isSpace(text[i]) && !"=/\"'".includes(text[i])) i++;
    const name = text.slice(nameStart, i).toLowerCase();
    if (name === "") {
      i++; // a stray quote or "="
      continue;
    }
    while (i < text.length && isSpace(text[i])) i++;
    if (text[i] !== "=") continue;
    i++;
    while (i < text.length && isSpace(text[i])) i++;
    const quote = text[i];
    if (quote === '"' || quote === "'") {
      const close = text.indexOf(quote, i + 1);
      const end = close < 0 ? text.length : close;
      attributes.push({ name, value: text.slice(i + 1, end) });
      i = end + 1;
    } else {
      while (i < text.length && !isSpace(text[i])) i++;
    }
  }
  return attributes;
}

/** Every start tag of an element, in document order. */
function* startTags(html: string, element: string): Generator<Tag> {
  const lower = html.toLowerCase();
  const opening = `<${element}`;
  for (let at = lower.indexOf(opening); at >= 0; at = lower.indexOf(opening, at + 1)) {
    const after = lower.charCodeAt(at + opening.length);
    // "<metadata" is not "<meta": the name must end here.
    if (!Number.isNaN(after) && !/[\s/>]/.test(String.fromCharCode(after))) continue;
    const close = html.indexOf(">", at);
    if (close < 0) return; // no tag can close any more
    yield { attributes: attributesOf(html.slice(at + opening.length, close)), end: close + 1 };
    at = close;
  }
}

/** The content of the first meta tag named `name` (property or name attribute). */
export function metaContent(html: string, name: string): string | undefined {
  const wanted = name.toLowerCase();
  let contentFirst: string | undefined;
  let nameFirst: string | undefined;
  for (const tag of startTags(html, "meta")) {
    const named = tag.attributes.findIndex(
      (a) => (a.name === "property" || a.name === "name") && a.value.toLowerCase() === wanted,
    );
    if (named < 0) continue;
    const later = tag.attributes.slice(named + 1).find((a) => a.name === "content");
    if (later && nameFirst === undefined) nameFirst = later.value;
    const earlier = tag.attributes.slice(0, named).find((a) => a.name === "content");
    if (earlier && contentFirst === undefined) contentFirst = earlier.value;
    if (nameFirst) break; // it decides; an empty one leaves the other order to try
  }
  for (const content of [nameFirst, contentFirst]) {
    if (!content) continue;
    const decoded = decodeEntities(content).trim();
    return decoded === "" ? undefined : decoded;
  }
  return undefined;
}

type JsonObject = Record<string, unknown>;

const isObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const cdataOpening = /^\s*\/\*\s*<!\[CDATA\[\s*\*\//;
const cdataClosing = /\/\*\s*\]\]>\s*\*\/\s*$/;

/** The JSON-LD objects of a page in document order; an "@graph" gives its members instead. */
export function jsonLdObjects(html: string): JsonObject[] {
  const objects: JsonObject[] = [];
  const lower = html.toLowerCase();
  for (const tag of startTags(html, "script")) {
    const type = tag.attributes.find((a) => a.name === "type")?.value.toLowerCase();
    const close = lower.indexOf("</script", tag.end);
    if (type !== "application/ld+json") continue;
    const text = html
      .slice(tag.end, close < 0 ? html.length : close)
      .replace(cdataOpening, "")
      .replace(cdataClosing, "")
      .trim();
    if (text === "") continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      continue;
    }
    for (const element of Array.isArray(parsed) ? parsed : [parsed]) {
      if (!isObject(element)) continue;
      const graph = element["@graph"];
      if (Array.isArray(graph)) objects.push(...graph.filter(isObject));
      else objects.push(element);
    }
  }
  return objects;
}

export function hasJsonLdType(object: JsonObject, type: string): boolean {
  const value = object["@type"];
  return value === type || (Array.isArray(value) && value.includes(type));
}

export function jsonLdText(object: JsonObject, key: string): string | undefined {
  const value = object[key];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

export function jsonLdCount(object: JsonObject, key: string): number | undefined {
  const value = object[key];
  if (typeof value === "number") return Number.isFinite(value) && value > 0 ? value : undefined;
  if (typeof value === "string" && /^\d+$/.test(value.trim())) return Number(value.trim());
  return undefined;
}

export function jsonLdNames(value: unknown): string[] {
  const names: string[] = [];
  for (const item of Array.isArray(value) ? value : [value]) {
    if (typeof item === "string" && item.trim() !== "") names.push(item.trim());
    else if (isObject(item)) {
      const name = jsonLdText(item, "name");
      if (name !== undefined) names.push(name);
    }
  }
  return names;
}
