// How an arrow is drawn at a zoom: a whole curve, a short straight arrow over two touching
// cards, or two short stubs at cards that lie far apart.
import { arrowGapFactor, minArrowWidthPx } from "../../model/constants";
import {
  arrowEnds,
  arrowLength,
  arrowPath,
  arrowWidthCap,
  cardArrowLongEnough,
  offsetSegment,
  shortArrowBetween,
  splitSegmentEnds,
  type ArrowShape,
  type Segment,
} from "../../model/arrows";
import type { CardLookup, InkArrow, InkColour } from "../../model/ink";
import { clamp, rectsOverlap } from "../../model/rect";
import { palette } from "../../theme/theme";

export interface ArrowPlan {
  /** From and to, in world units. */
  segment: Segment;
  widthWorld: number;
  /** Drawn as two stubs. */
  long: boolean;
  /** Drawn after the cards. */
  over: boolean;
  strokes: ArrowShape[];
}

/** No arrow head is shorter than this on screen, in px. */
export const minHeadPx = 11;
/** The gap between two cards' arrow ends lies within these bounds on screen, in px. */
const minCardGapPx = 12;
const maxCardGapPx = 30;
/** An arrow's width is at most its length over this, plus two per card end: short arrows are thinner. */
const lengthPerWidth = 12;
const lengthPerWidthPerCardEnd = 2;
/** Reversed twins lie side by side, this many stroke widths apart. */
const reverseShiftWidths = 3;
/** Arrow ends keep this many stroke widths away from their cards. */
const endGapWidths = 2;
/** Each stub is this many stroke widths long. */
const stubLengthWidths = 16;
/** Seed suffix of an arrow's second stub, so that it wobbles differently from the first. */
const inStubSeed = ":in";

const penKeys: Record<InkColour, "penClay" | "penPlum" | "penTeal" | "penGraphite"> = {
  clay: "penClay",
  plum: "penPlum",
  teal: "penTeal",
  graphite: "penGraphite",
};

/** The palette colour of an ink colour. */
export function penColour(colour: InkColour): string {
  return palette[penKeys[colour]] ?? palette.penClay;
}

function cardEndCount(arrow: InkArrow): number {
  return (arrow.from.kind === "card" ? 1 : 0) + (arrow.to.kind === "card" ? 1 : 0);
}

/** The plan for this zoom, or nothing when the arrow is not drawn. */
export function arrowPlan(
  arrow: InkArrow,
  rectOf: CardLookup,
  zoom: number,
  reversed = false,
): ArrowPlan | undefined {
  const ends = arrowEnds(arrow, rectOf, 0);
  if (ends === undefined) return undefined;
  const cap = Math.min(arrow.widthWorld, arrowWidthCap(arrow, rectOf));
  const widthFor = (length: number, cardEnds: number) =>
    Math.max(
      Math.min(cap, length / (lengthPerWidth + lengthPerWidthPerCardEnd * cardEnds)),
      minArrowWidthPx / zoom,
    );
  const shift = (segment: Segment, width: number) =>
    reversed ? offsetSegment(segment, reverseShiftWidths * width) : segment;
  const minHead = minHeadPx / zoom;
  if (arrow.from.kind === "card" && arrow.to.kind === "card") {
    const a = rectOf(arrow.from.cardId);
    const b = rectOf(arrow.to.cardId);
    if (a === undefined || b === undefined) return undefined;
    const smallestSidePx = Math.min(a.w, a.h, b.w, b.h) * zoom;
    const gap = clamp(arrowGapFactor * smallestSidePx, minCardGapPx, maxCardGapPx) / zoom;
    if (arrowLength(ends) < gap || rectsOverlap(a, b)) {
      const short = shortArrowBetween(a, b, gap);
      if (short === undefined) return undefined;
      const width = widthFor(gap, 0);
      const segment = shift(short, width);
      const strokes = [arrowPath(segment, arrow.id, width, false, minHead)];
      return { segment, widthWorld: width, long: false, over: true, strokes };
    }
  }
  const cardEnds = cardEndCount(arrow);
  const width = widthFor(arrowLength(ends), cardEnds);
  const spaced = arrowEnds(arrow, rectOf, endGapWidths * width);
  if (spaced === undefined) return undefined;
  const segment = shift(spaced, width);
  if (cardArrowLongEnough(arrow, segment)) {
    const pieces = splitSegmentEnds(segment, stubLengthWidths * width);
    const strokes = [
      arrowPath(pieces.out, arrow.id, width, false, minHead),
      arrowPath(pieces.in, arrow.id + inStubSeed, width, false, minHead),
    ];
    return { segment, widthWorld: width, long: true, over: true, strokes };
  }
  const strokes = [arrowPath(segment, arrow.id, width, cardEnds === 2, minHead)];
  return { segment, widthWorld: width, long: false, over: false, strokes };
}
