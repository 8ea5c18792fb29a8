// The layer of close-up cards: one near card over each card shown at `summary` or `near`,
// created and disposed as cards enter and leave those levels, placed every frame and
// stacked in drawing order with the lift canvas between resting and lifted cards.
import type { Card } from "../../model/card";
import { rectsOverlap } from "../../model/rect";
import type { Rect } from "../../model/rect";
import { worldRectToScreen } from "../camera";
import type { Camera, Viewport } from "../camera";
import type { NearFrame } from "../stage";
import { NearCard } from "./nearCard";
import type { NearController } from "./nearController";
import { TypeAhead } from "./typeAhead";

export interface NearEditorRequest {
  id: string;
  kind: "units" | "content";
  placeholder?: string;
}

/**
 * The screen rects of the later visible cards that lie over this one in the same layer: a
 * lifted card never cuts into a resting close-up card, which lies below the lift canvas.
 */
export function coveringRects(
  visible: readonly Card[],
  index: number,
  isLifted: (id: string) => boolean,
  camera: Camera,
  viewport: Viewport,
): Rect[] {
  const card = visible[index];
  const lifted = isLifted(card.id);
  const covering: Rect[] = [];
  for (let j = index + 1; j < visible.length; j++) {
    const later = visible[j];
    if (isLifted(later.id) !== lifted || !rectsOverlap(later.rect, card.rect)) continue;
    covering.push(worldRectToScreen(camera, viewport, later.rect));
  }
  return covering;
}

/**
 * How long after the last change of zoom the faces are laid out again at their cards' sizes:
 * until then they keep their layout, scaled, so that a zoom draws no face's text anew.
 */
export const zoomSettleMs = 150;

