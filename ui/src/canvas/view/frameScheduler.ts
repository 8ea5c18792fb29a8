// Turns any number of redraw requests into at most one drawing per animation frame, and
// none at all while nothing changes.

/** The page's animation-frame clock; tests pass a fake one. */
export interface AnimationFrames {
  request(callback: (timeMs: number) => void): number;
  cancel(handle: number): void;
  now(): number;
}

export const browserAnimationFrames: AnimationFrames = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
  now: () => performance.now(),
};

export class FrameScheduler {
  /** The requested animation frame, or null while idle. */
  pending: number | null = null;

  constructor(
    readonly onFrame: (timeMs: number) => void,
    private readonly frames: AnimationFrames = browserAnimationFrames,
  ) {}

  /** Asks for a drawing at the next animation frame; further asks before it change nothing. */
  invalidate(): void {
    if (this.pending !== null) return;
    this.pending = this.frames.request((timeMs) => {
      this.pending = null;
      this.onFrame(timeMs);
    });
  }

  /** Draws at once, in place of a pending frame (after a resize, before the next paint). */
  runNow(): void {
    if (this.pending !== null) {
      this.frames.cancel(this.pending);
      this.pending = null;
    }
    this.onFrame(this.frames.now());
  }
}
