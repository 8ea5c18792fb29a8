// Keeps a restored scroll offset while the page under it is still growing: a text's images get
// their sizes after the text is shown, and an offset set before then lands short of where the
// user left. The hold ends when the user scrolls or presses anything, or the page changes.

/** What ends a hold: the user moving the page themselves. */
const userInput = ["wheel", "pointerdown", "touchstart", "keydown"] as const;

export class OffsetHold {
  private observer: ResizeObserver | null = null;
  private target: number | null = null;

  constructor(
    private readonly scroller: HTMLElement,
    /** Where the user's keys arrive while the page is shown. */
    keys: HTMLElement,
  ) {
    for (const type of userInput) {
      (type === "keydown" ? keys : scroller).addEventListener(type, () => this.release(), {
        passive: true,
      });
    }
  }

  /** The offset being held, while the page may still grow towards it. */
  get held(): number | null {
    return this.target;
  }

  /** Scrolls to `offset` and scrolls there again whenever `content` changes size. */
  hold(content: HTMLElement, offset: number): void {
    this.release();
    this.scroller.scrollTop = offset;
    if (offset === 0 || typeof ResizeObserver !== "function") return;
    this.target = offset;
    this.observer = new ResizeObserver(() => {
      if (this.target !== null) this.scroller.scrollTop = this.target;
    });
    this.observer.observe(content);
  }

  release(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.target = null;
  }
}
