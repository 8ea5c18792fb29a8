// Mouse, trackpad and pen input on the canvas: selecting by click, Shift-click and marquee,
// moving the selection or a group by its caption, panning, wheel zoom, drawing a new card's
// rectangle, the card menu and double clicks. One gesture runs at a time. Moves and wheel
// turns are applied once per frame (see mergedInput.ts).
import type { Card } from "../model/card";
import { formatHours } from "../model/labels";
import { minCardHours } from "../model/constants";
import type { Point, Rect } from "../model/rect";
import { rectContainsPoint } from "../model/rect";
import type { WheelAction } from "../model/settings";
import { panCamera, screenToWorld, zoomAt } from "../canvas/camera";
import type { Camera } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { fitTextToBox } from "../canvas/view/fitText";
import { isDrag, marqueeSelection, pressKind, spanRect, wheelMove } from "./gesture";
import type { NavigationModeName } from "./navigationMode";
import { MergedInput } from "./mergedInput";
import { isTypingTarget, targetTakesKey } from "./typingTarget";

/** What the ink tool answers for a press it takes. */
export interface InkGesture {
  move(point: Point): void;
  end(point: Point, committed: boolean): void;
}

export interface PointerInk {
  press(point: Point, at: { card?: Card; onGroup: boolean }): InkGesture | null;
  hover(point: Point, overCardOrCaption: boolean): "none" | "grab" | "pointer";
  doubleClick(point: Point): boolean;
}

export interface PointerHooks {
  navigationMode(): NavigationModeName;
  wheelMode(): WheelAction;
  renameGroup?(groupId: string, handle: { title: Rect; titleFontPx: number }): void;
  openCard(cardId: string): void;
  openMenu(cardId: string, point: Point): void;
  /** Makes a card of a drawn world rectangle; absent until the new-card row exists. */
  drawCard?(worldRect: Rect): void;
  /** Starts a new blank card at a world point; absent until the new-card row exists. */
  newCardAt?(worldPoint: Point): void;
  ink?: PointerInk;
}

interface StartPosition {
  id: string;
  x: number;
  y: number;
}

type Gesture =
  | { kind: "ink"; start: Point; handle: InkGesture }
  | { kind: "pan"; start: Point; startCamera: Camera }
  | { kind: "press"; start: Point; card: Card; toggled: boolean }
  | { kind: "drag"; start: Point; card: Card; startPositions: StartPosition[] }
  | { kind: "draw"; start: Point }
  | { kind: "marquee"; start: Point; base: string[] }
  | { kind: "group-press"; start: Point; groupId: string; onPencil: boolean }
  | { kind: "group"; start: Point; groupId: string; startPositions: StartPosition[] };

/** Right clicks inside these panels are theirs; they never open the canvas's card menu. */
const ownMenuClasses = [
  "reader",
  "new-card-search",
  "search",
  "now-corner",
  "switcher",
  "index-panel",
];

/** Overlays of the stage that lie over the canvas: right clicks on them never reach it. */
const overlaySelector = ".sheet, .dialog, .menu, .confirm, .card-actions, .dock, .corner";

const gestureClasses = ["is-panning", "is-dragging", "is-grabbing"];

/** A drawn rectangle narrower or lower than this is a slip of the pointer, not a new card. */
const minDrawnSidePx = 4;

function pointIn(element: Element, event: { clientX: number; clientY: number }): Point {
  const box = element.getBoundingClientRect();
  return { x: event.clientX - box.left, y: event.clientY - box.top };
}

function insideAny(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && target.closest(selector) !== null;
}

/**
 * Whether a leave took the pointer off the canvas. WebKitGTK reports a leave at every click
 * while the pointer stays put; such a leave lies inside the canvas, over the canvas itself or
 * a close-up card, while a real one lies outside it or over a panel covering it.
 */
export function leftCanvas(
  canvas: Element,
  cardLayer: Element,
  event: { clientX: number; clientY: number },
): boolean {
  const box = canvas.getBoundingClientRect();
  const { clientX: x, clientY: y } = event;
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return true;
  const under = canvas.ownerDocument.elementFromPoint(x, y);
  return under === null || (under !== canvas && !cardLayer.contains(under));
}

