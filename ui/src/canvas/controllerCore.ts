// The state of one canvas controller and the machinery every part of it shares: the scene,
// notifications, the view state that model operations touch, storing and dropping cards,
// Focus and ink replacement, and camera motion. Only the controller and its parts hold the
// core; everyone else reads its state through the controller's getters.
import type { Card, Group } from "../model/card";
import { removeCardArrows } from "../model/ink";
import type { Ink } from "../model/ink";
import { newId } from "../model/ids";
import { cardDoneHours, cardProgress } from "../model/progress";
import { defaultSettings } from "../model/settings";
import { boundsOf, lerp } from "../model/rect";
import type { Point, Rect } from "../model/rect";
import { createScene, deleteFromScene, orderedSceneCards, putCard } from "../model/scene";
import type { Scene } from "../model/scene";
import {
  defaultCamera,
  defaultInsets,
  easeInOutCubic,
  fitCamera,
  flightPath,
  sanitiseCamera,
  screenToWorld,
} from "./camera";
import type { Camera, DetailLevel, Flight, Insets, Viewport } from "./camera";
import { UndoHistory } from "./history";
import type { HistoryStep } from "./history";
import { ControllerNotifications } from "./notifications";
import { VisibleIndex } from "./visibleIndex";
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

export interface CardTween {
  from: Rect;
  to: Rect;
  startedMs: number;
  durationMs: number;
}

export interface CameraFlight {
  path: Flight;
  startedMs: number;
}

/** A viewport side is never below one pixel, so no division by it is meaningless. */
const minViewportPx = 1;

/** Fits of single cards leave this much of the view around them. */
const cardFitMargin = 0.3;

/** Before the canvas session installs the settings, Focus holds the default number of cards. */
export const defaultNowLimit = defaultSettings.nowLimit;

export class ControllerCore {
  readonly notify = new ControllerNotifications();
  readonly frames: FrameRequester;
  readonly clock: ControllerClock;
  readonly usage: UsageMarks;
  readonly makeId: () => string;
  readonly reducedMotion: MotionPreference;
  readonly fixedLevel: DetailLevel | undefined;

  scene: Scene = createScene([], []);
  /** The undo history of the open canvas, installed by the canvas session. */
  history = new UndoHistory();
  /** False only while a step is being applied: nothing is recorded then. */
  recording = true;
  /** The undo step that the next settled group change belongs to. */
  groupsStep: HistoryStep | null = null;
  orderDirty = true;
  private orderedCards: Card[] = [];
  /** Where the cards lie, so that a frame looks only at the cards near the view. */
  readonly cardIndex = new VisibleIndex();

  /** Ids of cards this controller sent to the archive during the run (see `purge`). */
  readonly archivedIds = new Set<string>();

  finishedAtMs = new Map<string, number>();
  outIds = new Set<string>();
  resolvingIds = new Set<string>();

  camera: Camera = { ...defaultCamera };
  viewport: Viewport = { widthPx: minViewportPx, heightPx: minViewportPx };
  insets: Insets = { ...defaultInsets };
  fly: CameraFlight | null = null;
  tweens = new Map<string, CardTween>();
  detailLevels = new Map<string, DetailLevel>();
  selectedIds = new Set<string>();
  selectedId: string | null = null;
  hoverId: string | null = null;
  hoverGroupId: string | null = null;
  dropTargetId: string | null = null;
  pointerScreen: Point | null = null;
  playback: { id: string; before: Card } | null = null;

  /** Stores a card whose tween ended, as an ordinary change; the model part installs it. */
  settleTween: (card: Card) => void = () => undefined;

  constructor(options: ControllerOptions = {}) {
    this.frames = options.frames ?? idleFrames;
    this.clock = { ...pageClock, ...options.clock };
    this.usage = options.usage ?? silentUsage;
    this.makeId = options.newId ?? (() => newId(this.clock.wallNow()));
    this.reducedMotion = options.reducedMotion ?? pageMotionPreference();
    this.fixedLevel = options.detailLevel;
  }

  /** Takes a new scene: the view state of the old one, Focus aside, starts afresh. */
  resetScene(scene: Scene): void {
    this.scene = scene;
    this.orderDirty = true;
    this.groupsStep = null;
    this.detailLevels.clear();
    this.tweens.clear();
    this.finishedAtMs.clear();
    this.selectedIds = new Set();
    this.selectedId = null;
    this.hoverId = null;
    this.hoverGroupId = null;
    this.dropTargetId = null;
    this.playback = null;
    this.fly = null;
  }

  /** Asks the frame loop for one frame. */
  invalidate(): void {
    this.frames.invalidate();
  }

  get allCards(): Card[] {
    if (this.orderDirty) {
      this.orderedCards = orderedSceneCards(this.scene);
      this.orderDirty = false;
    }
    return this.orderedCards;
  }

  get nowIds(): string[] {
    return this.scene.now;
  }

  get ink(): Ink {
    return this.scene.ink;
  }

  nowIso(): string {
    return new Date(this.clock.wallNow()).toISOString();
  }

  card(id: string): Card | undefined {
    return this.scene.cards.get(id);
  }

  storeCard(card: Card): void {
    putCard(this.scene, card);
    this.cardIndex.put(card);
    this.orderDirty = true;
  }

