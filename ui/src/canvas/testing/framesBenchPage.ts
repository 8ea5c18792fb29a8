// The canvas view benchmark's page: a real canvas controller on a 1280 × 800 stage, with the
// canvas renderer and the layer of close-up cards, moved through its camera one animation
// frame at a time. Each frame it draws is timed from the start of its frame callback to the
// end of a forced layout, so the near layer's element work and the page's layout count too.
import "../../styles/index.css";
import type { Group } from "../../model/card";
import { boundsOf, type Point, type Rect } from "../../model/rect";
import type { Scene } from "../../model/scene";
import { sampleScene } from "../../model/sample";
import { fitCamera, type Camera, type DetailLevel, type Viewport } from "../camera";
import { CanvasController } from "../controller";
import { UndoHistory } from "../history";
import { percentile } from "../render/testing/benchPage";

export const stageViewport: Viewport = { widthPx: 1280, heightPx: 800 };

/**
 * Panning happens here: a whole group is in view, its larger cards close up (`summary` from
 * about 1.3 × 1.7 units, `near` from about 2 × 3) and its smaller ones at `mid`.
 */
const panZoom = 120;
/** A brisk drag at 60 frames a second moves the canvas 1200 px a second. */
const panPxPerFrame = 20;
/** The zoom path ends with its card framed as zooming to a card frames it. */
const closeUpMargin = 0.3;
/** A frame that has not come by then means the controller stopped drawing. */
const frameTimeoutMs = 5000;
/** How long the canvas is left still while its frames are counted. */
const stillMs = 1000;

export interface PathFigures {
  count: number;
  path: string;
  frames: number;
  medianMs: number;
  p95Ms: number;
  meanNearCards: number;
  maxNearCards: number;
  /** Cards drawn at each level, summed over the path's frames. */
  levels: Record<DetailLevel, number>;
}

export interface FramesBenchResult {
  paths: PathFigures[];
  /** Frames each canvas drew while left still for a second, by card count. */
  stillFrames: { count: number; frames: number }[];
}

/** Sweeps left to right across the middle of one group after another, from the canvas's centre. */
export function panPath(scene: Scene, frames: number): Camera[] {
  const stepUnits = panPxPerFrame / panZoom;
  const cameras: Camera[] = [];
  for (const bounds of groupBounds(scene)) {
    const y = bounds.y + bounds.h / 2;
    for (let x = bounds.x; x <= bounds.x + bounds.w; x += stepUnits) {
      cameras.push({ x, y, zoom: panZoom });
      if (cameras.length === frames) return cameras;
    }
  }
  return cameras;
}

/** The sample canvas lays its groups out on a spiral, so the first ones lie at its centre. */
function groupBounds(scene: Scene): Rect[] {
  const rectOf = (group: Group) =>
    boundsOf(group.cardIds.flatMap((id) => scene.cards.get(id)?.rect ?? []));
  return [...scene.groups.values()].flatMap((group) => rectOf(group) ?? []);
}

/**
 * From the whole canvas down to the card nearest its centre, at an even zoom rate, the card's
 * point on screen drifting to the view's centre on the way, so it never leaves the view.
 */
export function zoomPath(scene: Scene, frames: number, viewport = stageViewport): Camera[] {
  const rects = [...scene.cards.values()].map((card) => card.rect);
  const whole = fitCamera(boundsOf(rects) as Rect, viewport);
  const target = nearestRect(rects, whole);
  const focus = { x: target.x + target.w / 2, y: target.y + target.h / 2 };
  const end = fitCamera(target, viewport, closeUpMargin);
  const offset = { x: (focus.x - whole.x) * whole.zoom, y: (focus.y - whole.y) * whole.zoom };
  return Array.from({ length: frames }, (_, i) => {
    const t = i / Math.max(1, frames - 1);
    const zoom = whole.zoom * Math.pow(end.zoom / whole.zoom, t);
    return {
      x: focus.x - (offset.x * (1 - t)) / zoom,
      y: focus.y - (offset.y * (1 - t)) / zoom,
      zoom,
    };
  });
}

