// The Set hours popover: the user types a card's hours; only a text that parses can be set.
import { fitCamera } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { parseHours } from "../model/durations";
import { formatHours } from "../model/labels";
import { AnchoredPopover, confirmButton, confirmText, popoverFitMargin } from "./popoverBase";
import { isControlKey } from "./typingTarget";

export class HoursPopover extends AnchoredPopover {
  cardId: string | null = null;
  readonly field: HTMLInputElement;
  readonly setButton = confirmButton("Set");
  private readonly cancelButton = confirmButton("Cancel");
  /** The text the field was filled with, so that "Set" without an edit changes nothing. */
  private shownText = "";

  constructor(stage: HTMLElement, controller: CanvasController) {
    super(stage, controller);
    this.field = document.createElement("input");
    this.field.type = "text";
    this.field.className = "confirm-field";
    this.field.placeholder = "6h";
    this.field.setAttribute("aria-label", "Hours");
    this.element.append(confirmText("Hours"), this.field, this.setButton, this.cancelButton);
    this.field.addEventListener("input", () => this.validate());
    this.setButton.addEventListener("click", () => this.confirm());
    this.cancelButton.addEventListener("click", () => this.cancel());
    this.element.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" && event.key !== "Enter") return;
      if (event.isComposing) return;
      event.stopPropagation();
      // Enter on a focused button presses that button: on Cancel it cancels.
      if (isControlKey(event)) return;
      event.preventDefault();
      if (event.key === "Escape") this.cancel();
      else this.confirm();
    });
    this.element.addEventListener("keyup", (event) => event.stopPropagation());
  }

  get isOpen(): boolean {
    return this.cardId !== null;
  }

  ask(cardId: string): void {
    const card = this.controller.scene.cards.get(cardId);
    if (card === undefined) return;
    if (!this.inView([card.rect])) {
      // Without the side insets: a card under the Index panel may stay partly behind it.
      this.controller.motion.flyTo(
        fitCamera(card.rect, this.controller.viewport, popoverFitMargin),
      );
    }
    this.cardId = cardId;
    this.shownText = formatHours(card.hours);
    this.field.value = this.shownText;
    this.validate();
    this.element.hidden = false;
    this.follow();
    this.field.focus();
    this.field.select();
    this.controller.view.invalidate();
  }

  validate(): void {
    this.setButton.disabled = parseHours(this.field.value) === undefined;
  }

  cancel(): void {
    this.cardId = null;
    this.element.hidden = true;
    this.field.blur();
    this.controller.view.invalidate();
  }

  confirm(): void {
    const hours = parseHours(this.field.value);
    const id = this.cardId;
    if (hours === undefined || id === null) return;
    const edited = this.field.value !== this.shownText;
    this.cancel();
    // The field shows a rounded label; setting it back unedited would change the hours.
    if (edited) this.controller.model.setHours(id, hours);
  }

  follow(): void {
    if (this.cardId === null) return;
    const card = this.controller.scene.cards.get(this.cardId);
    if (card === undefined) this.cancel();
    else this.placeBy(card.rect);
  }
}
