// The pure side of the PDF view: which page is in view, and where a link lies on its page.
import { lastIndexAtOrBelow } from "./offsets";

export interface PdfPosition {
  /** One-based page in view. */
  page: number;
  pages: number;
  /** Scrolled to within `pdfEndTolerancePx` of the bottom (false without pages). */
  atEnd: boolean;
}

/** Distance from the bottom, in px, that counts as the end of the document. */
export const pdfEndTolerancePx = 2;

/** A link's box as fractions of the page's width and height from its top-left corner. */
export interface LinkBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PdfLink extends LinkBox {
  url?: string;
  /** The one-based page of the link's destination, or nothing. */
  page?: () => Promise<number | undefined>;
}

const allowedLinkProtocols = new Set(["http:", "https:", "mailto:"]);

/** The address when its protocol is one a link may open outside the app. */
export function allowedLinkAddress(address: unknown): string | undefined {
  if (typeof address !== "string") return undefined;
  try {
    return allowedLinkProtocols.has(new URL(address).protocol) ? address : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The one-based page whose top is the last at or above the line, the tops measured from the
 * top of the scroller's content by `topOf` (zero-based) in increasing order; 1 when none is.
 */
export function pageAtLine(count: number, topOf: (index: number) => number, line: number): number {
  return Math.max(0, lastIndexAtOrBelow(count, topOf, line)) + 1;
}

/**
 * The box between a link rectangle's two corners, converted to page coordinates at scale 1
 * (top-left origin) by `toPage`, as fractions of the page; nothing for a malformed rectangle.
 */
export function linkBoxOf(
  rect: unknown,
  toPage: (x: number, y: number) => readonly number[],
  widthPt: number,
  heightPt: number,
): LinkBox | undefined {
  if (!Array.isArray(rect) || rect.length !== 4) return undefined;
  if (!rect.every((n) => typeof n === "number" && Number.isFinite(n))) return undefined;
  if (!(widthPt > 0 && heightPt > 0)) return undefined;
  const [x1, y1, x2, y2] = rect as number[];
  const [ax, ay] = toPage(x1!, y1!);
  const [bx, by] = toPage(x2!, y2!);
  if (![ax, ay, bx, by].every((n) => typeof n === "number" && Number.isFinite(n))) return undefined;
  const left = Math.min(ax!, bx!);
  const top = Math.min(ay!, by!);
  return {
    x: left / widthPt,
    y: top / heightPt,
    w: Math.abs(bx! - ax!) / widthPt,
    h: Math.abs(by! - ay!) / heightPt,
  };
}
