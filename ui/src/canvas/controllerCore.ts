// The machinery every part of one canvas controller shares: notifications, storing and
// dropping cards, and Focus and ink replacement, over the controller's state
// record. Only the controller and its parts hold the core; everyone else reads the state
// through the controller's getters.
import type { Card, Group } from "../model/card";
import { removeCardArrows } from "../model/ink";
import type { Ink } from "../model/ink";
import { newId } from "../model/ids";
import { cardDoneHours, cardProgress } from "../model/progress";
import { deleteFromScene, orderedSceneCards, putCard } from "../model/scene";
import type { Scene } from "../model/scene";
import type { DetailLevel } from "./camera";
import type { ControllerHooks } from "./controllerHooks";
import { ControllerNotifications } from "./notifications";
import { VisibleIndex } from "./visibleIndex";
import type { CanvasState } from "./controllerState";
import type { RemoveDestination } from "./notifications";
import { idleFrames, pageClock, pageMotionPreference, silentUsage } from "./ports";
import type {
  ControllerClock,
  ControllerOptions,
  FrameRequester,
  MotionPreference,
  UsageMarks,
} from "./ports";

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
    this.cardIndex.follow(scene);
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
    this.state.unitToggles.clear();
    this.state.fly = null;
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
    const holding = [...this.state.scene.groups.values()].filter((group) =>
      group.cardIds.includes(card.id),
    );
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
    // The scene takes the card out of its group's record in place, so the regroup that follows
    // sees no change there: told now, a stored record keeps no id of a card that is gone.
    if (holding.length > 0) this.notify.groupsChange.emit(holding, []);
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

  nowDate(): Date {
    return new Date(this.clock.wallNow());
  }
}
