// The ink tool: placing, selecting, writing, moving, resizing, recolouring and deleting
// labels, drawing and re-attaching arrows, and copying and pasting both. Drawing the ink is
// the renderer's; this decides what input does and keeps the view state the renderer reads.
import type { Card } from "../model/card";
import { detachArrow } from "../model/arrows";
import { arrowWidthStep, minArrowWidthPx, minLabelScale } from "../model/constants";
import { newId } from "../model/ids";
import {
  cleanLabelText,
  copyArrowAt,
  copyLabelAt,
  defaultInkColour,
  moveArrowPoints,
  putArrow,
  putLabel,
  removeArrow,
  removeLabel,
  reverseArrow,
  type ArrowEnd,
  type Ink,
  type InkArrow,
  type InkColour,
  type InkLabel,
} from "../model/ink";
import type { Point } from "../model/rect";
import { rectContainsPoint } from "../model/rect";
import { carriesArrowDots } from "../canvas/arrowDots";
import { screenToWorld, worldRectToScreen } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { labelScreenRect } from "../canvas/render/ink";
import { inkClipboardText, parseInkClipboard } from "./inkClipboard";
import {
  arrowAt,
  arrowLongEnough,
  arrowScreenEnds,
  cardLookup,
  drawnArrowWidth,
  labelAt,
  stubAt,
} from "./inkGeometry";
import {
  arrowRowGapPx,
  buildInkElements,
  dotPoints,
  labelFramePx,
  labelRowGapPx,
  placeAt,
  placeBox,
  placeRow,
  rowContent,
  type InkElements,
} from "./inkOverlay";
import { LabelField, type LabelEdit } from "./labelField";

export type InkToolName = "label" | "arrow";
export type InkSelection = { kind: "label" | "arrow"; id: string } | null;

/** What the pointer input gets back for a press the ink tool takes. */
export interface InkGesture {
  move(point: Point): void;
  end(point: Point, committed: boolean): void;
}

/** A new label is this tall on screen (px), its top this share of its size above the click. */
const newLabelPx = 36;
const newLabelRise = 0.7;
/** A new arrow's stroke on screen (px). */
const newArrowPx = 2.5;
/** A press becomes a drag after this much travel (px). */
const dragThresholdPx = 4;
/** Dots show while the pointer is this near a card (px). */
const dotReachPx = 24;

function article(kind: "label" | "arrow"): string {
  return kind === "label" ? "a label" : "an arrow";
}

export class InkTool {
  private currentTool: InkToolName | null = null;
  private readonly toolListeners: ((tool: InkToolName | null) => void)[] = [];
  selected: InkSelection = null;
  colour: InkColour = defaultInkColour;
  private drawing = false;
  private dotsCardId: string | null = null;
  private heldCardId: string | null = null;
  private raisedKey = "";
  private rowKey = "";
  private readonly elements: InkElements;
  private readonly field: LabelField;
  private readonly measure: CanvasRenderingContext2D;

  constructor(
    private readonly stage: HTMLElement,
    private readonly controller: CanvasController,
  ) {
    const measure = document.createElement("canvas").getContext("2d");
    if (measure === null) throw new Error("Canvas2D is not available");
    this.measure = measure;
    this.elements = buildInkElements(stage);
    this.field = new LabelField(
      stage,
      measure,
      () => controller,
      () => controller.view.invalidate(),
      (edit, text) => this.finishWriting(edit, text),
    );
    this.bindHandles();
    stage.addEventListener("pointermove", (event) => this.trackDots(event));
    stage.addEventListener("pointerleave", () => this.hideDots());
    controller.onFrame(() => this.frame());
  }

  // Tools ---------------------------------------------------------------------------------

  get tool(): InkToolName | null {
    return this.currentTool;
  }

  setTool(tool: InkToolName | null): void {
    if (tool === this.currentTool) return;
    this.currentTool = tool;
    if (tool !== null) {
      this.selected = null;
      this.controller.view.setSelection([]);
      this.hideDots();
    }
    for (const listener of this.toolListeners) listener(tool);
    this.controller.view.invalidate();
  }