function nearestRect(rects: readonly Rect[], point: Point): Rect {
  const distance = (rect: Rect) =>
    Math.hypot(rect.x + rect.w / 2 - point.x, rect.y + rect.h / 2 - point.y);
  return rects.reduce((best, rect) => (distance(rect) < distance(best) ? rect : best));
}

/** Times every frame the controller draws, and lets the bench wait for the next one. */
class FrameClock {
  recording = false;
  times: number[] = [];
  drawn = 0;
  private waiting: (() => void) | null = null;

  constructor(controller: CanvasController) {
    const draw = controller.view.frame.bind(controller.view);
    controller.view.frame = (nowMs) => {
      const started = performance.now();
      draw(nowMs);
      // Reading a layout figure makes the page lay out the near cards now, inside the frame.
      void document.body.offsetHeight;
      const took = performance.now() - started;
      this.drawn += 1;
      if (this.recording) this.times.push(took);
      this.waiting?.();
      this.waiting = null;
    };
  }

  next(): Promise<void> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no frame was drawn")), frameTimeoutMs);
      this.waiting = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  }
}

function nearCardCount(): number {
  return document.querySelectorAll(".near-card").length;
}

function addLevels(controller: CanvasController, levels: Record<DetailLevel, number>): void {
  for (const card of controller.visible)
    levels[controller.view.detailLevelOf(card.id) ?? "far"] += 1;
}

async function moveTo(controller: CanvasController, clock: FrameClock, camera: Camera) {
  const drawn = clock.next();
  controller.motion.setCamera(camera);
  await drawn;
}

/** One untimed pass to warm the code, back to the start, then the timed pass. */
async function timePath(
  controller: CanvasController,
  clock: FrameClock,
  path: readonly Camera[],
): Promise<Omit<PathFigures, "count" | "path">> {
  for (const camera of path) await moveTo(controller, clock, camera);
  await moveTo(controller, clock, path[0]);
  const levels: Record<DetailLevel, number> = { far: 0, mid: 0, summary: 0, near: 0 };
  const nearCounts: number[] = [];
  clock.times = [];
  for (const camera of path.slice(1)) {
    clock.recording = true;
    await moveTo(controller, clock, camera);
    clock.recording = false;
    nearCounts.push(nearCardCount());
    addLevels(controller, levels);
  }
  const sorted = [...clock.times].sort((a, b) => a - b);
  return {
    frames: sorted.length,
    medianMs: percentile(sorted, 0.5),
    p95Ms: percentile(sorted, 0.95),
    meanNearCards: nearCounts.reduce((sum, n) => sum + n, 0) / Math.max(1, nearCounts.length),
    maxNearCards: Math.max(0, ...nearCounts),
    levels,
  };
}

async function countStillFrames(clock: FrameClock): Promise<number> {
  const before = clock.drawn;
  await new Promise((done) => setTimeout(done, stillMs));
  return clock.drawn - before;
}

function buildStage(): HTMLDivElement {
  const stage = document.createElement("div");
  stage.className = "stage";
  stage.style.cssText = `position: fixed; left: 0; top: 0; width: ${stageViewport.widthPx}px; height: ${stageViewport.heightPx}px;`;
  document.body.replaceChildren(stage);
  return stage;
}

/** Times each frame of a pan and of a zoom through every level, for each card count. */
export async function runFramesBench(
  counts: readonly number[],
  framesPerPath: number,
): Promise<FramesBenchResult> {
  const controller = new CanvasController(buildStage());
  controller.steps.setHistory(new UndoHistory());
  const clock = new FrameClock(controller);
  await document.fonts.load('15px "DM Sans"');
  const result: FramesBenchResult = { paths: [], stillFrames: [] };
  for (const count of counts) {
    const scene = sampleScene(count);
    const paths: [string, Camera[]][] = [
      ["pan", panPath(scene, framesPerPath + 1)],
      ["zoom", zoomPath(scene, framesPerPath + 1)],
    ];
    const loaded = clock.next();
    controller.loadScene(scene, paths[0][1][0]);
    await loaded;
    for (const [path, cameras] of paths) {
      result.paths.push({ count, path, ...(await timePath(controller, clock, cameras)) });
    }
    result.stillFrames.push({ count, frames: await countStillFrames(clock) });
  }
  return result;
}
