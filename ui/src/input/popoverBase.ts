// What the delete confirmation and the Set hours popover share: their element, the card they
// stand by, their place by that card every frame, and closing on a press outside.
import { boundsOf, rectContainsRect } from "../model/rect";
import type { Rect } from "../model/rect";
import { visibleWorldRect, worldRectToScreen } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { popoverPlace } from "./placement";

/** A card that must first be brought into view is fitted with this margin. */
export const popoverFitMargin = 0.25;

export function confirmButton(text: string, danger = false): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = danger ? "confirm-button is-danger" : "confirm-button";
  button.textContent = text;
  return button;
}

export function confirmText(text = ""): HTMLSpanElement {
  const span = document.createElement("span");
  span.className = "confirm-text";
  span.textContent = text;
  return span;
}

export abstract class AnchoredPopover {
  readonly element: HTMLDivElement;

  constructor(
    protected readonly stage: HTMLElement,
    protected readonly controller: CanvasController,
  ) {
    this.element = document.createElement("div");
    this.element.className = "confirm";
    this.element.hidden = true;
    stage.append(this.element);
    controller.onFrame(() => this.follow());
    // Heard as the press bubbles, so that a press the resize grip keeps to itself never cancels.
    window.addEventListener("pointerdown", (event) => {
      if (this.isOpen && !this.element.contains(event.target as Node)) this.cancel();
    });
  }

  abstract get isOpen(): boolean;
  abstract cancel(): void;
  abstract follow(): void;

  /** Whether the cards' bounds lie wholly in the world rectangle in view. */
  protected inView(rects: readonly Rect[]): boolean {
    const { camera, viewport } = this.controller;
    const bounds = boundsOf(rects);
    return bounds === undefined || rectContainsRect(visibleWorldRect(camera, viewport), bounds);
  }

  protected placeBy(worldRect: Rect): void {
    const { camera, viewport } = this.controller;
    const card = worldRectToScreen(camera, viewport, worldRect);
    const box = { width: this.element.offsetWidth, height: this.element.offsetHeight };
    const view = { width: viewport.widthPx, height: viewport.heightPx };
    const { left, top } = popoverPlace(card, box, view);
    this.element.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
  }
}
