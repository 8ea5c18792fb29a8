// Where a link lies on its page, and which addresses a link may open outside the app.

/** A link's box as fractions of the page's width and height from its top-left corner. */
export interface LinkBox {
  x: number;
  y: number;
  w: number;
  h: number;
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
