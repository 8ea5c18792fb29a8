// The article of a page's HTML: extracted with Readability, measured in words, judged a login
// wall or not, and turned into Markdown whose kept images are marks for the caller to fill in.
// It needs a DOM but nothing of the shell, so it runs both in the main page and, bundled on its
// own, in the host's capture windows, where a long extraction holds only the captured page.
import { Readability } from "@mozilla/readability";
import TurndownService from "turndown";

/** Distinct image addresses kept for download per article. */
export const maxPageImages = 20;
/** An image whose width or height is above 0 and at most this is a tracking pixel. */
export const trackingPixelMaxSide = 2;
/** Character threshold of the second extraction pass, for short articles. */
export const fallbackCharThreshold = 100;
/** Articles of at most this many words are tested for a login wall. */
export const loginWallMaxWords = 150;
/** Longest author text kept. */
export const maxBylineLength = 60;
/**
 * Largest page body read as an article: larger ones would hold the page for seconds. The host's
 * plain request of a page keeps the same bound (its kMaxFetchedPageBytes).
 */
export const maxPageBytes = 10 * 1024 * 1024;

/** Begins every image mark; the random part keeps a page's own text from forging one. */
export const imageMarkPrefix = "pellory-image-";
/** Random bytes in a mark: enough that no page can guess it. */
const markRandomBytes = 16;

/**
 * What a page's HTML holds: an article (its Markdown refers to the n-th kept image address by
 * `imageMark(mark, n)`, counted from 1), a page without readable text (with what facts it
 * has), a login wall or human check, or a page too large to read.
 */
export type Extraction =
  | {
      kind: "article";
      title?: string;
      author?: string;
      coverUrl?: string;
      words: number;
      markdown: string;
      mark: string;
      images: string[];
    }
  | { kind: "no-text"; title?: string; coverUrl?: string }
  | { kind: "login-wall" }
  | { kind: "too-large" };

/** The mark that stands for the n-th kept image (from 1) in an article's Markdown. */
export function imageMark(mark: string, number: number): string {
  // The closing "-" keeps the mark of image 1 from being the start of image 10's.
  return `${mark}-${number}-`;
}

