// What the reader asks of the document it reads, and what it is answered, as both travel as
// JSON between the reader's window and the document process (through the host inside the desktop
// app, or within one page outside it). The window takes nothing of an answer on trust: the
// document process reads files nobody vouches for, so each answer is checked for its shape
// before it is used (`checked*` below).
import type { Root } from "mdast";
import { pageCountText } from "../import/pdf/costTexts";
import { maxPdfPages } from "../import/pdf/pageBound";
import { allowedLinkAddress } from "./linkBoxes";

export type DocumentKind = "pdf" | "epub";

/** An opened PDF: its page count and the size of its first page, in points. */
export interface PdfInfo {
  kind: "pdf";
  pages: number;
  widthPt: number;
  heightPt: number;
}

export interface BookTocEntry {
  title: string;
  path: string;
  fragment?: string;
  depth: number;
}

/**
 * An opened book: how it reads, its contents, and each chapter's path and words. A long chapter
 * comes in pieces, each listed as a chapter of the same path; a fragment that lies in a piece
 * after its chapter's first is named with that piece ("path#fragment").
 */
export interface BookInfo {
  kind: "book";
  direction: "rtl" | "ltr";
  reading: "fixed" | "maths" | "text";
  toc: BookTocEntry[];
  chapterPaths: string[];
  chapterWords: number[];
  laterAnchors: Record<string, number>;
}

export type DocumentInfo = PdfInfo | BookInfo;

/** A picture as it travels in JSON: its type and its bytes as base64. */
export interface PictureData {
  type: string;
  data: string;
}

/** A page's box in its own units and how it is turned, as its text runs are placed by. */
export interface PageGeometry {
  viewBox: [number, number, number, number];
  rotation: number;
  /** The page's size as shown, in points. */
  widthPt: number;
  heightPt: number;
}

/** A drawn page: the picture at the width asked for, its text runs and its links. */
export interface DrawnPage {
  picture: PictureData & { width: number; height: number };
  geometry: PageGeometry;
  /** pdf.js's text content of the page (items and styles); none when it could not be read. */
  text?: { items: unknown[]; styles: Record<string, unknown>; lang?: string | null };
  links: PageLink[];
}

/** A link's box as fractions of its page, and where it leads: an address or a page. */
export interface PageLink {
  x: number;
  y: number;
  w: number;
  h: number;
  url?: string;
  /** The one-based page of its destination. */
  page?: number;
}

/** What a page ask is answered with: the page, why it is not shown, or that it was cancelled. */
export type PageAnswer = DrawnPage | { notShown: string } | { cancelled: true };

/** A book's picture as the document process drew it, at its size in pixels. */
export type BookPicture = PictureData & { width: number; height: number };

/** Most pixels across or down a book's picture is drawn at: twice a wide reading column. */
export const maxBookPictureSide = 2048;

/**
 * Most pixels of pictures one piece of a chapter shows, each showing counted at the size it is
 * drawn at: four of the largest pictures, or some twenty at the size a page shows them. The
 * window's engine keeps a picture it shows smaller than drawn decoded for each showing near the
 * view, some 16 MB for each of the largest: a piece costs it at most 64 MB so. A chapter of
 * more comes in pieces, cut between its blocks, and a block of more shows the pictures past it
 * as their descriptions.
 */
export const maxPiecePicturePixels = 4 * maxBookPictureSide * maxBookPictureSide;

/** A chapter converted for reading, with the pictures it shows, each once however often. */
export interface ChapterAnswer {
  root: Root;
  words: number;
  blockStarts: number[];
  anchors: [string, number][];
  pictures: Record<string, BookPicture>;
}

export type DocumentAsk =
  | { what: "info" }
  | { what: "size"; page: number }
  | { what: "page"; page: number; width: number; id: number }
  | { what: "cancel"; id: number }
  | { what: "chapter"; index: number };

