// The resize grip at the lower-right corner of the one selected card whose hours are set by
// hand; dragging it reshapes the card while a large label in its middle shows the hours.
import { detailAtLeast, worldRectToScreen } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { fitTextToBox } from "../canvas/view/fitText";
import type { Card } from "../model/card";
import { formatHours } from "../model/labels";
import { canSetHours } from "../model/timeModel";

/** The grip is a square of this side, centred on the card's lower-right corner. */
export const gripSizePx = 18;

export interface GripHooks {
  /** True while a popover that stands by the card is open. */
  yields(): boolean;
}

interface GripDrag {
  id: string;
  startX: number;
  startY: number;
  w: number;
  h: number;
}

export class ResizeGrip {
  readonly grip: HTMLButtonElement;
  readonly label: HTMLDivElement;
  drag: GripDrag | null = null;

  constructor(
    stage: HTMLElement,
    private readonly controller: CanvasController,
    private readonly hooks: GripHooks,
  ) {
    this.grip = document.createElement("button");
    this.grip.type = "button";
    this.grip.className = "resize-grip";
    this.grip.title = "Resize";
    this.grip.setAttribute("aria-label", "Resize the card");
    this.grip.hidden = true;
    this.label = document.createElement("div");
    this.label.className = "size-label";
    this.label.hidden = true;
    stage.append(this.grip, this.label);
    this.grip.addEventListener("pointerdown", (event) => this.press(event));
    this.grip.addEventListener("pointermove", (event) => this.move(event));
    this.grip.addEventListener("pointerup", () => this.release());
    this.grip.addEventListener("pointercancel", () => this.release());
    controller.onFrame(() => this.update());
  }

  /** The card the grip is for: the one selected card, when its hours are set by hand. */
  get selectedCustomCard(): Card | undefined {
    const { controller } = this;
    if (controller.selectedIds.size !== 1 || controller.selectedId === null) return undefined;
    if (this.hooks.yields()) return undefined;
    const card = controller.scene.cards.get(controller.selectedId);
    if (card === undefined || !canSetHours(card)) return undefined;
    return detailAtLeast(controller.view.detailLevelOf(card.id), "mid") ? card : undefined;
  }

  update(): void {
    const card = this.drag
      ? this.controller.scene.cards.get(this.drag.id)
      : this.selectedCustomCard;
    if (card === undefined) {
      this.grip.hidden = true;
      this.label.hidden = true;
      return;
    }
    const screen = worldRectToScreen(this.controller.camera, this.controller.viewport, card.rect);
    const half = gripSizePx / 2;
    const x = screen.x + screen.w - half;
    const y = screen.y + screen.h - half;
    this.grip.style.transform = `translate(${Math.round(x)}px, ${Math.round(y)}px)`;
    this.grip.hidden = false;
    if (this.drag === null) {
      this.label.hidden = true;
      return;
    }
    this.label.hidden = false;
    fitTextToBox(this.label, formatHours(card.hours), screen.w, screen.h);
    const left = screen.x + screen.w / 2 - this.label.offsetWidth / 2;
    const top = screen.y + screen.h / 2 - this.label.offsetHeight / 2;
    this.label.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
  }

  private press(event: PointerEvent): void {
    if (event.button !== 0) return;
    const card = this.selectedCustomCard;
    if (card === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    this.grip.setPointerCapture?.(event.pointerId);
    this.drag = {
      id: card.id,
      startX: event.clientX,
      startY: event.clientY,
      w: card.rect.w,
      h: card.rect.h,
    };
    this.grip.classList.add("is-dragging");
    this.controller.steps.beginGesture();
    this.controller.groups.beginMove([card.id]);
    this.controller.view.setResizing(card.id, true);
    this.controller.view.invalidate();
  }

  private move(event: PointerEvent): void {
    const drag = this.drag;
    if (drag === null) return;
    const zoom = this.controller.camera.zoom;
    this.controller.model.resizeCard(drag.id, {
      w: drag.w + (event.clientX - drag.startX) / zoom,
      h: drag.h + (event.clientY - drag.startY) / zoom,
    });
  }

  private release(): void {
    const drag = this.drag;
    if (drag === null) return;
    this.controller.view.setResizing(drag.id, false);
    this.drag = null;
    this.grip.classList.remove("is-dragging");
    this.controller.steps.endGesture();
    this.controller.view.invalidate();
  }
}
