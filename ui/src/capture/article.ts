// Article links: the host captures the page in a hidden window and extracts its article there,
// in the window's own process, so that a large page never holds this page's thread. After a
// failed capture the host fetches the page plainly and reads that HTML in such a window too, so
// that neither the page's bytes nor its text come here; outside the shell it is fetched and
// extracted here. The article is refused when it is a login wall or a human check; otherwise
// its Markdown is kept with its images downloaded. Loaded on first use.
import { PageWithoutTextError, type Resolution } from "../model/resolution";
import { invoke, shellCan } from "../shell";
import { bodyTooLargeText } from "../shell/plugins";
import { mergedHeaders, type Fetcher } from "../services/webFetcher";
import { extractArticle, imageMark, maxPageBytes, type Extraction } from "./articleExtraction";
import {
  badCaptureText,
  readCapturedArticle,
  type CapturedExtraction,
  type HeldArticle,
} from "./capturedArticle";
import { imageExtension, makeResolution, siteTimeoutText } from "./resolutions";

export { maxPageBytes } from "./articleExtraction";

/** Page captures allowed at once for the whole page of the front end. */
export const maxCapturesInFlight = 2;
/** Largest image accepted (5 MiB). */
export const maxImageBytes = 5 * 1024 * 1024;
/** Image downloads running at once per article. */
export const imageDownloadsAtOnce = 4;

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

/**
 * A page whose Markdown the host keeps under `capture`: the host writes it with `names[i]` in
 * the places of image i + 1, so that the text never comes to this page.
 */
export interface HeldPageFiles {
  capture: string;
  names: string[];
  images: { name: string; bytes: Uint8Array }[];
}

/** A page as the store writes it. */
export type StoredPageFiles = PageFiles | HeldPageFiles;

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

class PageTooLarge extends Error {
  constructor() {
    super(pageTooLargeText);
  }
}

/**
 * The page's article, extracted in the host's capture window; after any failure of the
 * capture, from the host's plain request of the page, read in such a window too; outside the
 * shell, from a plain request, here. A capture whose site did not answer in time fails so,
 * with no plain request after it. An answer other than an extraction fails with
 * `badCaptureText`; the plain request's failures are those of `fetchPageHtml`, word for word.
 */
export async function articleOf(url: string, fetcher: Fetcher): Promise<CapturedExtraction> {
  if (shellCan("capture_article")) {
    const captured = await underCaptureLimit(() => invoke("capture_article", { url })).then(
      (answer: unknown) => ({ answer }),
      (failure: unknown) => {
        // A site that sent nothing in time would keep a plain request waiting as long again.
        if (failure instanceof Error && failure.message === siteTimeoutText) throw failure;
        // any other failed capture is not reported: the plain request follows
        return undefined;
      },
    );
    if (captured) {
      const extraction = readCapturedArticle(captured.answer);
      if (!extraction) throw new Error(badCaptureText);
      return extraction;
    }
  }
  if (shellCan("fetch_article")) {
    // The host sends the application's request headers, as the shell's fetcher would.
    const answer = await underCaptureLimit(() =>
      invoke("fetch_article", { url, headers: mergedHeaders() }),
    );
    const extraction = readCapturedArticle(answer);
    if (!extraction) throw new Error(badCaptureText);
    return extraction;
  }
  const page = await fetchPageHtml(url, fetcher);
  await nextTask();
  return extractArticle(page.html, page.url);
}

/** The page from a plain request, checked to be a web page of at most `maxPageBytes`. */
export async function fetchPageHtml(url: string, fetcher: Fetcher): Promise<FetchedPage> {
  const answer = await fetcher(url, { maxBytes: maxPageBytes }).catch((failure: unknown) => {
    if (failure instanceof Error && failure.message.startsWith(bodyTooLargeText)) {
      throw new PageTooLarge();
    }
    throw failure;
  });
  if (!answer.ok) throw new Error(`The page answered HTTP ${answer.status}`);
  const type = mediaType(answer.headers.get("content-type"));
  if (type !== undefined && !pageTypes.has(type)) throw new Error(notAPageText(type));
  // A body of megabytes takes a while to arrive, to decode and to read as text: each is a
  // step of its own, so that the page draws in between.
  await nextTask();
  const bytes = new Uint8Array(await answer.arrayBuffer());
  if (looksBinary(bytes, type !== undefined)) throw new Error(notAPageText(undefined));
  if (bytes.length > maxPageBytes) throw new PageTooLarge();
  await nextTask();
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

/** Lets the page draw and answer input between two long steps. */
const nextTask = () => new Promise<void>((resume) => setTimeout(resume, 0));

export async function resolveArticle(url: string, fetcher: Fetcher): Promise<Resolution> {
  const extraction = await articleOf(url, fetcher);
  switch (extraction.kind) {
    case "too-large":
      throw new PageTooLarge();
    case "login-wall":
      throw new Error(loginWallText);
    case "no-text": {
      const facts: { title?: string; coverUrl?: string } = {};
      if (extraction.title) facts.title = extraction.title;
      if (extraction.coverUrl) facts.coverUrl = extraction.coverUrl;
      throw new PageWithoutTextError(facts);
    }
    case "article":
      break;
  }
  const { title, author, coverUrl, words } = extraction;
  return makeResolution({
    title,
    author,
    coverUrl,
    basis: { measure: "words", count: words },
    page: await pageFiles(extraction, fetcher),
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

/**
 * The article's Markdown with its images downloaded: each image mark becomes the bare name of
 * the image's file, or, when the download failed, the image's web address. For an article the
 * host keeps, those names go to the host with its id instead.
 */
export async function pageFiles(
  article: (Extraction & { kind: "article" }) | HeldArticle,
  fetcher: Fetcher,
): Promise<StoredPageFiles> {
  const names: string[] = [...article.images];
  const images: { number: number; name: string; bytes: Uint8Array }[] = [];
  let next = 0;
  const runner = async () => {
    while (next < article.images.length) {
      const number = ++next;
      const image = await downloadImage(article.images[number - 1], fetcher);
      if (!image) continue;
      const name = `${number}.${image.extension}`;
      images.push({ number, name, bytes: image.bytes });
      names[number - 1] = name;
    }
  };
  await Promise.all(Array.from({ length: imageDownloadsAtOnce }, runner));
  images.sort((a, b) => a.number - b.number);
  const named = images.map(({ name, bytes }) => ({ name, bytes }));
  if ("capture" in article) return { capture: article.capture, names, images: named };

  let markdown = article.markdown;
  names.forEach((name, at) => {
    markdown = markdown.split(imageMark(article.mark, at + 1)).join(name);
  });
  return { markdown, images: named };
}
