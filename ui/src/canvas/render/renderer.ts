// Paints the canvas with a 2D context. It keeps no scene state: each frame it is handed a
// RenderFrame and hands back the hit areas of what it drew. The world renderer draws the
// opaque ground and everything resting; the lift renderer draws lifted cards over the close-up
// cards of resting ones.
//
// When only the camera moved by whole device pixels, the world renderer moves its last
// picture and draws just the strips the move uncovered. Everything it draws lies where the
// world puts it whatever the view, and whatever reaches into the view is drawn (cards and
// groups just outside it included), so the moved picture is the one a whole drawing gives.
// The busy spinners turn with time alone: a frame asked for by them (and perhaps a camera
// move) draws again only the spinners' squares, on the world canvas and on the lift canvas
// (a card just pasted is selected, so lifted), so that the page repaints those and not the
// whole view in every frame while a card is measured.
import type { Card } from "../../model/card";
import type { Rect } from "../../model/rect";
import { palette } from "../../theme/theme";
import type { Camera, Viewport } from "../camera";
import { screenRectToWorld } from "../camera";
import { drawGridDots } from "../view/grid";
import { restingCardReachPx } from "../view/metrics";
import { drawCard, spinnerRects, type CardPass } from "./cards";
import type { FrameRenderer, RenderFrame, RenderStats, StubMark } from "../renderFrame";
import { drawGroups, OutlineCache } from "./groups";
import { drawArrowStubs, drawInkOver, drawInkUnder, inkDrawContext } from "./ink";
import { viewRect } from "./inkContext";

export const noCanvas2dMessage = "Canvas2D is not available";

export interface RendererOptions {
  /** A see-through canvas: no ground and no grid (popped-out card windows, the lift layer). */
  transparent?: boolean;
}

/** What the renderer needs of its canvas element. */
export interface RenderCanvas {
  width: number;
  height: number;
  readonly style: { width: string; height: string; visibility?: string };
  getContext(
    contextId: "2d",
    options?: CanvasRenderingContext2DSettings,
  ): CanvasRenderingContext2D | null;
}

/** The page's clock for `drawMs`. */
const clock = (): number => performance.now();

/** A move is taken as whole device pixels when it is this close to them. */
const wholePixelSlack = 1e-6;

/** What the last world frame was drawn from. */
interface LastDrawing {
  frame: RenderFrame;
  camera: Camera;
  dpr: number;
  width: number;
  height: number;
}

