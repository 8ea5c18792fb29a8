// Paints the canvas with a 2D context. It keeps no scene state: each frame it is handed a
// RenderFrame and hands back the hit areas of what it drew. The world renderer draws the
// opaque ground and everything resting; the lift renderer draws lifted cards over the close-up
// cards of resting ones.
import { palette } from "../../theme/theme";
import type { Viewport } from "../camera";
import { visibleWorldRect } from "../camera";
import { drawGridDots } from "../view/grid";
import { drawCard, type CardPass } from "./cards";
import type { FrameRenderer, RenderFrame, RenderStats, StubMark } from "../renderFrame";
import { drawGroups, OutlineCache } from "./groups";
import { drawArrowStubs, drawInkOver, drawInkUnder, inkDrawContext } from "./ink";

export const noCanvas2dMessage = "Canvas2D is not available";

export interface RendererOptions {
  /** A see-through canvas: no ground and no grid (popped-out card windows, the lift layer). */
  transparent?: boolean;
}

/** What the renderer needs of its canvas element. */
export interface RenderCanvas {
  width: number;
  height: number;
  readonly style: { width: string; height: string };
  getContext(
    contextId: "2d",
    options?: CanvasRenderingContext2DSettings,
  ): CanvasRenderingContext2D | null;
}

/** The page's clock for `drawMs`. */
const clock = (): number => performance.now();

export class CanvasRenderer implements FrameRenderer {
  readonly ctx: CanvasRenderingContext2D;
  dpr = 1;
  /** Whether the last lift frame left anything on the canvas. */
  liftedDrawn = false;
  readonly outlines = new OutlineCache();

  constructor(
    readonly canvas: RenderCanvas,
    readonly options: RendererOptions = {},
  ) {
    const ctx = canvas.getContext("2d", { alpha: options.transparent === true });
    if (ctx === null) throw new Error(noCanvas2dMessage);
    this.ctx = ctx;
  }

  /** Sizes the backing store to the viewport at the device pixel ratio. */
  resize(viewport: Viewport, dpr: number): void {
    this.dpr = dpr;
    this.canvas.width = Math.round(viewport.widthPx * dpr);
    this.canvas.height = Math.round(viewport.heightPx * dpr);
    this.canvas.style.width = `${viewport.widthPx}px`;
    this.canvas.style.height = `${viewport.heightPx}px`;
  }

  /** Draws one world frame. */
  render(frame: RenderFrame): RenderStats {
    const started = clock();
    const ctx = this.ctx;
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    if (this.options.transparent) {
      clearView(ctx, frame);
    } else {
      ctx.fillStyle = palette.ground;
      ctx.fillRect(0, 0, frame.viewport.widthPx, frame.viewport.heightPx);
      drawGridDots(
        ctx,
        frame.camera,
        frame.viewport,
        visibleWorldRect(frame.camera, frame.viewport),
      );
    }
    const groups = drawGroups(ctx, frame, this.outlines);
    const ink = inkDrawContext(frame);
    const marks = drawInkUnder(ctx, ink);
    const pass = this.cardPass(frame);
    for (const card of frame.visible) drawCard(pass, card);
    drawInkOver(ctx, ink);
    return {
      cardsDrawn: frame.visible.length,
      groupsDrawn: groups.groupsDrawn,
      drawMs: clock() - started,
      handles: groups.handles,
      ink: marks,
    };
  }

  /** Draws one lift frame (`visible` holds the lifted cards); answers the stub marks drawn. */
  renderLifted(frame: RenderFrame): StubMark[] {
    const raiseStubs = frame.raisedCardIds.size > 0 && frame.ink.arrows.length > 0;
    const anything = frame.visible.length > 0 || raiseStubs;
    // An empty frame after an empty frame: the canvas is already clear.
    if (!anything && !this.liftedDrawn) return [];
    this.ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    clearView(this.ctx, frame);
    const pass = this.cardPass(frame);
    for (const card of frame.visible) drawCard(pass, card);
    let stubs: StubMark[] = [];
    if (raiseStubs) {
      const raised = frame.raisedCardIds;
      stubs = drawArrowStubs(this.ctx, inkDrawContext(frame), (id) => raised.has(id), true);
    }
    this.liftedDrawn = anything;
    return stubs;
  }

  private cardPass(frame: RenderFrame): CardPass {
    return { ctx: this.ctx, frame, dpr: this.dpr };
  }
}

function clearView(ctx: CanvasRenderingContext2D, frame: RenderFrame): void {
  ctx.clearRect(0, 0, frame.viewport.widthPx, frame.viewport.heightPx);
}
