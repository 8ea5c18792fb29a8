// Frames over a sample canvas for the renderer's benchmarks: the cards in view and their
// levels chosen as the controller chooses them, along a camera path that pans at a fixed zoom
// or zooms from the whole canvas to one card close up.
import type { Card } from "../../../model/card";
import { boundsOf, type Rect } from "../../../model/rect";
import { orderedSceneCards, type Scene } from "../../../model/scene";
import { sampleScene } from "../../../model/sample";
import {
  cardsInRect,
  fitCamera,
  visibleWorldRect,
  type Camera,
  type DetailLevel,
  type Viewport,
} from "../../camera";
import type { RenderFrame } from "../../renderFrame";
import { chooseLevels } from "../../viewFrame";
import { plainFrame } from "./frames";

export const benchViewport: Viewport = { widthPx: 1440, heightPx: 900 };
/** The zoom of panning: the default camera's. */
const panZoom = 40;
/** The closest zoom of the zoom path: a one-hour card fills much of the view (`near`). */
const closestZoom = 500;

export interface BenchCanvas {
  scene: Scene;
  ordered: Card[];
  bounds: Rect;
}

export function benchCanvas(count: number): BenchCanvas {
  const scene = sampleScene(count);
  const ordered = orderedSceneCards(scene);
  return { scene, ordered, bounds: boundsOf(ordered.map((card) => card.rect)) as Rect };
}

/** A left-to-right sweep through the canvas's middle at the default zoom. */
export function panPath(canvas: BenchCanvas, frames: number, viewport = benchViewport): Camera[] {
  const { bounds } = canvas;
  const y = bounds.y + bounds.h / 2;
  const span = Math.max(bounds.w - viewport.widthPx / panZoom, 0);
  return Array.from({ length: frames }, (_, i) => ({
    x: bounds.x + viewport.widthPx / panZoom / 2 + (span * i) / Math.max(1, frames - 1),
    y,
    zoom: panZoom,
  }));
}

/** From the whole canvas in view down to the card nearest its centre, at an even zoom rate. */
export function zoomPath(canvas: BenchCanvas, frames: number, viewport = benchViewport): Camera[] {
  const whole = fitCamera(canvas.bounds, viewport);
  const centre = { x: whole.x, y: whole.y };
  const target = nearestCard(canvas.ordered, centre);
  const focus = { x: target.rect.x + target.rect.w / 2, y: target.rect.y + target.rect.h / 2 };
  const ratio = closestZoom / whole.zoom;
  return Array.from({ length: frames }, (_, i) => {
    const t = i / Math.max(1, frames - 1);
    return {
      x: centre.x + (focus.x - centre.x) * t,
      y: centre.y + (focus.y - centre.y) * t,
      zoom: whole.zoom * Math.pow(ratio, t),
    };
  });
}

function nearestCard(cards: readonly Card[], point: { x: number; y: number }): Card {
  let best = cards[0];
  let bestDistance = Infinity;
  for (const card of cards) {
    const distance = Math.hypot(card.rect.x - point.x, card.rect.y - point.y);
    if (distance < bestDistance) {
      best = card;
      bestDistance = distance;
    }
  }
  return best;
}

/** Builds each frame as the controller does: cards in view, their levels with hysteresis. */
export class BenchFrames {
  readonly levels = new Map<string, DetailLevel>();

  constructor(
    readonly canvas: BenchCanvas,
    readonly viewport: Viewport = benchViewport,
  ) {}

  frame(camera: Camera): RenderFrame {
    const visible = cardsInRect(this.canvas.ordered, visibleWorldRect(camera, this.viewport));
    chooseLevels(visible, camera.zoom, this.levels, undefined);
    return plainFrame(this.canvas.scene, {
      camera,
      viewport: this.viewport,
      visible,
      detailLevels: this.levels,
    });
  }

  /** How many cards of each level the frame draws. */
  levelCounts(frame: RenderFrame): Record<DetailLevel, number> {
    const counts: Record<DetailLevel, number> = { far: 0, mid: 0, summary: 0, near: 0 };
    for (const card of frame.visible) counts[this.levels.get(card.id) ?? "far"] += 1;
    return counts;
  }
}