export class CanvasRenderer implements FrameRenderer {
  readonly ctx: CanvasRenderingContext2D;
  dpr = 1;
  /** Whether the last lift frame left anything on the canvas. */
  liftedDrawn = false;
  /** Whether the lift canvas is shown; null until the first lift frame. */
  private liftShown: boolean | null = null;
  readonly outlines = new OutlineCache();
  /** The last world frame, while the canvas still shows it. */
  private last: LastDrawing | null = null;
  /** The last lift frame, while the canvas still shows it. */
  private lastLift: LastDrawing | null = null;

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
    // Setting the size cleared the canvas.
    this.last = null;
    this.lastLift = null;
  }

  /** Draws one world frame. */
  render(frame: RenderFrame): RenderStats {
    const started = clock();
    const move = this.wholePixelMove(frame);
    // Until this frame is drawn, the canvas shows no frame to move.
    this.last = null;
    if (move === null) return this.draw(frame, started);
    const within = this.moveDrawing(move.dx, move.dy, spinnerRects(frame));
    try {
      return this.draw(frame, started, within);
    } finally {
      this.ctx.restore();
    }
  }

  /** Draws the frame, or only what reaches into the screen rects given to `within`. */
  private draw(frame: RenderFrame, started: number, within?: readonly Rect[]): RenderStats {
    const ctx = this.ctx;
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    if (this.options.transparent) {
      clearView(ctx, frame);
    } else {
      ctx.fillStyle = palette.ground;
      // Only the rects drawn again are filled: the page repaints what a drawing covers,
      // however much of it the clip keeps.
      const again = within ?? [viewRect(frame.viewport)];
      for (const rect of again) ctx.fillRect(rect.x, rect.y, rect.w, rect.h);
      for (const rect of again) {
        drawGridDots(
          ctx,
          frame.camera,
          frame.viewport,
          screenRectToWorld(frame.camera, frame.viewport, rect),
        );
      }
    }
    const cards = within === undefined ? frame.visible : cardsWithin(frame, within);
    const groups = drawGroups(ctx, frame, this.outlines, {
      within,
      entering: cards,
      dpr: this.dpr,
    });
    const ink = inkDrawContext(frame);
    const marks = drawInkUnder(ctx, ink);
    const pass = this.cardPass(frame);
    for (const card of cards) drawCard(pass, card);
    drawInkOver(ctx, ink);
    this.last = this.options.transparent
      ? null
      : {
          frame,
          camera: frame.camera,
          dpr: this.dpr,
          width: this.canvas.width,
          height: this.canvas.height,
        };
    return {
      cardsDrawn: frame.visible.length,
      groupsDrawn: groups.groupsDrawn,
      drawMs: clock() - started,
      handles: groups.handles,
      ink: marks,
    };
  }

  /**
   * The move in whole device pixels from the last world frame to this one, when this frame
   * differs from it by nothing else; none when the frame must be drawn whole.
   */
  private wholePixelMove(frame: RenderFrame): { dx: number; dy: number } | null {
    const last = this.last;
    if (last === null || frame.cameraOnly !== true || this.options.transparent) return null;
    if (
      last.dpr !== this.dpr ||
      last.width !== this.canvas.width ||
      last.height !== this.canvas.height ||
      !sameStill(last.frame, frame)
    ) {
      return null;
    }
    const { camera } = frame;
    if (camera.zoom !== last.camera.zoom) return null;
    const dx = (last.camera.x - camera.x) * camera.zoom * this.dpr;
    const dy = (last.camera.y - camera.y) * camera.zoom * this.dpr;
    const wholeDx = Math.round(dx);
    const wholeDy = Math.round(dy);
    if (Math.abs(dx - wholeDx) > wholePixelSlack || Math.abs(dy - wholeDy) > wholePixelSlack) {
      return null;
    }
    // A move across most of the view leaves little worth keeping.
    if (Math.abs(wholeDx) * 2 > last.width || Math.abs(wholeDy) * 2 > last.height) return null;
    return { dx: wholeDx, dy: wholeDy };
  }

  /**
   * Moves the canvas's picture by whole device pixels and clips further drawing to the
   * strips it uncovered and to the given rects, in CSS px, of things drawn again in place
   * (the caller restores the context); answers all of them in CSS px.
   */
  private moveDrawing(dx: number, dy: number, again: readonly Rect[] = []): Rect[] {
    const ctx = this.ctx;
    const { width, height } = this.canvas;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.imageSmoothingEnabled = false;
    if (dx !== 0 || dy !== 0) ctx.drawImage(this.canvas as CanvasImageSource, dx, dy);
    ctx.imageSmoothingEnabled = true;
    const strips: Rect[] = [];
    if (dx > 0) strips.push({ x: 0, y: 0, w: dx, h: height });
    if (dx < 0) strips.push({ x: width + dx, y: 0, w: -dx, h: height });
    if (dy > 0) strips.push({ x: 0, y: 0, w: width, h: dy });
    if (dy < 0) strips.push({ x: 0, y: height + dy, w: width, h: -dy });
    const dpr = this.dpr;
    strips.push(...devicePixelRects(again, dpr, width, height));
    ctx.beginPath();
    for (const strip of strips) ctx.rect(strip.x, strip.y, strip.w, strip.h);
    ctx.clip();
    return strips.map((strip) => ({
      x: strip.x / dpr,
      y: strip.y / dpr,
      w: strip.w / dpr,
      h: strip.h / dpr,
    }));
  }

  /**
   * The squares of the lifted busy cards' spinners, in device px, when this lift frame
   * differs from the last one by their turning alone; none when it must be drawn whole.
   */
  private liftedSpinnersOnly(frame: RenderFrame, raiseStubs: boolean): Rect[] | null {
    const last = this.lastLift;
    if (last === null || frame.cameraOnly !== true || raiseStubs) return null;
    const { camera } = frame;
    if (
      last.dpr !== this.dpr ||
      last.width !== this.canvas.width ||
      last.height !== this.canvas.height ||
      camera.x !== last.camera.x ||
      camera.y !== last.camera.y ||
      camera.zoom !== last.camera.zoom ||
      !sameStill(last.frame, frame) ||
      !sameCards(last.frame.visible, frame.visible)
    ) {
      return null;
    }
    return devicePixelRects(spinnerRects(frame), this.dpr, this.canvas.width, this.canvas.height);
  }

  /** Draws one lift frame (`visible` holds the lifted cards); answers the stub marks drawn. */
  renderLifted(frame: RenderFrame): StubMark[] {
    const raiseStubs = frame.raisedCardIds.size > 0 && frame.ink.arrows.length > 0;
    const anything = frame.visible.length > 0 || raiseStubs;
    // An empty lift canvas is hidden: the page then need not blend it over the world canvas
    // each time that one changes.
    if (this.liftShown !== anything) {
      this.canvas.style.visibility = anything ? "" : "hidden";
      this.liftShown = anything;
    }
    // An empty frame after an empty frame: the canvas is already clear.
    if (!anything && !this.liftedDrawn) {
      this.lastLift = null;
      return [];
    }
    const again = this.liftedSpinnersOnly(frame, raiseStubs);
    this.lastLift = null;
    if (again !== null) {
      this.drawLiftedWithin(frame, again);
      this.lastLift = this.drawingOf(frame);
      return [];
    }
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
    this.lastLift = this.drawingOf(frame);
    return stubs;
  }

  /** Clears the device-px rects and draws the lifted cards again, clipped to them. */
  private drawLiftedWithin(frame: RenderFrame, rects: readonly Rect[]): void {
    if (rects.length === 0) return;
    const ctx = this.ctx;
    ctx.save();
    try {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      for (const rect of rects) {
        ctx.clearRect(rect.x, rect.y, rect.w, rect.h);
        ctx.rect(rect.x, rect.y, rect.w, rect.h);
      }
      ctx.clip();
      ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
      const pass = this.cardPass(frame);
      for (const card of frame.visible) drawCard(pass, card);
    } finally {
      ctx.restore();
    }
  }

  private drawingOf(frame: RenderFrame): LastDrawing {
    return {
      frame,
      camera: frame.camera,
      dpr: this.dpr,
      width: this.canvas.width,
      height: this.canvas.height,
    };
  }

  private cardPass(frame: RenderFrame): CardPass {
    return { ctx: this.ctx, frame, dpr: this.dpr };
  }
}

