// The article a capture window extracted comes from the captured page's process, so it is read
// like any outside answer: bounded, checked field by field, and refused whole when anything is
// off.
import { imageMarkPrefix, maxPageBytes, maxPageImages, type Extraction } from "./articleExtraction";

export const badCaptureText = "The captured page could not be read";

/** Markdown can be longer than its page (escapes, link addresses), but not by much. */
export const maxMarkdownChars = 2 * maxPageBytes;
/** Titles, authors and addresses are short; this leaves room for any real one. */
export const maxFactChars = 64 * 1024;

const markPattern = new RegExp(`^${imageMarkPrefix}[0-9a-f]{32}$`);
/** The host's id of the Markdown it keeps: 16 random bytes in hexadecimal. */
const capturePattern = /^[0-9a-f]{32}$/;

type ArticleExtraction = Extraction & { kind: "article" };
/** An article whose Markdown the host keeps under `capture` until the page file is written. */
export type HeldArticle = Omit<ArticleExtraction, "markdown"> & { capture: string };
/** What a capture answers: an extraction, or an article whose Markdown the host keeps. */
export type CapturedExtraction = Extraction | HeldArticle;

type Fields = Record<string, unknown>;

function isFields(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isText(value: unknown, maxChars: number): value is string {
  return typeof value === "string" && value.length <= maxChars;
}

function isWebAddress(value: unknown): value is string {
  if (!isText(value, maxFactChars)) return false;
  try {
    const { protocol } = new URL(value);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** Whether each named field is absent or a non-empty, bounded text. */
function optionalFacts(fields: Fields, names: string[]): boolean {
  return names.every((name) => {
    const value = fields[name];
    return value === undefined || (isText(value, maxFactChars) && value !== "");
  });
}

/** The named facts that are present, and nothing else of the answer. */
function factsOf(fields: Fields, names: ("title" | "author" | "coverUrl")[]) {
  const facts: { title?: string; author?: string; coverUrl?: string } = {};
  for (const name of names) {
    if (typeof fields[name] === "string") facts[name] = fields[name];
  }
  return facts;
}

/** The Markdown itself, or the host's id of it with its length within the same bound. */
function readMarkdown(fields: Fields): { markdown: string } | { capture: string } | undefined {
  const { markdown, capture, markdownChars } = fields;
  if (markdown !== undefined) {
    return isText(markdown, maxMarkdownChars) && capture === undefined ? { markdown } : undefined;
  }
  const held =
    typeof capture === "string" &&
    capturePattern.test(capture) &&
    typeof markdownChars === "number" &&
    Number.isSafeInteger(markdownChars) &&
    markdownChars >= 0 &&
    markdownChars <= maxMarkdownChars;
  return held ? { capture } : undefined;
}

function readArticle(fields: Fields): CapturedExtraction | undefined {
  const { words, mark, images } = fields;
  const text = readMarkdown(fields);
  const fits =
    typeof words === "number" &&
    Number.isSafeInteger(words) &&
    words > 0 &&
    text !== undefined &&
    typeof mark === "string" &&
    markPattern.test(mark) &&
    Array.isArray(images) &&
    images.length <= maxPageImages &&
    images.every(isWebAddress) &&
    optionalFacts(fields, ["title", "author", "coverUrl"]);
  if (!fits) return undefined;
  const facts = factsOf(fields, ["title", "author", "coverUrl"]);
  return { kind: "article", ...facts, words, ...text, mark, images: [...images] };
}

/** The extraction a capture answered, when it has the shape of one; otherwise nothing. */
export function readCapturedArticle(value: unknown): CapturedExtraction | undefined {
  if (!isFields(value)) return undefined;
  const article = value.article;
  if (!isFields(article)) return undefined;
  switch (article.kind) {
    case "article":
      return readArticle(article);
    case "no-text":
      return optionalFacts(article, ["title", "coverUrl"])
        ? { kind: "no-text", ...factsOf(article, ["title", "coverUrl"]) }
        : undefined;
    case "login-wall":
    case "too-large":
      return { kind: article.kind };
    default:
      return undefined;
  }
}
