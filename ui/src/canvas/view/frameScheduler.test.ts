import { describe, expect, it, vi } from "vitest";
import { FrameScheduler, spinnerFrameMs, type AnimationFrames } from "./frameScheduler";

/** Animation frames that run only when the test says a frame has come. */
function fakeFrames() {
  let nextHandle = 1;
  const waiting = new Map<number, (time: number) => void>();
  const frames: AnimationFrames = {
    request: (callback) => {
      waiting.set(nextHandle, callback);
      return nextHandle++;
    },
    cancel: (handle) => void waiting.delete(handle),
    now: () => 5,
  };
  return {
    frames,
    waiting: () => waiting.size,
    tick(time: number) {
      const due = [...waiting.values()];
      waiting.clear();
      for (const callback of due) callback(time);
    },
  };
}

describe("FrameScheduler", () => {
  it("draws nothing while nothing asks for a frame", () => {
    const clock = fakeFrames();
    const draw = vi.fn();
    new FrameScheduler(draw, clock.frames);
    clock.tick(16);
    clock.tick(32);
    expect(draw).not.toHaveBeenCalled();
    expect(clock.waiting()).toBe(0);
  });

  it("draws once per animation frame under a burst of requests", () => {
    const clock = fakeFrames();
    const draw = vi.fn();
    const scheduler = new FrameScheduler(draw, clock.frames);
    for (let i = 0; i < 50; i++) scheduler.invalidate();
    expect(clock.waiting()).toBe(1);
    clock.tick(16);
    expect(draw.mock.calls).toEqual([[16]]);
    expect(scheduler.pending).toBeNull();
    clock.tick(32);
    expect(draw).toHaveBeenCalledTimes(1);

    // A request made while drawing is served by the next frame.
    draw.mockImplementationOnce(() => scheduler.invalidate());
    scheduler.invalidate();
    clock.tick(48);
    clock.tick(64);
    expect(draw.mock.calls.map((call) => call[0])).toEqual([16, 48, 64]);
  });

  it("tells a frame asked for by turning spinners or camera moves from one with more changed", () => {
    const clock = fakeFrames();
    const seen: boolean[] = [];
    const scheduler = new FrameScheduler(() => seen.push(scheduler.cameraOnly), clock.frames);
    const cases: Array<[string, () => void, boolean]> = [
      ["spinners", () => scheduler.invalidateSpinners(), true],
      ["camera", () => scheduler.invalidateCamera(), true],
      [
        "spinners and camera",
        () => (scheduler.invalidateSpinners(), scheduler.invalidateCamera()),
        true,
      ],
      ["spinners and more", () => (scheduler.invalidateSpinners(), scheduler.invalidate()), false],
    ];
    for (const [, ask] of cases) {
      ask();
      clock.tick(16);
    }
    expect(seen).toEqual(cases.map(([, , only]) => only));
    expect(scheduler.cameraOnly).toBe(false);
  });

  it("draws turning spinners alone at their own pace, and with any other drawing", () => {
    const clock = fakeFrames();
    const drawn: number[] = [];
    // As the view does: each drawing that shows a busy card asks for the spinners again.
    const scheduler = new FrameScheduler((time) => {
      drawn.push(time);
      scheduler.invalidateSpinners();
    }, clock.frames);
    scheduler.invalidateSpinners();
    const frameMs = 1000 / 60;
    let time = 0;
    const frames = (count: number) => {
      for (let i = 0; i < count; i++) clock.tick((time += frameMs));
    };
    frames(30);
    const gaps = drawn.slice(1).map((at, i) => at - drawn[i]);
    expect(gaps.every((gap) => Math.abs(gap - spinnerFrameMs) < frameMs / 2)).toBe(true);
    expect(drawn).toHaveLength(Math.round((30 * frameMs) / spinnerFrameMs));

    // Another change draws at the next frame, and the spinners wait their time from there.
    drawn.length = 0;
    scheduler.invalidate();
    frames(4);
    expect(drawn.map((at) => Math.round(at - drawn[0]))).toEqual([0, 50]);
  });

  it("runNow draws at once and drops the pending frame", () => {
    const clock = fakeFrames();
    const draw = vi.fn();
    const scheduler = new FrameScheduler(draw, clock.frames);
    scheduler.invalidate();
    scheduler.runNow();
    expect(draw.mock.calls).toEqual([[5]]);
    expect(clock.waiting()).toBe(0);
    clock.tick(16);
    expect(draw).toHaveBeenCalledTimes(1);
  });

  it("runs work before the frame's drawing, and draws only when that work asks for it", () => {
    const clock = fakeFrames();
    const order: string[] = [];
    const scheduler = new FrameScheduler(() => order.push("draw"), clock.frames);
    const quiet = () => order.push("quiet");
    scheduler.beforeNextFrame(quiet);
    scheduler.beforeNextFrame(quiet);
    expect(clock.waiting()).toBe(1);
    clock.tick(16);
    expect(order).toEqual(["quiet"]);

    // Work that changes what is shown is drawn in the same frame, not the one after.
    scheduler.beforeNextFrame(() => {
      order.push("move");
      scheduler.invalidate();
    });
    clock.tick(32);
    expect(order).toEqual(["quiet", "move", "draw"]);
    expect(clock.waiting()).toBe(0);

    // Work given while the frame's work runs gets a frame of its own.
    scheduler.beforeNextFrame(() => scheduler.beforeNextFrame(() => order.push("next")));
    clock.tick(40);
    expect(clock.waiting()).toBe(1);
    clock.tick(48);
    expect(order.at(-1)).toBe("next");

    // runNow applies the held work before it draws.
    scheduler.beforeNextFrame(() => order.push("late"));
    scheduler.runNow();
    expect(order.slice(-2)).toEqual(["late", "draw"]);
    expect(clock.waiting()).toBe(0);
  });
});
