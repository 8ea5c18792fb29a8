// The canvas controller's camera and motion: the stage size and insets, camera jumps,
// flights and fits, cards sliding to a new rect, and where the pointer is. The frame loop
// advances the flights and slides these start.
import type { Card } from "../model/card";
import { boundsOf, lerp } from "../model/rect";
import type { Point, Rect } from "../model/rect";
import {
  defaultCamera,
  easeInOutCubic,
  fitCamera,
  flightPath,
  sanitiseCamera,
  screenToWorld,
} from "./camera";
import type { Camera } from "./camera";
import type { ControllerCore } from "./controllerCore";
import { minViewportPx, type CanvasState } from "./controllerState";
import { invalidateForCamera } from "./ports";

/** Fits of single cards leave this much of the view around them. */
const cardFitMargin = 0.3;

export class MotionPart {
  /** Stores a card whose tween ended, as an ordinary change; the model part installs it. */
  private settleTween: (card: Card) => void = () => undefined;
  /** A fit of all cards waits for the stage's first measurement. */
  private fitWaiting = false;

  constructor(
    private readonly core: ControllerCore,
    private readonly state: CanvasState,
  ) {}

  /** Installs what stores a card whose tween ended. */
  onTweenSettled(settle: (card: Card) => void): void {
    this.settleTween = settle;
  }

  /** Stores the stage size; answers whether it changed. */
  setViewport(widthPx: number, heightPx: number): boolean {
    const next = {
      widthPx: Math.max(minViewportPx, Number.isFinite(widthPx) ? widthPx : minViewportPx),
      heightPx: Math.max(minViewportPx, Number.isFinite(heightPx) ? heightPx : minViewportPx),
    };
    if (
      next.widthPx === this.state.viewport.widthPx &&
      next.heightPx === this.state.viewport.heightPx
    ) {
      return false;
    }
    this.state.viewport = next;
    this.core.invalidate();
    return true;
  }

  setViewInset(side: "left" | "right", px: number): void {
    const width = Math.max(0, Number.isFinite(px) ? px : 0);
    if (side === "left") this.state.insets = { ...this.state.insets, leftPx: width };
    else this.state.insets = { ...this.state.insets, rightPx: width };
  }

  /** Ends any flight and jumps. */
  setCamera(camera: Camera): void {
    this.fitWaiting = false;
    this.state.fly = null;
    this.state.camera = sanitiseCamera(camera);
    invalidateForCamera(this.core.frames);
  }

  /** Flies to the camera, unless a hook takes the request. */
  flyTo(camera: Camera): void {
    const hook = this.core.hooks.motion?.flyTo;
    if (hook !== undefined) hook(camera);
    else this.startFlight(camera);
  }

  private startFlight(camera: Camera, startedMs = this.core.clock.now()): void {
    this.fitWaiting = false;
    this.state.fly = {
      path: flightPath(this.state.camera, sanitiseCamera(camera), this.state.viewport),
      startedMs,
    };
    this.core.invalidate();
  }

  fitRect(rect: Rect, margin?: number): void {
    this.startFlight(fitCamera(rect, this.state.viewport, margin, this.state.insets));
  }

  /**
   * Flies to all cards. Before the stage was first measured (a canvas opening at start) the
   * flight is laid once the first frame has measured it, timed from now all the same:
   * reading the size earlier forces a layout of the page that it makes again before its
   * first paint. A jump or another flight asked for meanwhile drops the waiting fit.
   */
  fitAll(): void {
    if (this.state.measurePending) this.waitToFitAll();
    else this.flyToAll();
  }

  private flyToAll(startedMs?: number): void {
    const bounds = boundsOf(this.core.allCards.map((card) => card.rect));
    if (bounds === undefined) return;
    const camera = fitCamera(bounds, this.state.viewport, undefined, this.state.insets);
    this.startFlight(camera, startedMs);
  }

  private waitToFitAll(): void {
    if (this.fitWaiting) return;
    this.fitWaiting = true;
    const askedMs = this.core.clock.now();
    this.state.whenMeasured(() => {
      if (!this.fitWaiting) return;
      this.fitWaiting = false;
      this.flyToAll(askedMs);
    });
    this.core.invalidate();
  }

