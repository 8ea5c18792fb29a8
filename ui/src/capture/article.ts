// Article links: the page is captured in a hidden window of the host (or fetched plainly),
// its article extracted with Readability, measured in words, refused when it is a login wall
// or a human check, and turned into Markdown with its images downloaded. Loaded on first use.
import { Readability } from "@mozilla/readability";
import TurndownService from "turndown";
import { PageWithoutTextError, type Resolution } from "../model/resolution";
import { invoke, shellCan } from "../shell";
import { bodyTooLargeText } from "../shell/plugins";
import type { Fetcher } from "../services/webFetcher";
import { imageExtension, makeResolution } from "./resolutions";

/** Page captures allowed at once for the whole page of the front end. */
export const maxCapturesInFlight = 2;
/** Distinct image addresses kept for download per article. */
export const maxPageImages = 20;
/** Largest image accepted (5 MiB). */
export const maxImageBytes = 5 * 1024 * 1024;
/** Image downloads running at once per article. */
export const imageDownloadsAtOnce = 4;
/** An image whose width or height is above 0 and at most this is a tracking pixel. */
export const trackingPixelMaxSide = 2;
/** Character threshold of the second extraction pass, for short articles. */
export const fallbackCharThreshold = 100;
/** Articles of at most this many words are tested for a login wall. */
export const loginWallMaxWords = 150;
/** Longest author text kept. */
export const maxBylineLength = 60;

/** Largest page body read as an article: larger ones would hold the page for seconds. */
export const maxPageBytes = 10 * 1024 * 1024;
/** How much of an answer without a usable type is looked at to tell text from a file. */
export const sniffBytes = 4096;
/** Answers of these types are pages; any other type is a file the link leads to. */
const pageTypes = new Set(["text/html", "application/xhtml+xml"]);
const pdfMark = "%PDF-";

export const loginWallText = "The site asked for a login or a human check instead of the page";
export const pageTooLargeText = "The page is too large to read";

/** The reason of a link that answers with something other than a web page. */
export function notAPageText(type: string | undefined): string {
  return type === undefined
    ? "The link leads to a file, not a web page"
    : `The link leads to a file (${type}), not a web page`;
}

/** A captured or fetched page: its final address and its HTML. */
export interface FetchedPage {
  url: string;
  html: string;
}

/** A page as stored beside a card: Markdown referring to its images by bare name. */
export interface PageFiles {
  markdown: string;
  images: { name: string; bytes: Uint8Array }[];
}

// The capture limit: one counter and one queue of waiters for the whole page.
let capturesInFlight = 0;
const captureWaiters: (() => void)[] = [];

async function underCaptureLimit<T>(work: () => Promise<T>): Promise<T> {
  if (capturesInFlight >= maxCapturesInFlight) {
    await new Promise<void>((wake) => captureWaiters.push(wake));
  }
  capturesInFlight++;
  try {
    return await work();
  } finally {
    capturesInFlight--;
    captureWaiters.shift()?.();
  }
}

function isCapturedPage(value: unknown): value is FetchedPage {
  const page = value as FetchedPage | null;
  return typeof page?.url === "string" && typeof page.html === "string";
}

class PageTooLarge extends Error {
  constructor() {
    super(pageTooLargeText);
  }
}

/** The page through the host's capture; after any failure of it, or outside the shell, plainly. */
export async function fetchPageHtml(url: string, fetcher: Fetcher): Promise<FetchedPage> {
  if (shellCan("capture_page")) {
    try {
      const captured = await underCaptureLimit(() => invoke("capture_page", { url }));
      if (isCapturedPage(captured)) {
        if (captured.html.length > maxPageBytes) throw new PageTooLarge();
        return captured;
      }
    } catch (failure) {
      if (failure instanceof PageTooLarge) throw failure;
      // any other failed capture is not reported: the plain request follows
    }
  }
  const answer = await fetcher(url, { maxBytes: maxPageBytes }).catch((failure: unknown) => {
    if (failure instanceof Error && failure.message.startsWith(bodyTooLargeText)) {
      throw new PageTooLarge();
    }
    throw failure;
  });
  if (!answer.ok) throw new Error(`The page answered HTTP ${answer.status}`);
  const type = mediaType(answer.headers.get("content-type"));
  if (type !== undefined && !pageTypes.has(type)) throw new Error(notAPageText(type));
  const bytes = new Uint8Array(await answer.arrayBuffer());
  if (looksBinary(bytes, type !== undefined)) throw new Error(notAPageText(undefined));
  if (bytes.length > maxPageBytes) throw new PageTooLarge();
  return { url: answer.url || url, html: new TextDecoder().decode(bytes) };
}

/** The media type of a content-type header, lower case, without its parameters. */
function mediaType(header: string | null): string | undefined {
  const type = (header ?? "").split(";")[0].trim().toLowerCase();
  return type === "" ? undefined : type;
}

