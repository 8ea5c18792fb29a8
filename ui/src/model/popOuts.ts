// Popped-out cards: the records kept in "pop-outs.json", the size of a card's own window
// and the camera that fits the card into it.
import type { Rect } from "./rect";

export const popOutsFileName = "pop-outs.json";

export interface PopOutRecord {
  canvasId: string;
  cardId: string;
  /** The window's last top-left corner in logical pixels; both or neither. */
  x?: number;
  y?: number;
  pinned: boolean;
}

/** A card's width in its window before the limits below apply. */
const baseCardWidthPx = 300;
/** A tall card stops growing at this height. */
const maxCardHeightPx = 440;
/** A card never gets less room than this, in square pixels, so its text stays readable. */
const minCardAreaPx = 43000;
/** Neither side of the card is shorter than this, so its keys fit. */
const minCardSidePx = 110;
/** Room around the card: the window's edge to the card on the left, top and right. */
export const popOutMarginPx = 16;
/** Room below the card, a little more for its shadow. */
const popOutBottomPx = 28;

export interface PopOutLayout {
  windowWidthPx: number;
  windowHeightPx: number;
  /** Where the card sits in the window, in CSS pixels. */
  card: Rect;
}

/** The window of a card whose rect is `rect` (world units): the card keeps its shape. */
export function popOutLayout(rect: Pick<Rect, "w" | "h">): PopOutLayout {
  const ratio = rect.h / rect.w;
  let w = baseCardWidthPx;
  if (w * ratio > maxCardHeightPx) w = maxCardHeightPx / ratio;
  if (w * w * ratio < minCardAreaPx) w = w * Math.sqrt(minCardAreaPx / (w * w * ratio));
  w = Math.round(Math.max(w, minCardSidePx, minCardSidePx / ratio));
  const h = w * ratio;
  return {
    windowWidthPx: w + 2 * popOutMarginPx,
    windowHeightPx: Math.ceil(popOutMarginPx + h + popOutBottomPx),
    card: { x: popOutMarginPx, y: popOutMarginPx, w, h },
  };
}

/** The camera that shows `rect` exactly in its box of `popOutLayout`. */
export function popOutCamera(rect: Rect): { x: number; y: number; zoom: number } {
  const layout = popOutLayout(rect);
  const box = layout.card;
  const zoom = box.w / rect.w;
  return {
    x: rect.x - (box.x - layout.windowWidthPx / 2) / zoom,
    y: rect.y - (box.y - layout.windowHeightPx / 2) / zoom,
    zoom,
  };
}

export function samePopOut(a: Pick<PopOutRecord, "canvasId" | "cardId">, b: typeof a): boolean {
  return a.canvasId === b.canvasId && a.cardId === b.cardId;
}

function parseRecord(value: unknown): PopOutRecord | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.canvasId !== "string" || typeof v.cardId !== "string") return undefined;
  const record: PopOutRecord = {
    canvasId: v.canvasId,
    cardId: v.cardId,
    pinned: v.pinned === true,
  };
  if (typeof v.x === "number" && typeof v.y === "number") {
    record.x = v.x;
    record.y = v.y;
  }
  return record;
}

/** The records of "pop-outs.json"; anything unreadable gives fewer records, never a failure. */
export function parsePopOutRecords(text: string | null | undefined): PopOutRecord[] {
  if (text === null || text === undefined) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    console.warn("Not valid JSON: " + popOutsFileName);
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(parseRecord).filter((record) => record !== undefined);
}

export function popOutRecordsText(records: readonly PopOutRecord[]): string {
  return JSON.stringify(records, null, 2) + "\n";
}
