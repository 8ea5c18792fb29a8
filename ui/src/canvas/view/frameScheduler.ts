// Turns any number of redraw requests into at most one drawing per animation frame, and
// none at all while nothing changes. Input merged between frames is applied at the start of
// the frame that draws it.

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

/**
 * Busy spinners turn at 20 drawings a second (20 degrees a step). Each drawing has the web
 * view composite the canvas again, in software without a GPU: at every frame that took as
 * much of the machine as the measuring the spinner waits for.
 */
export const spinnerFrameMs = 50;
/** A frame comes a little early or late; a spinner drawing is due this much before its time. */
const frameSlackMs = 4;

export class FrameScheduler {
  /** The requested animation frame, or null while idle. */
  pending: number | null = null;
  /** Whether the coming frame draws; a frame asked for by input work alone may not. */
  private dirty = false;
  /** Whether something besides the camera changed since the last drawing. */
  private changed = false;
  /** Whether the busy spinners asked for a drawing, and when they were last drawn. */
  private spinning = false;
  private spunAtMs = -Infinity;
  /**
   * While a frame draws: whether only camera moves and turning spinners asked for it since
   * the last drawing, so that the picture can be moved and only the spinners drawn again.
   */
  cameraOnly = false;
  /** Work that runs at the start of the coming frame, before its drawing. */
  private readonly beforeFrame = new Set<() => void>();

  constructor(
    readonly onFrame: (timeMs: number) => void,
    private readonly frames: AnimationFrames = browserAnimationFrames,
  ) {}

  /** Asks for a drawing at the next animation frame; further asks before it change nothing. */
  invalidate(): void {
    this.changed = true;
    this.dirty = true;
    this.request();
  }

  /** Asks for a drawing because the camera moved and nothing else changed. */
  invalidateCamera(): void {
    this.dirty = true;
    this.request();
  }

  /**
   * Asks for a drawing because only the busy spinners turned and nothing else changed: it comes
   * once `spinnerFrameMs` have passed since they were last drawn, or with any other drawing.
   */
  invalidateSpinners(): void {
    this.spinning = true;
    this.request();
  }

  /**
   * Runs `task` once at the start of the next animation frame, ahead of that frame's drawing,
   * so that what it changes is drawn in the same frame. The same task given again before the
   * frame runs once. The frame draws only if something asks for a drawing.
   */
  beforeNextFrame(task: () => void): void {
    this.beforeFrame.add(task);
    this.request();
  }

  /** Draws at once, in place of a pending frame (after a resize, before the next paint). */
  runNow(): void {
    if (this.pending !== null) {
      this.frames.cancel(this.pending);
      this.pending = null;
    }
    this.runTasks();
    this.dirty = false;
    this.changed = false;
    this.onFrame(this.frames.now());
  }

  private request(): void {
    if (this.pending !== null) return;
    this.pending = this.frames.request((timeMs) => {
      // Still pending while the work runs: what it asks for is drawn in this frame.
      this.runTasks();
      this.pending = null;
      // Work held while the tasks ran waits for the next frame.
      if (this.beforeFrame.size > 0) this.request();
      const spinnersDue = this.spinning && timeMs - this.spunAtMs >= spinnerFrameMs - frameSlackMs;
      if (!this.dirty && !spinnersDue) {
        if (this.spinning) this.request();
        return;
      }
      // Every drawing draws the spinners too.
      this.dirty = false;
      this.spinning = false;
      this.spunAtMs = timeMs;
      // What is asked for while this frame draws belongs to the next one.
      this.cameraOnly = !this.changed;
      this.changed = false;
      try {
        this.onFrame(timeMs);
      } finally {
        this.cameraOnly = false;
      }
    });
  }

  private runTasks(): void {
    if (this.beforeFrame.size === 0) return;
    const tasks = [...this.beforeFrame];
    this.beforeFrame.clear();
    for (const task of tasks) task();
  }
}