/** A picture's bytes from their base64, decoded by the engine where it can. */
export function pictureBytes(base64: string): Uint8Array {
  const fromBase64 = (Uint8Array as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (fromBase64) return fromBase64(base64);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Most pixels across a page is drawn at: a screen's width at twice its density. */
export const maxDrawWidthPx = 4096;

/**
 * Most pixels a page's picture may hold: a page twice as tall as a letter page at the widest a
 * page is drawn. Drawn into the window's canvas a pixel costs four bytes, so a picture at the
 * bound costs 64 MB there, and a page of another shape is drawn smaller to stay within it.
 */
export const maxPicturePixels = 4096 * 4096;

/**
 * Most pixels along either side of a page's picture: canvases of more fail in some engines
 * without a word, and a page a thousand times as tall as it is wide is drawn narrower instead.
 */
export const maxPictureSidePx = 16_384;

/** A page's picture: its size in pixels and the scale it is drawn at, in pixels a point. */
export interface PictureSize {
  width: number;
  height: number;
  scale: number;
}

/**
 * The size a page of `widthPt` × `heightPt` is drawn at for a width of `widthPx`: that width,
 * unless the picture would pass `maxPicturePixels` or `maxPictureSidePx`, when the page is drawn
 * smaller in proportion (and shown stretched to the width); never less than a pixel a side.
 */
export function pictureSize(widthPt: number, heightPt: number, widthPx: number): PictureSize {
  const asked = widthPx / widthPt;
  const scale = Math.min(
    asked,
    maxPictureSidePx / widthPt,
    maxPictureSidePx / heightPt,
    Math.sqrt(maxPicturePixels / (widthPt * heightPt)),
  );
  // Rounded as asked, or down when bounded, so that rounding never passes the bound.
  const whole = scale < asked ? Math.floor : Math.round;
  const side = (points: number) => Math.min(maxPictureSidePx, Math.max(1, whole(points * scale)));
  return { width: side(widthPt), height: side(heightPt), scale };
}

/** Why a picture larger than the bounds is not shown. */
export const pictureTooLargeText = `The page's picture is larger than the ${maxPicturePixels.toLocaleString("en-US")} pixels a page is shown with`;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isCount = (value: unknown, most = Number.MAX_SAFE_INTEGER): value is number =>
  Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= most;
const isSize = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value > 0;
const isFraction = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= -1 && value <= 2;

/** Why an answer was not taken. */
export const unreadableAnswerText =
  "The document's process gave back something Pellory could not read";

function refuse(): never {
  throw new Error(unreadableAnswerText);
}

export function checkedInfo(value: unknown): DocumentInfo {
  if (!isObject(value)) refuse();
  if (value.kind === "pdf") {
    if (!isCount(value.pages) || value.pages < 1) refuse();
    // The reader makes a place for every page: a count past the bound is refused with why.
    if (value.pages > maxPdfPages) throw new Error(pageCountText(value.pages, "shown", "This PDF"));
    if (!isSize(value.widthPt) || !isSize(value.heightPt)) refuse();
    return { kind: "pdf", pages: value.pages, widthPt: value.widthPt, heightPt: value.heightPt };
  }
  if (value.kind !== "book") refuse();
  const { direction, reading, toc, chapterPaths, chapterWords } = value;
  if (direction !== "rtl" && direction !== "ltr") refuse();
  if (reading !== "fixed" && reading !== "maths" && reading !== "text") refuse();
  if (!Array.isArray(chapterPaths) || !chapterPaths.every((path) => typeof path === "string")) {
    refuse();
  }
  if (!Array.isArray(chapterWords) || chapterWords.length !== chapterPaths.length) refuse();
  if (!chapterWords.every((words) => isCount(words))) refuse();
  if (!Array.isArray(toc)) refuse();
  const entries = toc.map((entry: unknown): BookTocEntry => {
    if (!isObject(entry) || typeof entry.title !== "string" || typeof entry.path !== "string") {
      refuse();
    }
    if (!isCount(entry.depth, 64)) refuse();
    const fragment = typeof entry.fragment === "string" ? entry.fragment : undefined;
    return { title: entry.title, path: entry.path, depth: entry.depth, fragment };
  });
  const laterAnchors: Record<string, number> = {};
  if (isObject(value.laterAnchors)) {
    for (const [name, piece] of Object.entries(value.laterAnchors)) {
      if (isCount(piece) && piece < chapterPaths.length) laterAnchors[name] = piece;
    }
  }
  return {
    kind: "book",
    direction,
    reading,
    toc: entries,
    chapterPaths: chapterPaths as string[],
    chapterWords: chapterWords as number[],
    laterAnchors,
  };
}

export function checkedSize(value: unknown): { widthPt: number; heightPt: number } {
  if (!isObject(value) || !isSize(value.widthPt) || !isSize(value.heightPt)) refuse();
  return { widthPt: value.widthPt, heightPt: value.heightPt };
}

function checkedPicture(value: unknown): PictureData {
  if (!isObject(value) || typeof value.type !== "string" || typeof value.data !== "string") {
    refuse();
  }
  if (!pictureTypes.has(value.type)) refuse();
  return { type: value.type, data: value.data };
}

/** The types of the pictures the document process makes. */
const pictureTypes: ReadonlySet<string> = new Set(["image/png", "image/jpeg"]);

function checkedLink(value: unknown): PageLink | undefined {
  if (!isObject(value)) return undefined;
  const { x, y, w, h, url, page } = value;
  if (![x, y, w, h].every(isFraction)) return undefined;
  const box = { x: x as number, y: y as number, w: w as number, h: h as number };
  const address = allowedLinkAddress(url);
  if (address !== undefined) return { ...box, url: address };
  if (isCount(page) && page >= 1) return { ...box, page };
  return undefined;
}

function checkedGeometry(value: unknown): PageGeometry {
  if (!isObject(value) || !Array.isArray(value.viewBox) || value.viewBox.length !== 4) refuse();
  const box = value.viewBox as unknown[];
  if (!box.every((n) => typeof n === "number" && Number.isFinite(n))) refuse();
  const rotation = value.rotation;
  if (rotation !== 0 && rotation !== 90 && rotation !== 180 && rotation !== 270) refuse();
  const { widthPt, heightPt } = checkedSize(value);
  return { viewBox: box as PageGeometry["viewBox"], rotation, widthPt, heightPt };
}

export function checkedPage(value: unknown): PageAnswer {
  if (!isObject(value)) refuse();
  if (value.cancelled === true) return { cancelled: true };
  if (typeof value.notShown === "string") return { notShown: value.notShown };
  const picture = checkedPicture(value.picture);
  const { width, height } = value.picture as Record<string, unknown>;
  if (!isCount(width) || !isCount(height) || width === 0 || height === 0) refuse();
  if (width > maxPictureSidePx || height > maxPictureSidePx || width * height > maxPicturePixels) {
    throw new Error(pictureTooLargeText);
  }
  const links = Array.isArray(value.links)
    ? value.links.flatMap((link) => checkedLink(link) ?? [])
    : [];
  const geometry = checkedGeometry(value.geometry);
  const text = value.text;
  const textOk =
    isObject(text) && Array.isArray(text.items) && isObject(text.styles) ? text : undefined;
  return {
    picture: { ...picture, width, height },
    geometry,
    links,
    text: textOk as DrawnPage["text"],
  };
}

export function checkedChapter(value: unknown): ChapterAnswer {
  if (!isObject(value) || !isObject(value.root) || value.root.type !== "root") refuse();
  if (!Array.isArray(value.root.children)) refuse();
  if (!isCount(value.words)) refuse();
  const { blockStarts, anchors, pictures } = value;
  if (!Array.isArray(blockStarts) || !blockStarts.every((start) => isCount(start))) refuse();
  if (!Array.isArray(anchors)) refuse();
  const anchorPairs = anchors.filter(
    (pair): pair is [string, number] =>
      Array.isArray(pair) && typeof pair[0] === "string" && isCount(pair[1]),
  );
  const shown: Record<string, BookPicture> = {};
  if (isObject(pictures)) {
    for (const [path, picture] of Object.entries(pictures)) {
      const { width, height } = picture as Record<string, unknown>;
      if (!isCount(width, maxBookPictureSide) || !isCount(height, maxBookPictureSide)) refuse();
      if (width === 0 || height === 0) refuse();
      shown[path] = { ...checkedPicture(picture), width, height };
    }
  }
  return {
    root: value.root as unknown as Root,
    words: value.words,
    blockStarts: blockStarts as number[],
    anchors: anchorPairs,
    pictures: shown,
  };
}