/**
 * Whether the first bytes of an answer are a file rather than text: a NUL or a PDF's mark, and,
 * when the answer named no type (so no other character set either), broken UTF-8.
 */
export function looksBinary(bytes: Uint8Array, typed: boolean): boolean {
  const head = bytes.subarray(0, sniffBytes);
  if (head.includes(0)) return true;
  if (new TextDecoder("latin1").decode(head.subarray(0, pdfMark.length)) === pdfMark) return true;
  if (typed) return false;
  try {
    // Streaming, so that a character cut at the end of the sample is not counted as broken.
    new TextDecoder("utf-8", { fatal: true }).decode(head, { stream: true });
    return false;
  } catch {
    return true;
  }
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
async function extract(html: string, url: string): Promise<Article | null> {
  const article = new Readability(parseWithBase(html, url)).parse();
  if (article) return article;
  await nextTask();
  return new Readability(parseWithBase(html, url), {
    charThreshold: fallbackCharThreshold,
  }).parse();
}

export async function resolveArticle(url: string, fetcher: Fetcher): Promise<Resolution> {
  const page = await fetchPageHtml(url, fetcher);
  await nextTask();
  const doc = parseWithBase(page.html, page.url);
  const coverUrl = absolute(metaValue(doc, "og:image"), page.url);
  const docTitle = doc.title.trim() || undefined;

  await nextTask();
  const article = await extract(page.html, page.url);
  const text = (article?.textContent ?? "").replace(/\s+/g, " ").trim();
  const count = text === "" ? 0 : text.split(" ").length;
  const title = article?.title?.trim() || metaValue(doc, "og:title") || docTitle;

  if (!article || count === 0) {
    const facts: { title?: string; coverUrl?: string } = {};
    if (title) facts.title = title;
    if (coverUrl) facts.coverUrl = coverUrl;
    throw new PageWithoutTextError(facts);
  }
  if (count <= loginWallMaxWords && loginWall.test(`${title ?? ""} ${text}`)) {
    throw new Error(loginWallText);
  }
  const author = cleanByline(article.byline) ?? cleanByline(metaValue(doc, "author"));
  await nextTask();
  const files = await buildPage(article.content ?? "", page.url, fetcher);
  return makeResolution({
    title,
    author,
    coverUrl,
    basis: { measure: "words", count },
    page: files,
  });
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

async function downloadImage(
  address: string,
  fetcher: Fetcher,
): Promise<{ bytes: Uint8Array; extension: string } | undefined> {
  try {
    const answer = await fetcher(address, { maxBytes: maxImageBytes });
    if (!answer.ok) return undefined;
    const type = answer.headers.get("content-type");
    if (type !== null && !type.toLowerCase().startsWith("image/")) return undefined;
    const bytes = new Uint8Array(await answer.arrayBuffer());
    if (bytes.length === 0 || bytes.length > maxImageBytes) return undefined;
    return { bytes, extension: imageExtension(type, address) };
  } catch {
    return undefined;
  }
}

const turndown = new TurndownService({
  headingStyle: "atx",
  codeBlockStyle: "fenced",
  bulletListMarker: "-",
  hr: "---",
});
turndown.remove(["script", "style", "noscript"]);

/** The article as Markdown with its first images downloaded and referred to by bare name. */
export async function buildPage(html: string, base: string, fetcher: Fetcher): Promise<PageFiles> {
  const body = parseWithBase(html, base).body;
  const imagesByAddress = new Map<string, HTMLImageElement[]>();
  for (const image of [...body.querySelectorAll("img")]) {
    const source = isTrackingPixel(image)
      ? undefined
      : (webAddress(image.getAttribute("src"), base) ??
        largestCandidate(image.getAttribute("srcset"), base));
    if (!source) {
      image.remove();
      continue;
    }
    image.setAttribute("src", source);
    image.removeAttribute("srcset");
    image.removeAttribute("sizes");
    const same = imagesByAddress.get(source);
    if (same) same.push(image);
    else if (imagesByAddress.size < maxPageImages) imagesByAddress.set(source, [image]);
  }

  const addresses = [...imagesByAddress.keys()];
  const images: { number: number; name: string; bytes: Uint8Array }[] = [];
  let next = 0;
  const runner = async () => {
    while (next < addresses.length) {
      const number = ++next;
      const address = addresses[number - 1];
      const image = await downloadImage(address, fetcher);
      if (!image) continue;
      const name = `${number}.${image.extension}`;
      images.push({ number, name, bytes: image.bytes });
      for (const element of imagesByAddress.get(address) ?? []) element.setAttribute("src", name);
    }
  };
  await Promise.all(Array.from({ length: imageDownloadsAtOnce }, runner));
  await nextTask();

  const markdown = turndown.turndown(body).trim();
  images.sort((a, b) => a.number - b.number);
  return { markdown, images: images.map(({ name, bytes }) => ({ name, bytes })) };
}
