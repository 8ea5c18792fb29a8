// Pointer moves and wheel turns that arrive between two animation frames are held and applied
// together at the start of the next frame, so that a burst of input costs one update and one
// drawing, however many events the system delivers. Any other pointer event applies what is
// held first, so that presses and releases see the pointer where it really is.

/** The frame loop's hook for work that must land in the coming frame. */
export interface BeforeFrame {
  beforeNextFrame(task: () => void): void;
}

export interface MergedHandlers<Move, Wheel> {
  /** The latest pointer move of the frame; the earlier ones add nothing to it. */
  move(event: Move): void;
  /** Every wheel turn of the frame, in the order they came. */
  wheel(events: readonly Wheel[]): void;
}

export class MergedInput<Move, Wheel> {
  private move: Move | null = null;
  private wheels: Wheel[] = [];
  private readonly flushTask = () => this.flush();

  constructor(
    private readonly loop: BeforeFrame,
    private readonly handlers: MergedHandlers<Move, Wheel>,
  ) {}

  queueMove(event: Move): void {
    this.move = event;
    this.loop.beforeNextFrame(this.flushTask);
  }

  queueWheel(event: Wheel): void {
    this.wheels.push(event);
    this.loop.beforeNextFrame(this.flushTask);
  }

  /** Applies what is held now: the frame has come, or another event needs it applied. */
  flush(): void {
    const move = this.move;
    const wheels = this.wheels;
    this.move = null;
    this.wheels = [];
    if (wheels.length > 0) this.handlers.wheel(wheels);
    if (move !== null) this.handlers.move(move);
  }
}