function clearView(ctx: CanvasRenderingContext2D, frame: RenderFrame): void {
  ctx.clearRect(0, 0, frame.viewport.widthPx, frame.viewport.heightPx);
}

/**
 * The resting cards whose drawing reaches into one of the screen rects, in drawing order.
 * Compared in world units, without making a rect per card: this runs for every card in view.
 */
function cardsWithin(frame: RenderFrame, within: readonly Rect[]): Card[] {
  const reach = restingCardReachPx / frame.camera.zoom;
  const areas = within.map((rect) => screenRectToWorld(frame.camera, frame.viewport, rect));
  const found: Card[] = [];
  for (const card of frame.visible) {
    const r = card.rect;
    for (const area of areas) {
      if (
        r.x - reach <= area.x + area.w &&
        area.x <= r.x + r.w + reach &&
        r.y - reach <= area.y + area.h &&
        area.y <= r.y + r.h + reach
      ) {
        found.push(card);
        break;
      }
    }
  }
  return found;
}

/**
 * Whether two world frames show the same things, apart from the camera: the frame's own
 * states are compared as a second guard behind the frame loop's word that only the camera
 * moved, and a frame with anything in motion besides the busy spinners is always drawn whole.
 */
function sameStill(a: RenderFrame, b: RenderFrame): boolean {
  return (
    a.scene === b.scene &&
    a.viewport.widthPx === b.viewport.widthPx &&
    a.viewport.heightPx === b.viewport.heightPx &&
    a.hoverId === b.hoverId &&
    a.hoverGroupId === b.hoverGroupId &&
    a.draggingGroupId === b.draggingGroupId &&
    a.renamingGroupId === b.renamingGroupId &&
    a.groupOutlineStyle === b.groupOutlineStyle &&
    a.dropTargetId === b.dropTargetId &&
    a.resizingId === b.resizingId &&
    a.ink === b.ink &&
    a.inkView === b.inkView &&
    a.outIds === b.outIds &&
    a.resolvingIds === b.resolvingIds &&
    a.copyShares === b.copyShares &&
    a.detailLevels === b.detailLevels &&
    a.liftShared === b.liftShared &&
    sameLift(a.lift, b.lift) &&
    b.doneMarks.size === 0
  );
}

/** Whether every card is lifted as far in both frames: cards at rest, raised or not. */
function sameLift(a: ReadonlyMap<string, number>, b: ReadonlyMap<string, number>): boolean {
  if (a.size !== b.size) return false;
  for (const [id, amount] of b) if (a.get(id) !== amount) return false;
  return true;
}

function sameCards(a: readonly Card[], b: readonly Card[]): boolean {
  return a.length === b.length && a.every((card, i) => card === b[i]);
}

/** The rects, given in CSS px, in whole device pixels within the canvas; empty ones left out. */
function devicePixelRects(rects: readonly Rect[], dpr: number, width: number, height: number) {
  const found: Rect[] = [];
  for (const rect of rects) {
    const x = Math.max(0, Math.floor(rect.x * dpr));
    const y = Math.max(0, Math.floor(rect.y * dpr));
    const right = Math.min(width, Math.ceil((rect.x + rect.w) * dpr));
    const bottom = Math.min(height, Math.ceil((rect.y + rect.h) * dpr));
    if (right > x && bottom > y) found.push({ x, y, w: right - x, h: bottom - y });
  }
  return found;
}
