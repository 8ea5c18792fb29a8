// The machinery every part of one canvas controller shares: notifications, storing and
// dropping cards, Focus and ink replacement, and camera motion, over the controller's state
// record. Only the controller and its parts hold the core; everyone else reads the state
// through the controller's getters.
import type { Card, Group } from "../model/card";
import { removeCardArrows } from "../model/ink";
import type { Ink } from "../model/ink";
import { newId } from "../model/ids";
import { cardDoneHours, cardProgress } from "../model/progress";
import { boundsOf, lerp } from "../model/rect";
import type { Point, Rect } from "../model/rect";
import { deleteFromScene, orderedSceneCards, putCard } from "../model/scene";
import type { Scene } from "../model/scene";
import {
  defaultCamera,
  easeInOutCubic,
  fitCamera,
  flightPath,
  sanitiseCamera,
  screenToWorld,
} from "./camera";
import type { Camera, DetailLevel } from "./camera";
import type { ControllerHooks } from "./controllerHooks";
import { ControllerNotifications } from "./notifications";
import { VisibleIndex } from "./visibleIndex";
import { minViewportPx, type CanvasState } from "./controllerState";
import type { RemoveDestination } from "./notifications";
import {
  idleFrames,
  invalidateForCamera,
  pageClock,
  pageMotionPreference,
  silentUsage,
} from "./ports";
import type {
  ControllerClock,
  ControllerOptions,
  FrameRequester,
  MotionPreference,
  UsageMarks,
} from "./ports";

/** Fits of single cards leave this much of the view around them. */
const cardFitMargin = 0.3;

export class ControllerCore {
  readonly notify = new ControllerNotifications();
  readonly frames: FrameRequester;
  readonly clock: ControllerClock;
  readonly usage: UsageMarks;
  readonly makeId: () => string;
  readonly reducedMotion: MotionPreference;
  readonly fixedLevel: DetailLevel | undefined;
  readonly hooks: ControllerHooks;

  private orderedCards: Card[] = [];
  /** Where the cards lie, so that a frame looks only at the cards near the view. */
  readonly cardIndex = new VisibleIndex();

  /** Ids of cards this controller sent to the archive during the run (see `purge`). */
  readonly archivedIds = new Set<string>();

  /** Stores a card whose tween ended, as an ordinary change; the model part installs it. */
  private settleTween: (card: Card) => void = () => undefined;

  constructor(
    private readonly state: CanvasState,
    options: ControllerOptions = {},
  ) {
    this.frames = options.frames ?? idleFrames;
    this.clock = { ...pageClock, ...options.clock };
    this.usage = options.usage ?? silentUsage;
    this.makeId = options.newId ?? (() => newId(this.clock.wallNow()));
    this.reducedMotion = options.reducedMotion ?? pageMotionPreference();
    this.fixedLevel = options.detailLevel;
    this.hooks = options.hooks ?? {};
  }

  /** Takes a new scene: the view state of the old one, Focus aside, starts afresh. */
  resetScene(scene: Scene): void {
    this.state.scene = scene;
    this.state.orderDirty = true;
    this.state.groupsStep = null;
    this.state.detailLevels.clear();
    this.state.tweens.clear();
    this.state.finishedAtMs.clear();
    this.state.selectedIds = new Set();
    this.state.selectedId = null;
    this.state.hoverId = null;
    this.state.hoverGroupId = null;
    this.state.dropTargetId = null;
    this.state.playback = null;
    this.state.fly = null;
  }

  /** Installs what stores a card whose tween ended. */
  onTweenSettled(settle: (card: Card) => void): void {
    this.settleTween = settle;
  }

  /** Asks the frame loop for one frame. */
  invalidate(): void {
    this.frames.invalidate();
  }

  get allCards(): Card[] {
    if (this.state.orderDirty) {
      this.orderedCards = orderedSceneCards(this.state.scene);
      this.state.orderDirty = false;
    }
    return this.orderedCards;
  }

  get nowIds(): string[] {
    return this.state.scene.now;
  }

  get ink(): Ink {
    return this.state.scene.ink;
  }

  nowIso(): string {
    return new Date(this.clock.wallNow()).toISOString();
  }

  card(id: string): Card | undefined {
    return this.state.scene.cards.get(id);
  }

  storeCard(card: Card): void {
    putCard(this.state.scene, card);
    this.cardIndex.put(card);
    this.state.orderDirty = true;
  }

  /** The live group holding the card. */
  liveGroupOf(cardId: string): Group | undefined {
    for (const group of this.state.scene.groups.values()) {
      if (group.cardIds.includes(cardId)) return group;
    }
    return undefined;
  }