  onToolChange(listener: (tool: InkToolName | null) => void): void {
    this.toolListeners.push(listener);
  }

  /** Keys without modifiers that are not aimed at a text field; answers whether it used one. */
  handleKey(event: KeyboardEvent): boolean {
    switch (event.key) {
      case "t":
        this.setTool(this.currentTool === "label" ? null : "label");
        return true;
      case "a":
        this.setTool(this.currentTool === "arrow" ? null : "arrow");
        return true;
      case "Escape":
        if (this.currentTool !== null) this.setTool(null);
        else if (this.selected !== null) this.select(null);
        else return false;
        return true;
      case "Delete":
      case "Backspace":
        if (this.selected === null) return false;
        this.deleteSelected();
        return true;
      case "Enter": {
        const label = this.selectedLabel();
        if (label === undefined) return false;
        this.field.open(label, false);
        this.showEditing(label.id);
        return true;
      }
      default:
        return false;
    }
  }

  // Selection -----------------------------------------------------------------------------

  private select(selection: InkSelection): void {
    this.selected = selection;
    if (selection !== null) this.controller.view.setSelection([]);
    this.controller.view.invalidate();
  }

  private selectedLabel(): InkLabel | undefined {
    const s = this.selected;
    return s?.kind === "label" ? this.controller.ink.labels.find((l) => l.id === s.id) : undefined;
  }

  private selectedArrow(): InkArrow | undefined {
    const s = this.selected;
    return s?.kind === "arrow" ? this.controller.ink.arrows.find((a) => a.id === s.id) : undefined;
  }

  private setInk(ink: Ink, label: string, key?: string): void {
    this.controller.model.setInk(ink, label, key);
  }

  private deleteSelected(): void {
    const s = this.selected;
    if (s === null) return;
    this.selected = null;
    const ink = this.controller.ink;
    const next = s.kind === "label" ? removeLabel(ink, s.id) : removeArrow(ink, s.id);
    this.setInk(next, `deleting ${article(s.kind)}`);
  }

  // Pointer -------------------------------------------------------------------------------

  press(point: Point, at: { card?: Card; onGroup: boolean }): InkGesture | null {
    if (this.currentTool === "label") {
      // Keys typed at once after the click are the label's, also those that reach the page
      // before the release does.
      this.controller.content.holdKeysBack();
      return {
        move: () => undefined,
        end: (p, committed) => {
          this.setTool(null);
          if (committed) this.startLabel(p);
        },
      };
    }
    if (this.currentTool === "arrow") {
      const fixed: ArrowEnd = at.card
        ? { kind: "card", cardId: at.card.id }
        : { kind: "point", ...this.world(point) };
      const gesture = this.drawArrow(fixed);
      gesture.move(point);
      return gesture;
    }
    return this.pressWithoutTool(point, at.card !== undefined || at.onGroup);
  }

  private pressWithoutTool(point: Point, overCardOrCaption: boolean): InkGesture | null {
    const marks = this.controller.inkMarks;
    const stub = stubAt(marks, point);
    if (overCardOrCaption && !stub?.raised) {
      this.select(null);
      return null;
    }
    if (stub) {
      return {
        move: () => undefined,
        end: (_p, committed) => {
          if (!committed) return;
          this.controller.view.select(stub.cardId);
          this.controller.motion.fitCard(stub.cardId);
        },
      };
    }
    const label = labelAt(marks, point);
    if (label) {
      this.select({ kind: "label", id: label.id });
      return this.dragItem(point);
    }
    const arrow = arrowAt(this.controller.ink, this.rectOf(), point, this.controller);
    if (arrow) {
      this.select({ kind: "arrow", id: arrow.id });
      return this.dragItem(point);
    }
    this.select(null);
    return null;
  }