export class NearLayer {
  readonly container: HTMLDivElement;
  readonly mounted = new Map<string, NearCard>();
  resizingId: string | null = null;
  pendingEditor: NearEditorRequest | null = null;
  /** Keys typed for a writer still opening. */
  readonly typeAhead: TypeAhead;
  private liftIndex: number | null = null;
  /** The zoom of the last frame, and the frame time at which the zoom last changed. */
  private lastZoom: number | null = null;
  private zoomChangedAt = Number.NEGATIVE_INFINITY;
  /** Asks for the frame that lays the scaled faces out again. */
  private settleTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    stage: HTMLElement,
    private readonly controller: NearController,
    private readonly invalidate: () => void,
    readonly liftLayer: HTMLElement,
  ) {
    this.container = document.createElement("div");
    this.container.className = "near-layer";
    this.container.append(liftLayer);
    stage.append(this.container);
    this.typeAhead = new TypeAhead(stage);
    this.typeAhead.onEnded = (id, text) => this.finishTyped(id, text);
    this.typeAhead.isWriting = (id) => this.isWriting(id);
    // Files may have been changed by other programs while the window was away.
    window.addEventListener("focus", () => {
      for (const near of this.mounted.values()) near.reload();
    });
  }

  get element(): HTMLDivElement {
    return this.container;
  }

  /** Called at the end of every frame with the frame's visible cards in drawing order. */
  update(frame: NearFrame): void {
    const { visible, levelOf, isLifted, camera, viewport, nowMs } = frame;
    if (this.lastZoom !== null && camera.zoom !== this.lastZoom) this.zoomChangedAt = nowMs;
    this.lastZoom = camera.zoom;
    // From afar, with no near card showing yet, there is nothing to look for among the cards.
    if (frame.closeUpCount === 0 && this.mounted.size === 0) {
      this.stackLiftLayer(1);
      this.dropStrandedTyping(frame);
      return;
    }
    const sinceZoom = nowMs - this.zoomChangedAt;
    const zooming = sinceZoom < zoomSettleMs;
    let scaled = false;
    const nowIds = new Set(frame.nowIds);
    let stack = 0;
    let liftSlot = 0;
    const met = new Set<string>();
    visible.forEach((card, index) => {
      const level = levelOf(card.id);
      if (level === undefined) return;
      met.add(card.id);
      const near = this.mount(card);
      const pending = this.pendingEditor?.id === card.id;
      near.setSummary(level === "summary" && !pending && !near.isWorkedOn);
      if (isLifted(card.id) && liftSlot === 0) liftSlot = ++stack;
      near.stackAt(++stack);
      const rect = worldRectToScreen(camera, viewport, card.rect);
      if (near.place(rect, frame.isMoving(card.id), zooming)) scaled = true;
      near.cutAway(rect, coveringRects(visible, index, isLifted, camera, viewport));
      if (near.card !== card) near.setCard(card);
      near.setResizing(card.id === this.resizingId);
      near.setInNow(nowIds.has(card.id));
      near.setOut(frame.outIds.has(card.id));
      near.setDoneMark(frame.doneMarkOf(card.id));
      if (near.isWriting && this.controller.selectedId !== card.id) this.endWriting(near);
      if (pending) this.openPending(near);
    });
    for (const [id, near] of this.mounted) {
      if (met.has(id)) continue;
      near.dispose();
      this.mounted.delete(id);
    }
    this.stackLiftLayer(liftSlot > 0 ? liftSlot : stack + 1);
    if (scaled) this.settleAfter(zoomSettleMs - sinceZoom);
    this.dropStrandedTyping(frame);
  }

  /**
   * Keys held for a writer that is not on its way go back to the canvas: its card lost the
   * selection (or is gone), its writer is neither asked for nor opening, or it is asked for a
   * card that the view has come to rest without bringing close (a tiny card at the deepest zoom).
   */
  private dropStrandedTyping(frame: NearFrame): void {
    const aim = this.typeAhead.aim;
    if (aim === undefined || aim === null || this.typeAhead.ended) return;
    const near = this.mounted.get(aim);
    const opening = near?.isWriting ?? false;
    const asked = this.pendingEditor?.id === aim;
    const mayComeClose = frame.flying || frame.isMoving(aim);
    const awaited = opening || (asked && mayComeClose);
    // A press took the selection: the card keeps what was typed for it, and no writer opens.
    if (this.controller.selectedId !== aim && this.typeAhead.endAtPress()) {
      if (asked) this.pendingEditor = null;
      near?.finishWriting();
      return;
    }
    if (!awaited || this.controller.selectedId !== aim) this.endStranded(aim);
  }

  /**
   * Keys held for a card whose writer is not coming end its writing with them, as Escape
   * would: typed into a card, they are never lost nor taken as the canvas's keys. Without
   * them, keys are the canvas's again.
   */
  private endStranded(aim: string): void {
    const held = this.typeAhead.release();
    if (held !== undefined && held.text !== "") this.finishTyped(aim, held.text);
  }

  /**
   * The card whose writing has the keys: its writer open or asked for, or keys held for it.
   * None while keys are held for a card still being made, or for one whose writing a press
   * ended.
   */
  writingId(): string | null {
    const aim = this.typeAhead.aim;
    if (typeof aim === "string" && !this.typeAhead.ended) return aim;
    for (const [id, near] of this.mounted) if (near.isWriting) return id;
    return this.pendingEditor?.kind === "content" ? this.pendingEditor.id : null;
  }

  /**
   * Ends all writing now as Escape does, with everything typed into it: an open writer's text
   * with the keys caught for it, and the keys held for a writer still to open (those held for
   * a card still being made are `madeId`'s). For the end of the application, when every key
   * typed before it has come: nothing waits for more keys, and no writer opens after.
   */
  endAllWriting(madeId?: string): void {
    if (this.pendingEditor?.kind === "content") this.pendingEditor = null;
    for (const [id, near] of this.mounted) {
      if (!near.isWriting) continue;
      near.finishWriting((text) => this.finishTyped(id, this.typeAhead.withCaught(id, text)));
    }
    const held = this.typeAhead.release();
    const id = held?.aim ?? madeId;
    if (held !== undefined && id !== undefined) this.finishTyped(id, held.text);
  }

  /**
   * Ends the writing of a card; a new card's text waits for the keys typed into it before the
   * press that ended it (one that took the selection, or the "Finish" button's), still on
   * their way.
   */
  private endWriting(near: NearCard): void {
    const id = near.card.id;
    if (!this.typeAhead.keysMayFollow(id)) return near.finishWriting();
    near.finishWriting((text) => this.typeAhead.resume(id, text));
  }

  /** The end of writing whose text the held keys made, without a writer. */
  private finishTyped(id: string, text: string): void {
    this.controller.content.setContent(id, text);
    this.controller.content.finishContent(id, text);
  }

  /**
   * Gives keys held for a card that a press ended before the card was made to that card, which
   * then ends its writing with them and opens no writer; answers whether there were such keys.
   */
  endTypingFor(id: string): boolean {
    if (!this.typeAhead.ended || this.typeAhead.aim !== null) return false;
    this.typeAhead.aimAt(id);
    return true;
  }

  /** Whether keys are held for this card (or one being made), its writing not yet ended. */
  holdsTypingFor(id: string): boolean {
    return this.typeAhead.holdsFor(id);
  }

  /** Draws a frame once the zoom has rested `ms`, which lays the scaled faces out again. */
  private settleAfter(ms: number): void {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(
      () => {
        this.settleTimer = null;
        this.invalidate();
      },
      Math.max(0, Math.ceil(ms)),
    );
  }

  private mount(card: Card): NearCard {
    const known = this.mounted.get(card.id);
    if (known !== undefined) return known;
    const near = new NearCard(card, this.controller, this.invalidate);
    this.container.append(near.element);
    this.mounted.set(card.id, near);
    return near;
  }

  private openPending(near: NearCard): void {
    const request = this.pendingEditor;
    this.pendingEditor = null;
    if (request === null) return;
    if (request.kind === "units") near.openEditor();
    else near.openWriter(request.placeholder, () => this.typeAhead.take(request.id));
  }

  private stackLiftLayer(index: number): void {
    if (index === this.liftIndex) return;
    this.liftIndex = index;
    this.liftLayer.style.zIndex = String(index);
  }

  /** Opens the parts editor of the card now, or as soon as its near card exists. */
  editUnits(id: string): void {
    const near = this.mounted.get(id);
    if (near !== undefined) near.openEditor();
    else this.pendingEditor = { id, kind: "units" };
    this.invalidate();
  }

  /**
   * Opens the writer of the card now, or as soon as its near card exists; keys held for the
   * writer asked for next are this one's.
   */
  editContent(id: string, placeholder?: string): void {
    this.typeAhead.aimAt(id);
    const near = this.mounted.get(id);
    if (near !== undefined) near.openWriter(placeholder, () => this.typeAhead.take(id));
    else this.pendingEditor = { id, kind: "content", placeholder };
    this.invalidate();
  }

  isWriting(id: string): boolean {
    return this.mounted.get(id)?.isWriting ?? false;
  }

  /** Ends the card's writing, as a press that took its selection would (the "Finish" button). */
  finishWriting(id: string): void {
    const near = this.mounted.get(id);
    if (near !== undefined) this.endWriting(near);
  }

  /** The card's text changed elsewhere: show it again, unless it is being written here. */
  contentChanged(id: string): void {
    const near = this.mounted.get(id);
    if (near !== undefined && !near.isWriting) near.reload();
  }

  setResizing(id: string | null): void {
    this.resizingId = id;
    this.invalidate();
  }
}
