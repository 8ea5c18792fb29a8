// Asks before cards go to the trash; stands by one of them and follows it every frame.
import type { CanvasController } from "../canvas/controller";
import { boundsOf } from "../model/rect";
import { AnchoredPopover, confirmButton, confirmText, popoverFitMargin } from "./popoverBase";
import { deleteText } from "./placement";
import { isControlKey } from "./typingTarget";

/** Keys the confirmation keeps to itself, so that they never reach the canvas's key map. */
const ownKeys = new Set(["Escape", "Enter", "Delete", "Backspace"]);

export class DeleteConfirm extends AnchoredPopover {
  pending: string[] = [];
  anchor: string | null = null;
  private readonly text = confirmText();
  readonly deleteButton = confirmButton("Delete", true);
  private readonly cancelButton = confirmButton("Cancel");

  constructor(stage: HTMLElement, controller: CanvasController) {
    super(stage, controller);
    this.element.append(this.text, this.deleteButton, this.cancelButton);
    this.deleteButton.addEventListener("click", () => this.confirm());
    this.cancelButton.addEventListener("click", () => this.cancel());
    this.element.addEventListener("keydown", (event) => {
      // Closed, it keeps nothing: a key reaching a button it hid goes to the canvas.
      if (!this.isOpen || !ownKeys.has(event.key)) return;
      event.stopPropagation();
      // Enter on a focused button presses that button: on Cancel it cancels.
      if (isControlKey(event)) return;
      event.preventDefault();
      if (event.key === "Escape") this.cancel();
      else if (event.key === "Enter") this.confirm();
    });
  }

  get isOpen(): boolean {
    return this.anchor !== null;
  }

  ask(ids: readonly string[], primary: string): void {
    const cards = ids.flatMap((id) => this.controller.scene.cards.get(id) ?? []);
    if (cards.length === 0) return;
    this.pending = cards.map((card) => card.id);
    this.anchor = this.pending.includes(primary) ? primary : this.pending[0];
    const rects = cards.map((card) => card.rect);
    if (!this.inView(rects)) this.controller.motion.fitRect(boundsOf(rects)!, popoverFitMargin);
    this.text.textContent = deleteText(cards.map((card) => card.title));
    this.element.hidden = false;
    this.follow();
    this.deleteButton.focus();
    this.controller.view.invalidate();
  }

  cancel(): void {
    this.pending = [];
    this.anchor = null;
    this.element.hidden = true;
    // Whichever of its buttons had the focus lets it go now, not when the page next lays out,
    // so that the next key goes to the canvas.
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && this.element.contains(focused)) focused.blur();
    this.controller.view.invalidate();
  }

  confirm(): void {
    const ids = this.pending;
    this.cancel();
    if (ids.length > 0) this.controller.model.removeCards(ids);
  }

  follow(): void {
    if (this.anchor === null) return;
    const cards = this.controller.scene.cards;
    if (!cards.has(this.anchor)) {
      this.pending = this.pending.filter((id) => cards.has(id));
      if (this.pending.length === 0) {
        this.cancel();
        return;
      }
      this.anchor = this.pending[0];
    }
    this.placeBy(cards.get(this.anchor)!.rect);
  }
}
