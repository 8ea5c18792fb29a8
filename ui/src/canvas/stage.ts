// The canvas controller's page elements on its stage: the world canvas at the bottom, the
// near layer of close-up cards over it with the lift canvas inside, and the renderers that
// paint the two canvases. The controller decides what to draw; this only holds and sizes.
import type { Card } from "../model/card";
import type { Camera, DetailLevel, Viewport } from "./camera";
import type { DoneMarkState } from "./motion";
import { NearLayer } from "./near/nearLayer";
import type { NearController } from "./near/nearController";
import { CanvasRenderer } from "./render/renderer";
import type { RendererOptions } from "./render/renderer";
import type { FrameRenderer, RenderFrame, RenderStats, StubMark } from "./renderFrame";

/** Builds a renderer on a canvas; tests pass renderers that record what they are handed. */
export type RendererFactory = (
  canvas: HTMLCanvasElement,
  options: RendererOptions,
) => FrameRenderer;

/** The canvas renderer; it throws when the page offers no 2D context, and so does the controller. */
export const canvasRenderers: RendererFactory = (canvas, options) =>
  new CanvasRenderer(canvas, options);

export interface StageOptions {
  renderers?: RendererFactory;
  transparent?: boolean;
}

/** What the near layer is told at the end of every frame. */
export interface NearFrame {
  visible: readonly Card[];
  /** How many of the visible cards are at a close-up level. */
  closeUpCount: number;
  levelOf: (id: string) => DetailLevel | undefined;
  isLifted: (id: string) => boolean;
  camera: Camera;
  viewport: Viewport;
  nowIds: readonly string[];
  outIds: ReadonlySet<string>;
  doneMarkOf: (id: string) => DoneMarkState;
  /** Whether the card is sliding or growing to a new rect. */
  isMoving: (id: string) => boolean;
  /** Whether the camera is on a flight, which may bring cards close. */
  flying: boolean;
  /** The frame's time, in the page's milliseconds. */
  nowMs: number;
}

function makeCanvas(className: string): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.className = className;
  return canvas;
}

export class CanvasStage {
  readonly canvas: HTMLCanvasElement;
  readonly renderer: FrameRenderer;
  readonly liftCanvas: HTMLCanvasElement;
  readonly liftRenderer: FrameRenderer;
  readonly nearLayer: NearLayer;
  private readonly observer: ResizeObserver | null = null;

  constructor(
    readonly root: HTMLElement,
    controller: NearController,
    invalidate: () => void,
    onResize: () => void,
    options: StageOptions = {},
  ) {
    const makeRenderer = options.renderers ?? canvasRenderers;
    this.canvas = makeCanvas("world-layer");
    this.renderer = makeRenderer(this.canvas, { transparent: options.transparent === true });
    root.append(this.canvas);
    this.liftCanvas = makeCanvas("lift-layer");
    this.liftRenderer = makeRenderer(this.liftCanvas, { transparent: true });
    this.nearLayer = new NearLayer(root, controller, invalidate, this.liftCanvas);
    if (typeof ResizeObserver === "function") {
      this.observer = new ResizeObserver(() => onResize());
      this.observer.observe(root);
    }
  }

  /** The stage's size in CSS pixels. */
  size(): { widthPx: number; heightPx: number } {
    return { widthPx: this.root.clientWidth, heightPx: this.root.clientHeight };
  }

  /** The page's device pixel ratio, or 1 when it reports none. */
  pixelRatio(): number {
    const ratio = globalThis.devicePixelRatio;
    return Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  }

  resize(viewport: Viewport, dpr: number): void {
    this.renderer.resize(viewport, dpr);
    this.liftRenderer.resize(viewport, dpr);
  }

  /**
   * Draws the resting cards on the world canvas and the lifted ones on the lift canvas;
   * the stats count both, and the stubs of the lift pass come first (they lie on top).
   */
  draw(frame: RenderFrame, lifted: readonly Card[]): RenderStats {
    const stats = this.renderer.render(frame);
    const liftStubs: StubMark[] = this.liftRenderer.renderLifted({ ...frame, visible: lifted });
    return {
      ...stats,
      cardsDrawn: stats.cardsDrawn + lifted.length,
      ink: { labels: stats.ink.labels, stubs: [...liftStubs, ...stats.ink.stubs] },
    };
  }

  updateNear(frame: NearFrame): void {
    this.nearLayer.update(frame);
  }
}