/** Whether the wheel belongs to a field that scrolls its own text. */
function scrollsItself(target: EventTarget | null): boolean {
  return insideAny(target, "textarea, .md-field");
}

export class PointerInput {
  gesture: Gesture | null = null;
  panReady = false;
  readonly marquee: HTMLDivElement;
  private readonly marqueeLabel: HTMLSpanElement;

  constructor(
    private readonly surface: HTMLElement,
    private readonly controller: CanvasController,
    private readonly hooks: PointerHooks,
  ) {
    this.marquee = document.createElement("div");
    this.marquee.className = "marquee";
    this.marquee.hidden = true;
    this.marqueeLabel = document.createElement("span");
    this.marqueeLabel.className = "marquee-label";
    this.marquee.append(this.marqueeLabel);
    surface.parentElement?.append(this.marquee);
  }

  private point(event: { clientX: number; clientY: number }): Point {
    return pointIn(this.surface, event);
  }

  private world(point: Point): Point {
    return screenToWorld(this.controller.camera, this.controller.viewport, point);
  }

  press(event: PointerEvent): void {
    // A click is where the pointer is: a paste right after it lands there, moved or not.
    this.controller.motion.notePointer(this.point(event));
    if (event.button !== 0 && event.button !== 1) return;
    if (event.button === 1) event.preventDefault();
    this.surface.setPointerCapture?.(event.pointerId);
    const start = this.point(event);
    const panOnly = event.button === 1 || this.panReady;
    const groupId = panOnly ? undefined : this.controller.view.groupHandleAt(start);
    const card =
      panOnly || groupId !== undefined ? undefined : this.controller.view.cardAtScreen(start);
    if (!panOnly && event.button === 0 && this.hooks.ink) {
      const handle = this.hooks.ink.press(start, { card, onGroup: groupId !== undefined });
      if (handle) {
        this.gesture = { kind: "ink", start, handle };
        this.controller.steps.beginGesture();
        return;
      }
    }
    // A press on the empty canvas may make a card once it ends (a drawn one, or a double
    // click's), whose writer takes the keys typed after the release.
    if (!panOnly && card === undefined && groupId === undefined) {
      this.controller.content.holdKeysBack();
    }
    if (card && event.shiftKey) this.controller.view.toggleSelect(card.id);
    const kind = pressKind({
      panOnly,
      onCaption: groupId !== undefined,
      onCard: card !== undefined,
      drawMode: this.hooks.navigationMode() === "draw",
      shift: event.shiftKey,
      command: event.ctrlKey || event.metaKey,
    });
    this.gesture = this.startGesture(kind, start, card, groupId, event.shiftKey);
    this.controller.steps.beginGesture();
    this.surface.classList.toggle("is-panning", kind === "pan");
  }

  private startGesture(
    kind: ReturnType<typeof pressKind>,
    start: Point,
    card: Card | undefined,
    groupId: string | undefined,
    shift: boolean,
  ): Gesture {
    switch (kind) {
      case "group-press": {
        const pencil = this.controller.view.groupHandle(groupId!)?.pencil;
        const onPencil = pencil !== undefined && rectContainsPoint(pencil, start);
        return { kind, start, groupId: groupId!, onPencil };
      }
      case "press":
        return { kind, start, card: card!, toggled: shift };
      case "draw":
        return { kind, start };
      case "marquee":
        return { kind, start, base: shift ? [...this.controller.selectedIds] : [] };
      case "pan":
        return { kind, start, startCamera: { ...this.controller.camera } };
    }
  }

