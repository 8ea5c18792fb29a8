// A canvas controller on a page stage with a fake animation-frame clock and renderers that
// only remember what they were handed, for the tests of the view side and the near layer.
import { makeCard } from "../model/testCards";
import type { Card } from "../model/card";
import { createScene } from "../model/scene";
import { CanvasController } from "./controller";
import type { CanvasControllerOptions } from "./controllerView";
import type { ContentLoader } from "./contentPorts";
import { UndoHistory } from "./history";
import type { Camera } from "./camera";
import { emptyRenderStats } from "./renderFrame";
import type { FrameRenderer, GroupHandle, RenderFrame } from "./renderFrame";
import type { RendererFactory } from "./stage";
import type { AnimationFrames } from "./view/frameScheduler";

/** Animation frames that run only when the test says so, at the time it gives. */
export class FakeAnimationFrames implements AnimationFrames {
  ms = 0;
  private next = 1;
  private readonly queue = new Map<number, (timeMs: number) => void>();

  request(callback: (timeMs: number) => void): number {
    const handle = this.next++;
    this.queue.set(handle, callback);
    return handle;
  }

  cancel(handle: number): void {
    this.queue.delete(handle);
  }

  now(): number {
    return this.ms;
  }

  get pending(): number {
    return this.queue.size;
  }

  /** Moves the clock to the time and runs the frames requested so far; answers how many ran. */
  runAt(ms: number): number {
    this.ms = ms;
    const callbacks = [...this.queue.values()];
    this.queue.clear();
    for (const callback of callbacks) callback(ms);
    return callbacks.length;
  }
}

export interface DrawLog {
  world: RenderFrame[];
  lifted: RenderFrame[];
  resizes: { widthPx: number; dpr: number }[];
  /** The caption hit areas the world pass reports. */
  handles: GroupHandle[];
}

export function recordingRenderers(log: DrawLog): RendererFactory {
  return (_canvas, options): FrameRenderer => ({
    resize: (viewport, dpr) => {
      if (options.transparent !== true) log.resizes.push({ widthPx: viewport.widthPx, dpr });
    },
    render: (frame) => {
      log.world.push(frame);
      return { ...emptyRenderStats(), cardsDrawn: frame.visible.length, handles: log.handles };
    },
    renderLifted: (frame) => {
      log.lifted.push(frame);
      return [];
    },
  });
}

/** Gives an element of a page without layout the client size a stage would have. */
export function sizeElement(element: HTMLElement, widthPx: number, heightPx: number): void {
  Object.defineProperty(element, "clientWidth", { value: widthPx, configurable: true });
  Object.defineProperty(element, "clientHeight", { value: heightPx, configurable: true });
}

export interface ViewHarness {
  controller: CanvasController;
  stage: HTMLElement;
  frames: FakeAnimationFrames;
  log: DrawLog;
  /** Runs the pending frame this many ms after the last one. */
  step(ms?: number): number;
}

/** Wall time of the fake clock at page time 0. */
const epochMs = Date.parse("2026-03-01T09:00:00.000Z");

/** A stage of the harness's usual size, 800 by 600 CSS pixels. */
function sizedStage(): HTMLElement {
  const stage = document.createElement("div");
  sizeElement(stage, 800, 600);
  return stage;
}

export function viewHarness(
  options: CanvasControllerOptions = {},
  stage: HTMLElement = sizedStage(),
): ViewHarness {
  document.body.append(stage);
  const frames = new FakeAnimationFrames();
  const log: DrawLog = { world: [], lifted: [], resizes: [], handles: [] };
  const controller = new CanvasController(stage, {
    animationFrames: frames,
    renderers: recordingRenderers(log),
    clock: { now: () => frames.ms, wallNow: () => epochMs + frames.ms },
    reducedMotion: { matches: false },
    ...options,
  });
  return {
    controller,
    stage,
    frames,
    log,
    step: (ms = 16) => frames.runAt(frames.ms + ms),
  };
}

/** Loads the cards with a camera and a fresh history, and settles the first frame. */
export function showCards(h: ViewHarness, cards: Card[], camera: Camera): void {
  h.controller.loadScene(createScene(cards, []), camera);
  h.controller.steps.setHistory(new UndoHistory());
  h.step();
}

/** A text loader over a map of texts by card id; writes go to the map through `setContent`. */
export function memoryTexts(texts: Map<string, string>): ContentLoader & { reads: number } {
  const loader = {
    reads: 0,
    content: async (card: Card) => {
      loader.reads++;
      return texts.get(card.id) ?? "";
    },
  };
  return loader;
}

/** A Markdown note card whose text lives at its own file. */
export function noteCard(id: string, rect: Card["rect"], fields: Partial<Card> = {}): Card {
  return makeCard({
    id,
    title: `Note ${id}`,
    type: "document",
    rect,
    hours: rect.w * rect.h,
    source: { kind: "markdown", path: `${id}.md` },
    ...fields,
  });
}