function newMark(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(markRandomBytes));
  return imageMarkPrefix + [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** The HTML as a document whose relative addresses resolve against `url`. */
function parseWithBase(html: string, url: string): Document {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const base = doc.createElement("base");
  base.setAttribute("href", url);
  doc.head.prepend(base);
  return doc;
}

function metaValue(doc: Document, name: string): string | undefined {
  for (const meta of doc.querySelectorAll("meta")) {
    if (meta.getAttribute("property") === name || meta.getAttribute("name") === name) {
      return meta.getAttribute("content")?.trim() || undefined;
    }
  }
  return undefined;
}

function absolute(address: string | undefined, base: string): string | undefined {
  if (address === undefined) return undefined;
  try {
    return new URL(address, base).href;
  } catch {
    return undefined;
  }
}

const loginWall =
  /\b(log in|sign in|prove your humanity|verify (that )?you are( a)? human|complete the challenge|just a moment|access denied|attention required|enable javascript and cookies)\b/i;

function cleanByline(byline: string | null | undefined): string | undefined {
  const cleaned = (byline ?? "").replace(/^by\s+/i, "").trim();
  return cleaned !== "" && cleaned.length <= maxBylineLength ? cleaned : undefined;
}

type Article = NonNullable<ReturnType<Readability["parse"]>>;

/** Lets the page draw and answer input between two long steps of an extraction. */
const nextTask = () => new Promise<void>((resume) => setTimeout(resume, 0));

/** Readability's article, with a second, lower-threshold pass for short pages. */
async function readArticle(html: string, url: string): Promise<Article | null> {
  const article = new Readability(parseWithBase(html, url)).parse();
  if (article) return article;
  await nextTask();
  return new Readability(parseWithBase(html, url), {
    charThreshold: fallbackCharThreshold,
  }).parse();
}

/** The article of the page `html` whose address is `url`. */
export async function extractArticle(html: string, url: string): Promise<Extraction> {
  if (html.length > maxPageBytes) return { kind: "too-large" };
  const doc = parseWithBase(html, url);
  const coverUrl = absolute(metaValue(doc, "og:image"), url);
  const docTitle = doc.title.trim() || undefined;

  await nextTask();
  const article = await readArticle(html, url);
  const text = (article?.textContent ?? "").replace(/\s+/g, " ").trim();
  const words = text === "" ? 0 : text.split(" ").length;
  const title = article?.title?.trim() || metaValue(doc, "og:title") || docTitle;

  if (!article || words === 0) {
    const facts: Extraction & { kind: "no-text" } = { kind: "no-text" };
    if (title) facts.title = title;
    if (coverUrl) facts.coverUrl = coverUrl;
    return facts;
  }
  if (words <= loginWallMaxWords && loginWall.test(`${title ?? ""} ${text}`)) {
    return { kind: "login-wall" };
  }
  const author = cleanByline(article.byline) ?? cleanByline(metaValue(doc, "author"));
  await nextTask();
  const { markdown, mark, images } = articleMarkdown(article.content ?? "", url);
  const found: Extraction = { kind: "article", words, markdown, mark, images };
  if (title) found.title = title;
  if (author) found.author = author;
  if (coverUrl) found.coverUrl = coverUrl;
  return found;
}

/** The absolute web address of a source value, or nothing. */
function webAddress(value: string | null, base: string): string | undefined {
  if (value === null || value.trim() === "") return undefined;
  try {
    const url = new URL(value.trim(), base);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : undefined;
  } catch {
    return undefined;
  }
}

/** The srcset candidate of the greatest size (a density or a width); the first among equals. */
function largestCandidate(srcset: string | null, base: string): string | undefined {
  let best: { address: string; size: number } | undefined;
  for (const entry of (srcset ?? "").split(",")) {
    const [address, descriptor] = entry.trim().split(/\s+/);
    if (!address) continue;
    const size = descriptor ? Number.parseFloat(descriptor) || 0 : 1;
    if (!best || size > best.size) best = { address, size };
  }
  return best ? webAddress(best.address, base) : undefined;
}

function isTrackingPixel(image: HTMLImageElement): boolean {
  return ["width", "height"].some((name) => {
    const side = Number(image.getAttribute(name));
    return side > 0 && side <= trackingPixelMaxSide;
  });
}

const turndown = new TurndownService({
  headingStyle: "atx",
  codeBlockStyle: "fenced",
  bulletListMarker: "-",
  hr: "---",
});
turndown.remove(["script", "style", "noscript"]);

/**
 * The article's HTML as Markdown. Images are kept by absolute web address; the first
 * `maxPageImages` distinct addresses are written as marks, listed in `images` in mark order.
 */
function articleMarkdown(
  html: string,
  base: string,
): { markdown: string; mark: string; images: string[] } {
  const body = parseWithBase(html, base).body;
  const mark = newMark();
  const images: string[] = [];
  const numbers = new Map<string, number>();
  for (const image of [...body.querySelectorAll("img")]) {
    const source = isTrackingPixel(image)
      ? undefined
      : (webAddress(image.getAttribute("src"), base) ??
        largestCandidate(image.getAttribute("srcset"), base));
    if (!source) {
      image.remove();
      continue;
    }
    if (!numbers.has(source) && images.length < maxPageImages) {
      images.push(source);
      numbers.set(source, images.length);
    }
    const number = numbers.get(source);
    image.setAttribute("src", number === undefined ? source : imageMark(mark, number));
    image.removeAttribute("srcset");
    image.removeAttribute("sizes");
  }
  return { markdown: turndown.turndown(body).trim(), mark, images };
}
