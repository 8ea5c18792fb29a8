// The state of the canvas controller and the machinery every operation shares: the scene,
// notifications, the view state that model operations touch, storing and dropping cards,
// Focus and ink replacement, and camera motion. Operations live in the subclasses.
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
import type { ChangeKind } from "./stepLabels";
import { VisibleIndex } from "./visibleIndex";
import type { RemoveDestination } from "./notifications";
import { idleFrames, pageClock, pageMotionPreference, silentUsage } from "./ports";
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

export abstract class ControllerCore {
  readonly root: HTMLElement | null;
  protected readonly notify = new ControllerNotifications();
  protected readonly frames: FrameRequester;
  protected readonly clock: ControllerClock;
  protected readonly usage: UsageMarks;
  protected readonly makeId: () => string;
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
  protected orderedCards: Card[] = [];
  /** Where the cards lie, so that a frame looks only at the cards near the view. */
  protected readonly cardIndex = new VisibleIndex();

  /** Ids of cards this controller sent to the archive during the run (see `purge`). */
  protected readonly archivedIds = new Set<string>();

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

  constructor(root: HTMLElement | null = null, options: ControllerOptions = {}) {
    this.root = root;
    this.frames = options.frames ?? idleFrames;
    this.clock = { ...pageClock, ...options.clock };
    this.usage = options.usage ?? silentUsage;
    this.makeId = options.newId ?? (() => newId(this.clock.wallNow()));
    this.reducedMotion = options.reducedMotion ?? pageMotionPreference();
    this.fixedLevel = options.detailLevel;
  }

  // Registration of the change notifications.
  onCardChange = this.notify.cardChange.add.bind(this.notify.cardChange);
  onCardRemove = this.notify.cardRemove.add.bind(this.notify.cardRemove);
  onCardRestore = this.notify.cardRestore.add.bind(this.notify.cardRestore);
  onCardPurge = this.notify.cardPurge.add.bind(this.notify.cardPurge);
  onAttachmentPurge = this.notify.attachmentPurge.add.bind(this.notify.attachmentPurge);
  onProgress = this.notify.progress.add.bind(this.notify.progress);
  onNowChange = this.notify.nowChange.add.bind(this.notify.nowChange);
  onNowFull = this.notify.nowFull.add.bind(this.notify.nowFull);
  onInkChange = this.notify.inkChange.add.bind(this.notify.inkChange);
  onGroupsChange = this.notify.groupsChange.add.bind(this.notify.groupsChange);
  onCameraChange = this.notify.cameraChange.add.bind(this.notify.cameraChange);
  onFrame = this.notify.frame.add.bind(this.notify.frame);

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

  protected nowIso(): string {
    return new Date(this.clock.wallNow()).toISOString();
  }

  protected card(id: string): Card | undefined {
    return this.scene.cards.get(id);
  }

  protected storeCard(card: Card): void {
    putCard(this.scene, card);
    this.cardIndex.put(card);
    this.orderDirty = true;
  }

  /** The live group holding the card. */
  protected liveGroupOf(cardId: string): Group | undefined {
    for (const group of this.scene.groups.values()) {
      if (group.cardIds.includes(cardId)) return group;
    }
    return undefined;
  }

  /** Takes a card out of the scene and everything that points at it; never recorded. */
  protected dropCard(card: Card, to: "trash" | "archive"): void {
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

  /** Tells the progress listeners the card's progress as it is now. */
  protected logProgress(card: Card): void {
    this.notify.progress.emit({
      at: card.updatedAt,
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
    this.invalidate();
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
        this.updateCard({ ...card, rect: tween.to });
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

  /** Stores a changed card with a fresh `updatedAt`, recording it when a kind is given. */
  abstract updateCard(card: Card, kind?: ChangeKind, key?: string): Card;
}