  /** The live group holding the card. */
  liveGroupOf(cardId: string): Group | undefined {
    for (const group of this.scene.groups.values()) {
      if (group.cardIds.includes(cardId)) return group;
    }
    return undefined;
  }

  /** Takes a card out of the scene and everything that points at it; never recorded. */
  dropCard(card: Card, to: "trash" | "archive"): void {
    const title = to === "archive" ? (this.liveGroupOf(card.id)?.title ?? "") : "";
    const destination: RemoveDestination =
      to === "trash" ? { to } : title === "" ? { to } : { to, group: title };
    const wasInNow = this.scene.now.includes(card.id);
    deleteFromScene(this.scene, card.id);
    this.cardIndex.remove(card.id);
    if (to === "archive") this.archivedIds.add(card.id);
    else this.archivedIds.delete(card.id);
    if (wasInNow) this.notify.nowChange.emit([...this.scene.now], true);
    this.detailLevels.delete(card.id);
    this.tweens.delete(card.id);
    this.finishedAtMs.delete(card.id);
    if (this.selectedIds.delete(card.id) && this.selectedId === card.id) {
      this.selectedId = [...this.selectedIds].pop() ?? null;
    } else if (this.selectedId === card.id) {
      this.selectedId = null;
    }
    if (this.hoverId === card.id) this.hoverId = null;
    if (this.dropTargetId === card.id) this.dropTargetId = null;
    if (this.playback?.id === card.id) this.playback = null;
    this.orderDirty = true;
    this.invalidate();
    this.notify.cardRemove.emit(card, destination);
  }

  /** Stores the Focus list as given and tells the listeners whether to save it. */
  replaceNow(ids: readonly string[], save = true): void {
    this.scene.now = [...ids];
    this.invalidate();
    this.notify.nowChange.emit([...this.scene.now], save);
  }

  /** Stores the ink and tells the listeners; not recorded. */
  replaceInk(ink: Ink): void {
    this.scene.ink = ink;
    this.invalidate();
    this.notify.inkChange.emit(ink);
  }

  /** Removes the arrows that start or end at the card. */
  dropInkOf(cardId: string): void {
    const next = removeCardArrows(this.scene.ink, cardId);
    if (next !== this.scene.ink) this.replaceInk(next);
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
    if (next.widthPx === this.viewport.widthPx && next.heightPx === this.viewport.heightPx) {
      return false;
    }
    this.viewport = next;
    this.invalidate();
    return true;
  }

  setViewInset(side: "left" | "right", px: number): void {
    const width = Math.max(0, Number.isFinite(px) ? px : 0);
    if (side === "left") this.insets = { ...this.insets, leftPx: width };
    else this.insets = { ...this.insets, rightPx: width };
  }

  /** Ends any flight and jumps. */
  setCamera(camera: Camera): void {
    this.fly = null;
    this.camera = sanitiseCamera(camera);
    invalidateForCamera(this.frames);
  }

  flyTo(camera: Camera): void {
    this.fly = {
      path: flightPath(this.camera, sanitiseCamera(camera), this.viewport),
      startedMs: this.clock.now(),
    };
    this.invalidate();
  }

  fitRect(rect: Rect, margin?: number): void {
    this.flyTo(fitCamera(rect, this.viewport, margin, this.insets));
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
    return fitCamera(rect, this.viewport, margin, this.insets).zoom;
  }

  fitAllNow(): void {
    const bounds = boundsOf(this.allCards.map((card) => card.rect));
    this.setCamera(
      bounds === undefined
        ? defaultCamera
        : fitCamera(bounds, this.viewport, undefined, this.insets),
    );
  }

  /** Moves the camera along its flight; answers whether the flight goes on. */
  advanceFlight(nowMs: number): boolean {
    const fly = this.fly;
    if (fly === null) return false;
    const duration = fly.path.durationMs;
    const t = duration > 0 ? Math.min(1, (nowMs - fly.startedMs) / duration) : 1;
    this.camera = fly.path.at(easeInOutCubic(Math.max(0, t)));
    if (t >= 1) this.fly = null;
    else this.invalidate();
    return this.fly !== null;
  }

  /**
   * Stores the card at once with its current rect and slides the rect to the new one over
   * the time; the end stores the final rect as an ordinary change.
   */
  animateCardTo(card: Card, ms: number): void {
    const current = this.card(card.id);
    if (current === undefined) return;
    this.tweens.set(card.id, {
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
    for (const [id, tween] of [...this.tweens]) {
      const card = this.card(id);
      if (card === undefined) {
        this.tweens.delete(id);
        continue;
      }
      const t =
        tween.durationMs > 0 ? Math.min(1, (nowMs - tween.startedMs) / tween.durationMs) : 1;
      if (t >= 1) {
        this.tweens.delete(id);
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
    this.pointerScreen = point;
  }

  /** Where pasted and dropped material lands: under the pointer, else at the view's centre. */
  get placementPoint(): Point {
    const screen = this.pointerScreen ?? {
      x: this.viewport.widthPx / 2,
      y: this.viewport.heightPx / 2,
    };
    return screenToWorld(this.camera, this.viewport, screen);
  }

  nowDate(): Date {
    return new Date(this.clock.wallNow());
  }
}