  hover(point: Point, overCardOrCaption: boolean): "none" | "grab" | "pointer" {
    if (this.currentTool !== null) return "none";
    const marks = this.controller.inkMarks;
    const stub = stubAt(marks, point);
    if (stub && (stub.raised || !overCardOrCaption)) return "pointer";
    if (overCardOrCaption) return "none";
    if (labelAt(marks, point)) return "grab";
    return arrowAt(this.controller.ink, this.rectOf(), point, this.controller) ? "grab" : "none";
  }

  doubleClick(point: Point): boolean {
    const marks = this.controller.inkMarks;
    const mark = labelAt(marks, point);
    const label = mark && this.controller.ink.labels.find((l) => l.id === mark.id);
    if (label) {
      this.select({ kind: "label", id: label.id });
      this.field.open(label, false);
      this.showEditing(label.id);
      return true;
    }
    if (stubAt(marks, point)) return true;
    return arrowAt(this.controller.ink, this.rectOf(), point, this.controller) !== undefined;
  }

  private world(point: Point): Point {
    return screenToWorld(this.controller.camera, this.controller.viewport, point);
  }

  private rectOf() {
    return cardLookup(this.controller.scene);
  }

  /** Dragging the selected label or arrow: one undo step for the whole drag. */
  private dragItem(start: Point): InkGesture {
    const s = this.selected!;
    const label = this.selectedLabel();
    const arrow = this.selectedArrow();
    let moving = false;
    return {
      move: (point) => {
        const dx = point.x - start.x;
        const dy = point.y - start.y;
        if (!moving && Math.hypot(dx, dy) < dragThresholdPx) return;
        moving = true;
        const zoom = this.controller.camera.zoom;
        const ink = this.controller.ink;
        const key = `ink-move:${s.id}`;
        if (label) {
          const moved = { ...label, x: label.x + dx / zoom, y: label.y + dy / zoom };
          this.setInk(putLabel(ink, moved), "moving a label", key);
        } else if (arrow) {
          this.setInk(
            putArrow(ink, moveArrowPoints(arrow, dx / zoom, dy / zoom)),
            "moving an arrow",
            key,
          );
        }
      },
      // Whoever ran the gesture closes the undo step.
      end: () => undefined,
    };
  }

  // Drawing arrows ------------------------------------------------------------------------

  /** Draws a new arrow from a fixed end, or moves one end of an existing arrow. */
  private drawArrow(
    fixed: ArrowEnd,
    existing?: { arrow: InkArrow; moving: "from" | "to" },
  ): InkGesture {
    const moving = existing?.moving ?? "to";
    let draft: InkArrow = existing?.arrow ?? {
      id: newId(),
      from: fixed,
      to: fixed,
      widthWorld: newArrowPx / this.controller.camera.zoom,
      colour: this.colour,
    };
    this.selected = null;
    this.drawing = true;
    this.elements.layer.classList.add("is-drawing");
    const fixedCard = fixed.kind === "card" ? fixed.cardId : undefined;
    return {
      move: (point) => {
        const card = this.controller.view.cardAtScreen(point);
        const end: ArrowEnd =
          card && card.id !== fixedCard
            ? { kind: "card", cardId: card.id }
            : { kind: "point", ...this.world(point) };
        draft = { ...draft, [moving]: end };
        const targetCardId = end.kind === "card" ? end.cardId : undefined;
        this.controller.view.setInkView({ ...this.controller.inkView, draft, targetCardId });
      },
      end: (_point, committed) => {
        this.drawing = false;
        this.elements.layer.classList.remove("is-drawing");
        const { draft: _d, targetCardId: _t, ...rest } = this.controller.inkView;
        this.controller.view.setInkView(rest);
        if (this.currentTool === "arrow") this.setTool(null);
        if (existing) this.selected = { kind: "arrow", id: existing.arrow.id };
        const zoom = this.controller.camera.zoom;
        if (committed && arrowLongEnough(draft, this.rectOf(), zoom)) {
          const label = existing ? "moving an arrow" : "drawing an arrow";
          this.setInk(putArrow(this.controller.ink, draft), label);
          this.selected = { kind: "arrow", id: draft.id };
        }
        this.controller.view.invalidate();
      },
    };
  }

