// A short notice at the foot of the open reader. The reader covers the dock's hint line, so what
// the user must hear while reading (a file that could not be opened outside) is told here.
import { noticeReadingMs } from "../controls/notices";
import { el } from "./dom";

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
    // A failure's reason and the file it names take longer to read than a hint.
    this.timer = setTimeout(() => this.hide(), noticeReadingMs(text));
  }

  hide(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.element.hidden = true;
  }
}