  move(event: PointerEvent): void {
    const point = this.point(event);
    this.controller.motion.notePointer(point);
    const gesture = this.gesture;
    if (gesture === null) {
      this.hover(point);
      return;
    }
    const dx = point.x - gesture.start.x;
    const dy = point.y - gesture.start.y;
    switch (gesture.kind) {
      case "ink":
        gesture.handle.move(point);
        break;
      case "pan":
        this.controller.motion.setCamera(panCamera(gesture.startCamera, dx, dy));
        break;
      case "press":
        if (isDrag(gesture.start, point)) this.startDrag(gesture, dx, dy);
        break;
      case "drag":
      case "group":
        this.moveCards(gesture.startPositions, dx, dy);
        break;
      case "draw":
        this.showDraw(spanRect(gesture.start, point));
        break;
      case "marquee":
        this.showMarquee(gesture, point);
        break;
      case "group-press":
        if (isDrag(gesture.start, point)) this.startGroupDrag(gesture, dx, dy);
        break;
    }
  }

  /** Whether the next move decides what the gesture is, rather than only continuing it. */
  settlesOnMove(): boolean {
    const kind = this.gesture?.kind;
    return kind === "press" || kind === "group-press" || kind === "ink";
  }

  private hover(point: Point): void {
    const groupId = this.controller.view.groupHandleAt(point) ?? null;
    const card = groupId === null ? this.controller.view.cardAtScreen(point) : undefined;
    this.controller.view.setHoverGroup(groupId);
    this.controller.view.setHover(card?.id ?? null);
    const inkAnswer = this.hooks.ink?.hover(point, groupId !== null || card !== undefined);
    const pencil = groupId === null ? undefined : this.controller.view.groupHandle(groupId)?.pencil;
    const onPencil = pencil !== undefined && rectContainsPoint(pencil, point);
    this.surface.classList.toggle(
      "is-handle",
      (groupId !== null && !onPencil) || inkAnswer === "grab",
    );
    this.surface.classList.toggle("is-rename", onPencil || inkAnswer === "pointer");
  }

  /** The cards' origins, brought to the front in their present drawing order. */
  private lift(ids: readonly string[]): StartPosition[] {
    // One pass over the drawing order, not a search of it per comparison: a select-all drag
    // lifts every card of a large canvas.
    const lifted = new Set(ids);
    const sorted = this.controller.scene.order.filter((id) => lifted.has(id));
    for (const id of sorted) this.controller.model.bringToFront(id);
    const positions: StartPosition[] = [];
    for (const id of sorted) {
      const card = this.controller.scene.cards.get(id);
      if (card) positions.push({ id, x: card.rect.x, y: card.rect.y });
    }
    this.controller.groups.beginMove(positions.map((position) => position.id));
    return positions;
  }

  /**
   * Starts moving the cards, already to where the pointer is: with moves merged per frame,
   * the move that starts a drag may be the last one before the release.
   */
  private startDrag(gesture: Extract<Gesture, { kind: "press" }>, dx: number, dy: number): void {
    const { card } = gesture;
    if (!this.controller.selectedIds.has(card.id)) this.controller.view.select(card.id);
    const startPositions = this.lift([...this.controller.selectedIds]);
    this.gesture = { kind: "drag", start: gesture.start, card, startPositions };
    this.surface.classList.add("is-dragging");
    this.moveCards(startPositions, dx, dy);
  }

  private startGroupDrag(
    gesture: Extract<Gesture, { kind: "group-press" }>,
    dx: number,
    dy: number,
  ): void {
    const group = this.controller.scene.groups.get(gesture.groupId);
    if (group === undefined) {
      this.gesture = null;
      return;
    }
    const startPositions = this.lift(group.cardIds);
    this.controller.view.setDraggingGroup(group.id);
    this.controller.view.setSelection([]);
    this.gesture = { kind: "group", start: gesture.start, groupId: group.id, startPositions };
    this.surface.classList.add("is-grabbing");
    this.moveCards(startPositions, dx, dy);
  }

  private moveCards(positions: readonly StartPosition[], dx: number, dy: number): void {
    const zoom = this.controller.camera.zoom;
    this.controller.model.setCardPositions(
      positions.map(({ id, x, y }) => ({ id, x: x + dx / zoom, y: y + dy / zoom })),
    );
  }