  /** Flies to one card with room around it. */
  fitCard(id: string): void {
    const card = this.core.card(id);
    if (card !== undefined) this.fitRect(card.rect, cardFitMargin);
  }

  fitCards(ids: readonly string[]): void {
    const bounds = boundsOf(ids.flatMap((id) => this.core.card(id)?.rect ?? []));
    if (bounds !== undefined) this.fitRect(bounds, cardFitMargin);
  }

  /** The zoom at which the rect would fit, without moving. */
  zoomToFit(rect: Rect, margin?: number): number {
    return fitCamera(rect, this.state.viewport, margin, this.state.insets).zoom;
  }

  fitAllNow(): void {
    const bounds = boundsOf(this.core.allCards.map((card) => card.rect));
    this.setCamera(
      bounds === undefined
        ? defaultCamera
        : fitCamera(bounds, this.state.viewport, undefined, this.state.insets),
    );
  }

  /** Moves the camera along its flight; answers whether the flight goes on. */
  advanceFlight(nowMs: number): boolean {
    const fly = this.state.fly;
    if (fly === null) return false;
    const duration = fly.path.durationMs;
    const t = duration > 0 ? Math.min(1, (nowMs - fly.startedMs) / duration) : 1;
    this.state.camera = fly.path.at(easeInOutCubic(Math.max(0, t)));
    if (t >= 1) this.state.fly = null;
    else this.core.invalidate();
    return this.state.fly !== null;
  }

  /**
   * Stores the card at once with its current rect and slides the rect to the new one over
   * the time; the end stores the final rect as an ordinary change.
   */
  animateCardTo(card: Card, ms: number): void {
    const current = this.core.card(card.id);
    if (current === undefined) return;
    this.state.tweens.set(card.id, {
      from: current.rect,
      to: card.rect,
      startedMs: this.core.clock.now(),
      durationMs: ms,
    });
    this.core.storeCard({ ...card, rect: current.rect });
    this.core.invalidate();
  }

  /**
   * Ends every slide now at its end, stored as a slide that ran out is: for the end of the
   * application, whose last frame may come before the slides end.
   */
  settleTweens(): void {
    for (const [id, tween] of [...this.state.tweens]) {
      this.state.tweens.delete(id);
      const card = this.core.card(id);
      if (card !== undefined) this.settleTween({ ...card, rect: tween.to });
    }
  }

  /** Moves every card along its tween; answers whether any tween goes on. */
  advanceTweens(nowMs: number): boolean {
    let running = false;
    for (const [id, tween] of [...this.state.tweens]) {
      const card = this.core.card(id);
      if (card === undefined) {
        this.state.tweens.delete(id);
        continue;
      }
      const t =
        tween.durationMs > 0 ? Math.min(1, (nowMs - tween.startedMs) / tween.durationMs) : 1;
      if (t >= 1) {
        this.state.tweens.delete(id);
        this.settleTween({ ...card, rect: tween.to });
        continue;
      }
      const e = easeInOutCubic(Math.max(0, t));
      const { from, to } = tween;
      const rect = {
        x: lerp(from.x, to.x, e),
        y: lerp(from.y, to.y, e),
        w: lerp(from.w, to.w, e),
        h: lerp(from.h, to.h, e),
      };
      this.core.storeCard({ ...card, rect });
      running = true;
    }
    if (running) this.core.invalidate();
    return running;
  }

  /** Remembers the pointer over the canvas, in screen pixels, or null when it left. */
  notePointer(point: Point | null): void {
    this.state.pointerScreen = point;
  }

  /** Where pasted and dropped material lands: under the pointer, else at the view's centre. */
  get placementPoint(): Point {
    const screen = this.state.pointerScreen ?? {
      x: this.state.viewport.widthPx / 2,
      y: this.state.viewport.heightPx / 2,
    };
    return screenToWorld(this.state.camera, this.state.viewport, screen);
  }
}
