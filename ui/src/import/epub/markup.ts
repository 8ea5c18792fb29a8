// A small markup reader for the XHTML, HTML, OPF, NCX and container files found in books. It
// never fails on malformed markup, which gives whatever tree can be built; it fails only on
// markup nested deeper, or holding more, than its bounds. Element and attribute names are
// lower-cased, and element names lose their namespace prefix.
import { entityPoints } from "./entities";

export interface MarkupElement {
  kind: "element";
  name: string;
  attributes: Record<string, string>;
  children: MarkupNode[];
}

export interface MarkupText {
  kind: "text";
  value: string;
}

export type MarkupNode = MarkupElement | MarkupText;

/** Characters searched after a void element for a closing tag of the same name. */
export const voidCloseLookahead = 2000;

/**
 * Deepest nesting of elements the reader builds. Books nest some tens deep; every road over the
 * tree (a chapter's conversion, its text, its drawing in the reader) goes down a level by a
 * call of its own, so markup nested deeper is refused rather than left to exhaust the stack.
 */
export const maxMarkupDepth = 256;

/**
 * Why markup was refused: nested deeper than `maxMarkupDepth`, or holding more than a budget
 * (the one that ran out).
 */
export class MarkupBeyondBound extends Error {
  override name = "MarkupBeyondBound";
  constructor(
    readonly bound: "depth" | "size",
    readonly budget?: MarkupBudget,
  ) {
    super(bound === "depth" ? "The markup is nested too deeply" : "The markup holds too much");
  }
}

/**
 * What readings may build, shared by the readings it is handed to: nodes (elements, their
 * attributes and texts) and, when it counts them, every `charsPerNode` characters of a text or
 * an attribute's value as one node more. Each node takes time and memory to build and to go
 * over, and a long text to lay out, so the budget of a reading bounds them, however small the
 * bytes that spell it. What is spent is also spent from the budget it lies `within`.
 */
export class MarkupBudget {
  constructor(
    public left: number,
    private readonly charsPerNode = Number.POSITIVE_INFINITY,
    private readonly within?: MarkupBudget,
  ) {}

  spend(nodes: number, chars = 0): void {
    this.within?.spend(nodes, chars);
    this.left -= nodes + Math.floor(chars / this.charsPerNode);
    if (this.left < 0) throw new MarkupBeyondBound("size", this);
  }
}

const voidElements = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "link",
  "meta",
  "source",
  "track",
  "wbr",
]);
const rawTextElements = new Set(["script", "style"]);

/** Largest code point a numeric reference may name. */
const maxCodePoint = 0x10ffff;

