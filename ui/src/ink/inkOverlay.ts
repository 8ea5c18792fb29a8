// The ink tool's elements over the canvas: the four arrow dots round a card, the two end
// handles of a selected arrow, the frame and resize grip of a selected label, and the
// toolbar of colours and actions.
import { createKeyButton, keepFocusOnPress } from "../controls";
import { inkColours, type InkColour } from "../model/ink";
import type { IconName } from "../model/iconPaths";
import type { Point, Rect } from "../model/rect";
import { dotOffsetPx } from "../canvas/arrowDots";

export type DotSide = "top" | "right" | "bottom" | "left";
export const dotSides: readonly DotSide[] = ["top", "right", "bottom", "left"];

/** The frame round a selected label stands this far outside its text (px). */
export const labelFramePx = 4;
/** The toolbar stands this far above a label, and above an arrow (px). */
export const labelRowGapPx = 20;
export const arrowRowGapPx = 22;
/** The toolbar keeps this far inside the view (px). */
export const rowMarginPx = 8;

export interface InkElements {
  layer: HTMLDivElement;
  dots: Map<DotSide, HTMLDivElement>;
  ends: { from: HTMLDivElement; to: HTMLDivElement };
  box: HTMLDivElement;
  grip: HTMLDivElement;
  row: HTMLDivElement;
}

function div(className: string, title?: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  if (title) element.title = title;
  element.hidden = true;
  return element;
}

export function buildInkElements(stage: HTMLElement): InkElements {
  const layer = document.createElement("div");
  layer.className = "ink-layer";
  const dots = new Map<DotSide, HTMLDivElement>();
  for (const side of dotSides) {
    const dot = div("ink-dot", "Drag to draw an arrow");
    dot.dataset.side = side;
    dots.set(side, dot);
    layer.append(dot);
  }
  const endTitle = "Drag this end to a card or an empty area";
  const ends = { from: div("ink-end", endTitle), to: div("ink-end", endTitle) };
  const box = div("ink-box");
  const grip = div("ink-grip");
  layer.append(ends.from, ends.to, box, grip);
  const row = div("card-actions ink-row");
  row.setAttribute("role", "toolbar");
  row.setAttribute("aria-label", "Label and arrow actions");
  stage.append(layer, row);
  return { layer, dots, ends, box, grip, row };
}

export function placeAt(element: HTMLElement, point: Point): void {
  element.hidden = false;
  element.style.transform = `translate(${Math.round(point.x)}px, ${Math.round(point.y)}px)`;
}

export function placeBox(element: HTMLElement, rect: Rect): void {
  placeAt(element, rect);
  element.style.width = `${Math.round(rect.w)}px`;
  element.style.height = `${Math.round(rect.h)}px`;
}

/** Where each dot sits round a card's screen rectangle. */
export function dotPoints(rect: Rect): Record<DotSide, Point> {
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  return {
    top: { x: cx, y: rect.y - dotOffsetPx },
    right: { x: rect.x + rect.w + dotOffsetPx, y: cy },
    bottom: { x: cx, y: rect.y + rect.h + dotOffsetPx },
    left: { x: rect.x - dotOffsetPx, y: cy },
  };
}

const colourNames: Record<InkColour, string> = {
  clay: "Clay",
  plum: "Plum",
  teal: "Teal",
  graphite: "Graphite",
};

export interface RowActions {
  kind: "label" | "arrow";
  colour: InkColour;
  recolour(colour: InkColour): void;
  thinner(): void;
  thicker(): void;
  reverse(): void;
  remove(): void;
}

function rowKey(icon: IconName, title: string, onClick: () => void): HTMLButtonElement {
  return createKeyButton({ icon, title, size: "card", onClick });
}

/** The toolbar's content for a selected label or arrow. */
export function rowContent(actions: RowActions): HTMLElement[] {
  const swatches = document.createElement("div");
  swatches.className = "ink-swatches";
  for (const colour of inkColours) {
    const swatch = document.createElement("button");
    swatch.type = "button";
    swatch.className = "ink-swatch";
    swatch.dataset.colour = colour;
    swatch.style.setProperty("--swatch", `var(--pen-${colour})`);
    swatch.title = colourNames[colour];
    swatch.setAttribute("aria-label", colourNames[colour]);
    swatch.setAttribute("aria-pressed", String(colour === actions.colour));
    keepFocusOnPress(swatch);
    swatch.addEventListener("click", () => actions.recolour(colour));
    swatches.append(swatch);
  }
  const content: HTMLElement[] = [swatches];
  if (actions.kind === "arrow") {
    content.push(
      rowKey("minus", "Thinner", actions.thinner),
      rowKey("plus", "Thicker", actions.thicker),
      rowKey("flip", "Reverse", actions.reverse),
    );
  }
  content.push(rowKey("trash", "Delete (Delete)", actions.remove));
  return content;
}

/** Places the toolbar centred over an anchor, its bottom at the anchor, inside the view. */
export function placeRow(row: HTMLElement, anchor: Point, viewWidth: number): void {
  row.hidden = false;
  const width = row.offsetWidth;
  const height = row.offsetHeight;
  const left = Math.min(
    Math.max(rowMarginPx, anchor.x - width / 2),
    Math.max(rowMarginPx, viewWidth - width - rowMarginPx),
  );
  const top = Math.max(rowMarginPx, anchor.y - height);
  row.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
}