  /** Takes a card out of the scene and everything that points at it; never recorded. */
  dropCard(card: Card, to: "trash" | "archive"): void {
    const title = to === "archive" ? (this.liveGroupOf(card.id)?.title ?? "") : "";
    const destination: RemoveDestination =
      to === "trash" ? { to } : title === "" ? { to } : { to, group: title };
    const wasInNow = this.state.scene.now.includes(card.id);
    deleteFromScene(this.state.scene, card.id);
    this.cardIndex.remove(card.id);
    if (to === "archive") this.archivedIds.add(card.id);
    else this.archivedIds.delete(card.id);
    if (wasInNow) this.notify.nowChange.emit([...this.state.scene.now], true);
    this.state.detailLevels.delete(card.id);
    this.state.tweens.delete(card.id);
    this.state.finishedAtMs.delete(card.id);
    if (this.state.selectedIds.delete(card.id) && this.state.selectedId === card.id) {
      this.state.selectedId = [...this.state.selectedIds].pop() ?? null;
    } else if (this.state.selectedId === card.id) {
      this.state.selectedId = null;
    }
    if (this.state.hoverId === card.id) this.state.hoverId = null;
    if (this.state.dropTargetId === card.id) this.state.dropTargetId = null;
    if (this.state.playback?.id === card.id) this.state.playback = null;
    this.state.orderDirty = true;
    this.invalidate();
    this.notify.cardRemove.emit(card, destination);
  }

  /** Stores the Focus list as given and tells the listeners whether to save it. */
  replaceNow(ids: readonly string[], save = true): void {
    this.state.scene.now = [...ids];
    this.invalidate();
    this.notify.nowChange.emit([...this.state.scene.now], save);
  }

  /** Stores the ink and tells the listeners; not recorded. */
  replaceInk(ink: Ink): void {
    this.state.scene.ink = ink;
    this.invalidate();
    this.notify.inkChange.emit(ink);
  }

  /** Removes the arrows that start or end at the card. */
  dropInkOf(cardId: string): void {
    const next = removeCardArrows(this.state.scene.ink, cardId);
    if (next !== this.state.scene.ink) this.replaceInk(next);
  }

  /**
   * Tells the progress listeners the card's progress as it is now, dated by default by the
   * card's own change time.
   */
  logProgress(card: Card, at: string = card.updatedAt): void {
    this.notify.progress.emit({
      at,
      cardId: card.id,
      fill: cardProgress(card),
      doneHours: cardDoneHours(card),
      title: card.title,
      type: card.type,
    });
  }

  // Camera and motion: the frame loop advances what these start.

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
    this.invalidate();
    return true;
  }

  setViewInset(side: "left" | "right", px: number): void {
    const width = Math.max(0, Number.isFinite(px) ? px : 0);
    if (side === "left") this.state.insets = { ...this.state.insets, leftPx: width };
    else this.state.insets = { ...this.state.insets, rightPx: width };
  }

  /** Ends any flight and jumps. */
  setCamera(camera: Camera): void {
    this.state.fly = null;
    this.state.camera = sanitiseCamera(camera);
    invalidateForCamera(this.frames);
  }

  /** Flies to the camera, unless a hook takes the request. */
  flyTo(camera: Camera): void {
    const hook = this.hooks.camera?.flyTo;
    if (hook !== undefined) hook(camera);
    else this.startFlight(camera);
  }

  private startFlight(camera: Camera): void {
    this.state.fly = {
      path: flightPath(this.state.camera, sanitiseCamera(camera), this.state.viewport),
      startedMs: this.clock.now(),
    };
    this.invalidate();
  }

  fitRect(rect: Rect, margin?: number): void {
    this.startFlight(fitCamera(rect, this.state.viewport, margin, this.state.insets));
  }

  fitAll(): void {
    const bounds = boundsOf(this.allCards.map((card) => card.rect));
    if (bounds !== undefined) this.fitRect(bounds);
  }

  /** Flies to one card with room around it. */
  fitCard(id: string): void {
    const card = this.card(id);
    if (card !== undefined) this.fitRect(card.rect, cardFitMargin);
  }

  fitCards(ids: readonly string[]): void {
    const bounds = boundsOf(ids.flatMap((id) => this.card(id)?.rect ?? []));
    if (bounds !== undefined) this.fitRect(bounds, cardFitMargin);
  }

  /** The zoom at which the rect would fit, without moving. */
  zoomToFit(rect: Rect, margin?: number): number {
    return fitCamera(rect, this.state.viewport, margin, this.state.insets).zoom;
  }

  fitAllNow(): void {
    const bounds = boundsOf(this.allCards.map((card) => card.rect));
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
    else this.invalidate();
    return this.state.fly !== null;
  }

  /**
   * Stores the card at once with its current rect and slides the rect to the new one over
   * the time; the end stores the final rect as an ordinary change.
   */
  animateCardTo(card: Card, ms: number): void {
    const current = this.card(card.id);
    if (current === undefined) return;
    this.state.tweens.set(card.id, {
      from: current.rect,
      to: card.rect,
      startedMs: this.clock.now(),
      durationMs: ms,
    });
    this.storeCard({ ...card, rect: current.rect });
    this.invalidate();
  }

  /** Moves every card along its tween; answers whether any tween goes on. */
  advanceTweens(nowMs: number): boolean {
    let running = false;
    for (const [id, tween] of [...this.state.tweens]) {
      const card = this.card(id);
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
      this.storeCard({ ...card, rect });
      running = true;
    }
    if (running) this.invalidate();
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

  nowDate(): Date {
    return new Date(this.clock.wallNow());
  }
}