const referencePattern = /&(?:#[xX]([0-9a-fA-F]+)|#([0-9]+)|([A-Za-z][A-Za-z0-9]*));/g;

/** Decodes numeric references to valid code points and the HTML 4.01 names with "apos". */
export function decodeReferences(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(referencePattern, (whole, hex?: string, decimal?: string, name?: string) => {
    if (name !== undefined) {
      const point = entityPoints.get(name);
      return point === undefined ? whole : String.fromCodePoint(point);
    }
    const point = hex !== undefined ? parseInt(hex, 16) : parseInt(decimal!, 10);
    return point > 0 && point <= maxCodePoint ? String.fromCodePoint(point) : whole;
  });
}

/** The local name of a tag, in lower case. */
function localName(name: string): string {
  const colon = name.indexOf(":");
  return (colon === -1 ? name : name.slice(colon + 1)).toLowerCase();
}

const attributePattern = /([^\s"'<>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

function readAttributes(text: string, budget: MarkupBudget): Record<string, string> {
  const attributes: Record<string, string> = {};
  for (const match of text.matchAll(attributePattern)) {
    const value = match[2] ?? match[3] ?? match[4] ?? "";
    budget.spend(1, value.length);
    attributes[match[1].toLowerCase()] = decodeReferences(value);
  }
  return attributes;
}

/** The index of the ">" ending a start tag, skipping quoted values; the text's end when none. */
function startTagEnd(text: string, from: number): number {
  let quote = "";
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = "";
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ">") {
      return i;
    }
  }
  return text.length;
}

/** Whether a character can begin a tag's name: a "<" before anything else is text. */
const startsTagName = (c: string | undefined) =>
  c !== undefined && ((c >= "A" && c <= "Z") || (c >= "a" && c <= "z") || c === "_");

class MarkupReader {
  private readonly root: MarkupElement = {
    kind: "element",
    name: "#document",
    attributes: {},
    children: [],
  };
  private readonly open: MarkupElement[] = [this.root];
  private at = 0;

  constructor(
    private readonly text: string,
    private readonly budget: MarkupBudget,
  ) {}

  read(): MarkupElement {
    const text = this.text;
    while (this.at < text.length) {
      const lt = text.indexOf("<", this.at);
      if (lt === -1) {
        this.addText(decodeReferences(text.slice(this.at)));
        break;
      }
      if (lt > this.at) this.addText(decodeReferences(text.slice(this.at, lt)));
      this.at = lt;
      if (text.startsWith("<!--", lt)) this.skipPast("-->", lt + 4);
      else if (text.startsWith("<![CDATA[", lt)) this.readCdata(lt);
      else if (text.startsWith("<?", lt)) this.skipPast("?>", lt + 2);
      else if (text.startsWith("<!", lt)) this.skipPast(">", lt + 2);
      else if (text.startsWith("</", lt)) this.readEndTag(lt);
      else this.readStartTag(lt);
    }
    return this.root;
  }

  private get current(): MarkupElement {
    return this.open[this.open.length - 1];
  }

  private addText(value: string, parent = this.current): void {
    if (value === "") return;
    this.budget.spend(1, value.length);
    parent.children.push({ kind: "text", value });
  }

  private skipPast(end: string, from: number): void {
    const found = this.text.indexOf(end, from);
    this.at = found === -1 ? this.text.length : found + end.length;
  }

  private readCdata(lt: number): void {
    const start = lt + "<![CDATA[".length;
    const end = this.text.indexOf("]]>", start);
    this.addText(this.text.slice(start, end === -1 ? this.text.length : end));
    this.at = end === -1 ? this.text.length : end + 3;
  }

  private readEndTag(lt: number): void {
    const gt = this.text.indexOf(">", lt + 2);
    const end = gt === -1 ? this.text.length : gt;
    const name = localName(this.text.slice(lt + 2, end).trim());
    for (let i = this.open.length - 1; i > 0; i--) {
      if (this.open[i].name === name) {
        this.open.length = i;
        break;
      }
    }
    this.at = gt === -1 ? this.text.length : gt + 1;
  }

  private readStartTag(lt: number): void {
    // Whether a tag opens is known from the character after the "<", before its end is looked
    // for: a "<" that opens nothing is read again from the next character, so a search ahead
    // for it would go over the same text again for every such "<" in a row.
    if (!startsTagName(this.text[lt + 1])) {
      this.addText("<");
      this.at = lt + 1;
      return;
    }
    const gt = startTagEnd(this.text, lt + 1);
    let inside = this.text.slice(lt + 1, gt);
    const selfClosing = inside.endsWith("/");
    if (selfClosing) inside = inside.slice(0, -1);
    const nameEnd = inside.search(/[\s/]/);
    const rawName = nameEnd === -1 ? inside : inside.slice(0, nameEnd);
    // The element's depth is the number of open elements, the document's root not counted.
    if (this.open.length > maxMarkupDepth) throw new MarkupBeyondBound("depth");
    this.budget.spend(1);
    const element: MarkupElement = {
      kind: "element",
      name: localName(rawName),
      attributes: readAttributes(nameEnd === -1 ? "" : inside.slice(nameEnd), this.budget),
      children: [],
    };
    this.current.children.push(element);
    this.at = Math.min(gt + 1, this.text.length);
    if (selfClosing) return;
    if (voidElements.has(element.name)) this.readVoidContent(element);
    else if (rawTextElements.has(element.name)) this.readRawText(element);
    else this.open.push(element);
  }

  /** Some markup writes `<br>text</br>`: the text becomes the void element's child. */
  private readVoidContent(element: MarkupElement): void {
    const ahead = this.text.slice(this.at, this.at + voidCloseLookahead);
    const lt = ahead.indexOf("<");
    if (lt === -1) return;
    const close = /^<\/([^>]*)>/.exec(ahead.slice(lt));
    if (!close || localName(close[1].trim()) !== element.name) return;
    this.addText(decodeReferences(ahead.slice(0, lt)), element);
    this.at += lt + close[0].length;
  }

  private readRawText(element: MarkupElement): void {
    const closing = new RegExp(`</${element.name}`, "gi");
    closing.lastIndex = this.at;
    const end = closing.exec(this.text)?.index ?? -1;
    const stop = end === -1 ? this.text.length : end;
    this.addText(this.text.slice(this.at, stop), element);
    if (end === -1) {
      this.at = this.text.length;
      return;
    }
    const gt = this.text.indexOf(">", end);
    this.at = gt === -1 ? this.text.length : gt + 1;
  }
}

/**
 * Reads any markup into a tree under a "#document" element, spending the budget's nodes; fails
 * only with `MarkupBeyondBound`, for markup nested deeper than `maxMarkupDepth` or holding more
 * nodes than the budget has left.
 */
export function parseMarkup(
  text: string,
  budget = new MarkupBudget(Number.POSITIVE_INFINITY),
): MarkupElement {
  return new MarkupReader(text, budget).read();
}

/** The first descendant element of a name, depth first in document order. */
export function firstElement(node: MarkupElement, name: string): MarkupElement | undefined {
  for (const child of node.children) {
    if (child.kind !== "element") continue;
    if (child.name === name) return child;
    const inner = firstElement(child, name);
    if (inner) return inner;
  }
  return undefined;
}

/** Every descendant element of a name, in document order. */
export function allElements(node: MarkupElement, name: string): MarkupElement[] {
  const found: MarkupElement[] = [];
  const visit = (parent: MarkupElement) => {
    for (const child of parent.children) {
      if (child.kind !== "element") continue;
      if (child.name === name) found.push(child);
      visit(child);
    }
  };
  visit(node);
  return found;
}

/** The child elements, optionally only those of one name. */
export function childElements(node: MarkupElement, name?: string): MarkupElement[] {
  return node.children.filter(
    (child): child is MarkupElement =>
      child.kind === "element" && (name === undefined || child.name === name),
  );
}

/** All descendant texts, concatenated. */
export function textContent(node: MarkupNode): string {
  if (node.kind === "text") return node.value;
  let text = "";
  for (const child of node.children) text += textContent(child);
  return text;
}

/** The text content with white space collapsed and trimmed; nothing when empty. */
export function cleanText(node: MarkupNode | undefined): string | undefined {
  if (!node) return undefined;
  const text = textContent(node).replace(/\s+/g, " ").trim();
  return text === "" ? undefined : text;
}

const whiteSpace = /\s/;

/**
 * Whether an attribute's list of words (a class, an item's properties, an epub:type) holds the
 * word. It is found in place: a list of millions of words is not split to look for one.
 */
export function listsWord(list: string, word: string): boolean {
  for (let at = list.indexOf(word); at !== -1; at = list.indexOf(word, at + 1)) {
    const end = at + word.length;
    const starts = at === 0 || whiteSpace.test(list[at - 1]!);
    if (starts && (end === list.length || whiteSpace.test(list[end]!))) return true;
  }
  return false;
}

/** The folder of a document path: the text before its last "/", or the root (""). */
export function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash === -1 ? "" : path.slice(0, slash);
}

function percentDecoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export interface BookAddress {
  path: string;
  fragment?: string;
}

/** An address inside a book, resolved against a folder of the archive. */
export function resolveBookAddress(folder: string, address: string): BookAddress {
  const hash = address.indexOf("#");
  const rawPath = hash === -1 ? address : address.slice(0, hash);
  const fragment = hash === -1 ? "" : percentDecoded(address.slice(hash + 1));
  const segments = folder.split("/").filter((s) => s !== "" && s !== ".");
  for (const segment of percentDecoded(rawPath).split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  const resolved: BookAddress = { path: segments.join("/") };
  if (fragment !== "") resolved.fragment = fragment;
  return resolved;
}
