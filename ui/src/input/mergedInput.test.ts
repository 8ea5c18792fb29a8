import { describe, expect, it } from "vitest";
import { MergedInput } from "./mergedInput";

/** A frame loop whose frame comes when the test says. */
function manualLoop() {
  const tasks = new Set<() => void>();
  return {
    beforeNextFrame: (task: () => void) => void tasks.add(task),
    frame() {
      const due = [...tasks];
      tasks.clear();
      for (const task of due) task();
    },
    waiting: () => tasks.size,
  };
}

function merged() {
  const loop = manualLoop();
  const applied: string[] = [];
  const input = new MergedInput<string, number>(loop, {
    move: (event) => applied.push(`move ${event}`),
    wheel: (events) => applied.push(`wheel ${events.join(",")}`),
  });
  return { loop, applied, input };
}

describe("MergedInput", () => {
  it("applies the frame's last move and all its wheel turns once, at the frame", () => {
    const { loop, applied, input } = merged();
    input.queueMove("a");
    input.queueWheel(1);
    input.queueMove("b");
    input.queueWheel(2);
    input.queueMove("c");
    expect(applied).toEqual([]);
    expect(loop.waiting()).toBe(1);
    loop.frame();
    expect(applied).toEqual(["wheel 1,2", "move c"]);
    loop.frame();
    expect(applied).toHaveLength(2);
  });

  it("applies held input at once when another event needs it, and not again at the frame", () => {
    const { loop, applied, input } = merged();
    input.queueMove("before the press");
    input.flush();
    expect(applied).toEqual(["move before the press"]);
    loop.frame();
    expect(applied).toEqual(["move before the press"]);
    input.flush();
    expect(applied).toHaveLength(1);
  });
});