  private placeMarquee(rect: Rect): void {
    const style = this.marquee.style;
    style.left = `${rect.x}px`;
    style.top = `${rect.y}px`;
    style.width = `${rect.w}px`;
    style.height = `${rect.h}px`;
    this.marquee.hidden = false;
  }

  private showDraw(rect: Rect): void {
    this.placeMarquee(rect);
    this.marquee.classList.add("is-draw");
    const zoom = this.controller.camera.zoom;
    const hours = Math.max(minCardHours, (rect.w / zoom) * (rect.h / zoom));
    fitTextToBox(this.marqueeLabel, formatHours(hours), rect.w, rect.h);
  }

  private showMarquee(gesture: Extract<Gesture, { kind: "marquee" }>, point: Point): void {
    const rect = spanRect(gesture.start, point);
    this.placeMarquee(rect);
    const world = spanRect(this.world(gesture.start), this.world(point));
    const hits = this.controller.view.cardsIn(world).map((card) => card.id);
    const { ids, primary } = marqueeSelection(gesture.base, hits);
    this.controller.view.setSelection(ids, primary ?? undefined);
  }

  private hideMarquee(): void {
    this.marquee.hidden = true;
    this.marquee.classList.remove("is-draw");
    this.marqueeLabel.textContent = "";
  }

  release(event: PointerEvent, up: boolean): void {
    const point = this.point(event);
    if (up) this.controller.motion.notePointer(point);
    const gesture = this.gesture;
    if (gesture === null) return;
    switch (gesture.kind) {
      case "ink":
        gesture.handle.end(point, up);
        break;
      case "press":
        if (!gesture.toggled) this.controller.view.select(gesture.card.id);
        break;
      case "marquee":
        this.hideMarquee();
        break;
      case "draw":
        this.hideMarquee();
        if (up) this.finishDraw(spanRect(gesture.start, point));
        break;
      case "group":
        this.controller.view.setDraggingGroup(null);
        break;
      case "group-press":
        if (up) this.clickCaption(gesture);
        break;
      case "pan":
        if (up && !isDrag(gesture.start, point) && !this.controller.view.cardAtScreen(point)) {
          this.controller.view.setSelection([]);
        }
        break;
      case "drag":
        break;
    }
    this.gesture = null;
    this.controller.steps.endGesture();
    this.surface.classList.remove(...gestureClasses);
  }

  private finishDraw(rect: Rect): void {
    if (rect.w < minDrawnSidePx || rect.h < minDrawnSidePx || !this.hooks.drawCard) return;
    const a = this.world({ x: rect.x, y: rect.y });
    const b = this.world({ x: rect.x + rect.w, y: rect.y + rect.h });
    this.hooks.drawCard(spanRect(a, b));
  }

  private clickCaption(gesture: Extract<Gesture, { kind: "group-press" }>): void {
    const group = this.controller.scene.groups.get(gesture.groupId);
    if (group === undefined) return;
    const handle = this.controller.view.groupHandle(group.id);
    if (gesture.onPencil) {
      if (handle && this.hooks.renameGroup) this.hooks.renameGroup(group.id, handle);
      return;
    }
    const ids = group.cardIds.filter((id) => this.controller.scene.cards.has(id));
    this.controller.view.setSelection(ids);
  }

  doubleClick(event: MouseEvent): void {
    const point = this.point(event);
    const groupId = this.controller.view.groupHandleAt(point);
    if (groupId !== undefined) {
      const handle = this.controller.view.groupHandle(groupId);
      if (handle && this.hooks.renameGroup) this.hooks.renameGroup(groupId, handle);
      return;
    }
    const card = this.controller.view.cardAtScreen(point);
    if (card) {
      this.hooks.openCard(card.id);
      return;
    }
    if (this.hooks.ink?.doubleClick(point)) return;
    if (this.hooks.navigationMode() !== "draw") this.hooks.newCardAt?.(this.world(point));
  }

