// A short notice at the foot of the open reader. The reader covers the dock's hint line, so what
// the user must hear while reading (a file that could not be opened outside) is told here.
import { el } from "./dom";

/** Long enough to read a failure's reason, which is longer than the dock's hints. */
export const readerNoticeMs = 6000;

export class ReaderNotice {
  readonly element = el("div", "reader-notice");
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    this.element.setAttribute("role", "status");
    this.element.hidden = true;
  }

  show(text: string): void {
    clearTimeout(this.timer);
    this.element.textContent = text;
    this.element.hidden = false;
    this.timer = setTimeout(() => this.hide(), readerNoticeMs);
  }

  hide(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.element.hidden = true;
  }
}