  // Writing labels ------------------------------------------------------------------------

  private startLabel(point: Point): void {
    const at = this.world(point);
    const size = newLabelPx / this.controller.camera.zoom;
    const label: InkLabel = {
      id: newId(),
      text: "",
      x: at.x,
      y: at.y - newLabelRise * size,
      sizeWorld: size,
      colour: this.colour,
    };
    this.field.open(label, true);
    this.showEditing(label.id);
    this.controller.content.letKeysGo();
  }

  /**
   * Ends the writing of a label as Enter or Escape does, keeping what was typed: for a leave of
   * the canvas or the application, before what is pending is written.
   */
  endWriting(): void {
    this.field.finish();
  }

  private showEditing(id: string | undefined): void {
    const { editingLabelId: _e, ...rest } = this.controller.inkView;
    this.controller.view.setInkView(id === undefined ? rest : { ...rest, editingLabelId: id });
  }

  private finishWriting(edit: LabelEdit, typed: string): void {
    this.showEditing(undefined);
    const text = cleanLabelText(typed);
    const ink = this.controller.ink;
    const stored = ink.labels.find((l) => l.id === edit.label.id);
    if (text === "") {
      if (!edit.isNew && stored) this.setInk(removeLabel(ink, stored.id), "deleting a label");
      this.select(null);
      return;
    }
    if (edit.isNew) this.setInk(putLabel(ink, { ...edit.label, text }), "writing a label");
    else if (stored && stored.text !== text) {
      this.setInk(putLabel(ink, { ...stored, text }), "editing a label");
    }
    this.select({ kind: "label", id: edit.label.id });
  }

  // Clipboard -----------------------------------------------------------------------------

  copyText(): string | undefined {
    const label = this.selectedLabel();
    if (label) return inkClipboardText({ kind: "label", label });
    const arrow = this.selectedArrow();
    const free = arrow && detachArrow(arrow, this.rectOf());
    return free ? inkClipboardText({ kind: "arrow", arrow: free }) : undefined;
  }

  pasteText(text: string): boolean {
    const item = parseInkClipboard(text);
    if (item === undefined) return false;
    const at = this.controller.placementPoint;
    const ink = this.controller.ink;
    if (item.kind === "label") {
      const label = copyLabelAt(item.label, at, newId());
      this.setInk(putLabel(ink, label), "pasting a label");
      this.select({ kind: "label", id: label.id });
    } else {
      const arrow = copyArrowAt(item.arrow, at, newId());
      this.setInk(putArrow(ink, arrow), "pasting an arrow");
      this.select({ kind: "arrow", id: arrow.id });
    }
    return true;
  }

  // Toolbar and handles -------------------------------------------------------------------

  private recolour(colour: InkColour): void {
    this.colour = colour;
    const ink = this.controller.ink;
    const label = this.selectedLabel();
    const arrow = this.selectedArrow();
    if (label && label.colour !== colour) {
      this.setInk(putLabel(ink, { ...label, colour }), "changing the color of a label");
    } else if (arrow && arrow.colour !== colour) {
      this.setInk(putArrow(ink, { ...arrow, colour }), "changing the color of an arrow");
    }
  }

  private thicken(factor: number): void {
    const arrow = this.selectedArrow();
    if (!arrow) return;
    const zoom = this.controller.camera.zoom;
    const width = Math.max(minArrowWidthPx / zoom, drawnArrowWidth(arrow, this.rectOf()) * factor);
    if (width === arrow.widthWorld) return;
    const next = putArrow(this.controller.ink, { ...arrow, widthWorld: width });
    this.setInk(next, "changing the thickness of an arrow");
  }

  private reverse(): void {
    const arrow = this.selectedArrow();
    if (arrow)
      this.setInk(putArrow(this.controller.ink, reverseArrow(arrow)), "reversing an arrow");
  }

