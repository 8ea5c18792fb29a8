// A line at the top of the stage that tells the user a progress line or the Focus list
// could not be saved; it stays until dismissed, so the failure is never missed.
import { createCloseButton } from "../model/icons";

export class UnsavedNotice {
  readonly element = document.createElement("div");
  private readonly text = document.createElement("span");

  constructor(parent: HTMLElement) {
    this.element.className = "unsaved-notice";
    this.element.setAttribute("role", "alert");
    this.element.hidden = true;
    this.text.className = "unsaved-notice-text";
    const close = createCloseButton("Dismiss", () => (this.element.hidden = true));
    close.classList.add("unsaved-notice-close");
    this.element.append(this.text, close);
    parent.append(this.element);
  }

  show(message: string): void {
    this.text.textContent = message;
    this.element.hidden = false;
  }
}