  contextMenu(event: MouseEvent): void {
    if (isTypingTarget(event)) return;
    if (insideAny(event.target, ownMenuClasses.map((name) => "." + name).join(", "))) return;
    event.preventDefault();
    if (insideAny(event.target, overlaySelector)) return;
    const card = this.controller.view.cardAtScreen(this.point(event));
    if (card === undefined) return;
    if (!this.controller.selectedIds.has(card.id)) this.controller.view.select(card.id);
    this.hooks.openMenu(card.id, { x: event.clientX, y: event.clientY });
  }

  /** Whether the wheel turn is the canvas's; the ones it takes must be claimed at once. */
  takesWheel(event: WheelEvent): boolean {
    return !scrollsItself(event.target);
  }

  /** Applies the wheel turns that came since the last frame, as one change of the camera. */
  wheel(events: readonly WheelEvent[]): void {
    const viewport = this.controller.viewport;
    let camera = this.controller.camera;
    for (const event of events) {
      const move = wheelMove(event, this.hooks.wheelMode());
      camera =
        move.kind === "zoom"
          ? zoomAt(camera, viewport, this.point(event), move.factor)
          : panCamera(camera, -move.dx, -move.dy);
    }
    this.controller.motion.setCamera(camera);
  }

  setPanReady(on: boolean): void {
    this.panReady = on;
    this.surface.classList.toggle("is-pan-ready", on);
  }

  leave(): void {
    this.controller.motion.notePointer(null);
    if (this.gesture === null) this.controller.view.setHover(null);
  }
}

/** Binds pointer and wheel input to the canvas for the page's life. */
export function canvasPointerInput(
  canvasElement: HTMLElement,
  cardLayerElement: HTMLElement,
  controller: CanvasController,
  hooks: PointerHooks,
): PointerInput {
  const input = new PointerInput(canvasElement, controller, hooks);
  const merged = new MergedInput<PointerEvent, WheelEvent>(controller.view.loop, {
    move: (event) => input.move(event),
    wheel: (events) => input.wheel(events),
  });
  /** Events that act where the pointer is now: the moves held for the frame come first. */
  const afterHeld =
    <E extends Event>(handle: (event: E) => void) =>
    (event: E) => {
      merged.flush();
      handle(event);
    };
  canvasElement.addEventListener(
    "pointerdown",
    afterHeld((event: PointerEvent) => input.press(event)),
  );
  canvasElement.addEventListener("pointermove", (event) => {
    if (!input.settlesOnMove()) return merged.queueMove(event);
    // A move that may start a drag is applied at once: the page must take the gesture
    // before the web view starts one of its own (a text drag, a selection).
    merged.flush();
    input.move(event);
  });
  canvasElement.addEventListener(
    "pointerup",
    afterHeld((event: PointerEvent) => input.release(event, true)),
  );
  canvasElement.addEventListener(
    "pointercancel",
    afterHeld((event: PointerEvent) => input.release(event, false)),
  );
  canvasElement.addEventListener(
    "pointerleave",
    afterHeld((event: PointerEvent) => {
      if (leftCanvas(canvasElement, cardLayerElement, event)) input.leave();
    }),
  );
  canvasElement.addEventListener(
    "dblclick",
    afterHeld((event: MouseEvent) => input.doubleClick(event)),
  );
  canvasElement.parentElement?.addEventListener(
    "contextmenu",
    afterHeld((event: MouseEvent) => input.contextMenu(event)),
  );
  const onWheel = (event: WheelEvent) => {
    if (!input.takesWheel(event)) return;
    event.preventDefault();
    merged.queueWheel(event);
  };
  canvasElement.addEventListener("wheel", onWheel, { passive: false });
  cardLayerElement.addEventListener("wheel", onWheel, { passive: false });
  window.addEventListener("keydown", (event) => {
    if (event.code !== "Space" || targetTakesKey(event)) return;
    event.preventDefault();
    input.setPanReady(true);
  });
  window.addEventListener("keyup", (event) => {
    if (event.code === "Space") input.setPanReady(false);
  });
  window.addEventListener("blur", () => input.setPanReady(false));
  return input;
}