  private bindHandles(): void {
    const { dots, ends, grip } = this.elements;
    for (const dot of dots.values()) {
      this.captureDrag(dot, () => {
        const cardId = this.dotsCardId;
        if (cardId === null) return null;
        return this.drawArrow({ kind: "card", cardId });
      });
    }
    for (const moving of ["from", "to"] as const) {
      this.captureDrag(ends[moving], () => {
        const arrow = this.selectedArrow();
        if (!arrow) return null;
        const fixed = moving === "from" ? arrow.to : arrow.from;
        return this.drawArrow(fixed, { arrow, moving });
      });
    }
    this.captureDrag(grip, (start) => this.resizeLabel(start));
  }

  /** A handle that captures the pointer for its drag; its press never reaches the page. */
  private captureDrag(handle: HTMLElement, begin: (start: Point) => InkGesture | null): void {
    handle.addEventListener("pointerdown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      const gesture = begin(this.screenPoint(event));
      if (gesture === null) return;
      handle.setPointerCapture(event.pointerId);
      const move = (e: PointerEvent) => gesture.move(this.screenPoint(e));
      const finish = (e: PointerEvent, committed: boolean) => {
        handle.removeEventListener("pointermove", move);
        handle.removeEventListener("pointerup", up);
        handle.removeEventListener("pointercancel", cancel);
        gesture.end(this.screenPoint(e), committed);
        this.controller.steps.endGesture();
      };
      const up = (e: PointerEvent) => finish(e, true);
      const cancel = (e: PointerEvent) => finish(e, false);
      handle.addEventListener("pointermove", move);
      handle.addEventListener("pointerup", up);
      handle.addEventListener("pointercancel", cancel);
    });
  }

  private resizeLabel(start: Point): InkGesture | null {
    const label = this.selectedLabel();
    if (!label) return null;
    const { camera, viewport } = this.controller;
    const width = labelScreenRect(this.measure, label, camera, viewport).w || 1;
    return {
      move: (point) => {
        const scale = Math.max(minLabelScale, (width + point.x - start.x) / width);
        const resized = { ...label, sizeWorld: label.sizeWorld * scale };
        this.setInk(
          putLabel(this.controller.ink, resized),
          "resizing a label",
          `ink-size:${label.id}`,
        );
      },
      end: () => undefined,
    };
  }

  private screenPoint(event: PointerEvent): Point {
    const surface = this.controller.view.canvasElement ?? this.stage;
    const box = surface.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  }

  // Dots ----------------------------------------------------------------------------------

  private trackDots(event: PointerEvent): void {
    const target = event.target as Node | null;
    const over =
      target !== null &&
      [
        this.controller.view.canvasElement,
        this.controller.view.cardLayerElement,
        this.elements.layer,
      ].some((layer) => layer?.contains(target));
    if (!over || event.buttons !== 0 || this.currentTool !== null || this.field.edit !== null) {
      this.heldCardId = null;
      if (!this.drawing) this.hideDots();
      return;
    }
    if (this.drawing) return;
    const point = this.screenPoint(event);
    const stub = stubAt(this.controller.inkMarks, point);
    this.heldCardId = stub?.raised ? stub.atCardId : null;
    this.dotsCardId = this.dotsCardAt(point);
    this.placeDots();
  }

  private dotsCardAt(point: Point): string | null {
    const { camera, viewport, visible } = this.controller;
    for (let i = visible.length - 1; i >= 0; i--) {
      const card = visible[i];
      const r = worldRectToScreen(camera, viewport, card.rect);
      if (!carriesArrowDots(r)) continue;
      const reach = {
        x: r.x - dotReachPx,
        y: r.y - dotReachPx,
        w: r.w + 2 * dotReachPx,
        h: r.h + 2 * dotReachPx,
      };
      if (!rectContainsPoint(reach, point)) continue;
      return this.controller.content.isWriting(card.id) ? null : card.id;
    }
    return null;
  }

  private hideDots(): void {
    this.dotsCardId = null;
    for (const dot of this.elements.dots.values()) dot.hidden = true;
  }

  private placeDots(): void {
    const card =
      this.dotsCardId === null ? undefined : this.controller.scene.cards.get(this.dotsCardId);
    if (card === undefined) {
      this.hideDots();
      return;
    }
    const rect = worldRectToScreen(this.controller.camera, this.controller.viewport, card.rect);
    const points = dotPoints(rect);
    const selected = this.controller.selectedIds.has(card.id);
    for (const [side, dot] of this.elements.dots) {
      if (side === "top" && selected) dot.hidden = true;
      else placeAt(dot, points[side]);
    }
  }

  // Every frame ---------------------------------------------------------------------------

  private frame(): void {
    const s = this.selected;
    if (
      s !== null &&
      (this.controller.selectedIds.size > 0 || (!this.selectedLabel() && !this.selectedArrow()))
    ) {
      this.selected = null;
    }
    this.raiseCards();
    if (this.dotsCardId !== null && !this.drawing) this.placeDots();
    if (this.field.edit !== null) this.field.place();
    this.placeSelection();
  }

  private raiseCards(): void {
    const ids: string[] = [];
    const add = (id: string | null | undefined) => {
      if (id && !ids.includes(id)) ids.push(id);
    };
    add(this.dotsCardId);
    add(this.heldCardId);
    const arrow = this.selectedArrow();
    if (arrow?.from.kind === "card") add(arrow.from.cardId);
    if (arrow?.to.kind === "card") add(arrow.to.cardId);
    const key = ids.join("\u0000");
    if (key === this.raisedKey) return;
    this.raisedKey = key;
    this.controller.view.setInkView({ ...this.controller.inkView, raisedCardIds: new Set(ids) });
  }

  private placeSelection(): void {
    const { box, grip, ends, row } = this.elements;
    const label = this.selectedLabel();
    const arrow = this.selectedArrow();
    box.hidden = grip.hidden = ends.from.hidden = ends.to.hidden = true;
    const { camera, viewport } = this.controller;
    let anchor: Point | undefined;
    if (!this.drawing && label && this.field.edit === null) {
      const r = labelScreenRect(this.measure, label, camera, viewport);
      const frame = {
        x: r.x - labelFramePx,
        y: r.y - labelFramePx,
        w: r.w + 2 * labelFramePx,
        h: r.h + 2 * labelFramePx,
      };
      placeBox(box, frame);
      placeAt(grip, { x: frame.x + frame.w, y: frame.y + frame.h });
      anchor = { x: r.x + r.w / 2, y: r.y - labelRowGapPx };
    } else if (!this.drawing && arrow) {
      const drawn = arrowScreenEnds(arrow, this.rectOf(), this.controller);
      if (drawn) {
        placeAt(ends.from, drawn.from);
        placeAt(ends.to, drawn.to);
        anchor = drawn.long
          ? { x: drawn.from.x, y: drawn.from.y - arrowRowGapPx }
          : {
              x: (drawn.from.x + drawn.to.x) / 2,
              y: Math.min(drawn.from.y, drawn.to.y) - arrowRowGapPx,
            };
      }
    }
    const item = label ?? arrow;
    if (anchor === undefined || item === undefined) {
      row.hidden = true;
      this.rowKey = "";
      return;
    }
    const kind = label ? "label" : "arrow";
    const key = `${kind}:${item.id}:${item.colour}`;
    if (key !== this.rowKey) {
      this.rowKey = key;
      row.replaceChildren(
        ...rowContent({
          kind,
          colour: item.colour,
          recolour: (colour) => this.recolour(colour),
          thinner: () => this.thicken(1 / arrowWidthStep),
          thicker: () => this.thicken(arrowWidthStep),
          reverse: () => this.reverse(),
          remove: () => this.deleteSelected(),
        }),
      );
    }
    placeRow(row, anchor, viewport.widthPx);
  }
}
