// Views that the first frame does not show (sheets, dialogs, the reader) are built when they are
// first asked for, or once the page has its canvas and is idle, whichever comes first: the
// window then shows its canvas without paying for them.

/** A view made on first use; until then its callers' refreshes have nothing to do. */
export class LateView<T> {
  private view: T | undefined;

  constructor(private readonly make: () => T) {}

  /** The view, made now if it was not yet. */
  get(): T {
    this.view ??= this.make();
    return this.view;
  }

  /** The view when it has been made; a view not yet made draws itself afresh when it is. */
  get built(): T | undefined {
    return this.view;
  }
}

/** How long the idle build may wait for a quiet moment before it runs anyway. */
const idleBuildLimitMs = 2_000;

interface IdleWindow {
  requestIdleCallback?(callback: () => void, options: { timeout: number }): number;
}

/**
 * Runs `work` after the next frame has been painted, at the page's next quiet moment: where the
 * browser has no idle callbacks, a zero timer after the frame stands in for one.
 */
export function afterNextPaint(work: () => void): void {
  requestAnimationFrame(() => {
    const idle = (window as IdleWindow).requestIdleCallback;
    if (idle) idle.call(window, work, { timeout: idleBuildLimitMs });
    else setTimeout(work, 0);
  });
}
