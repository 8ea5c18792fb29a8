import { describe, expect, it } from "vitest";
import { isDrag, marqueeSelection, pressKind, spanRect, wheelMove } from "./gesture";
import type { PressFacts, WheelFacts } from "./gesture";

describe("drag threshold", () => {
  it.each([
    [{ x: 3, y: 0 }, false],
    [{ x: 4, y: 0 }, true],
    [{ x: 2.8, y: 2.8 }, false],
    [{ x: 3, y: 3 }, true],
    [{ x: 0, y: -4 }, true],
  ])("a press moved to %o is a drag: %s", (point, drag) => {
    expect(isDrag({ x: 0, y: 0 }, point)).toBe(drag);
  });

  it("spans a rectangle whichever way the pointer went", () => {
    expect(spanRect({ x: 10, y: 50 }, { x: 4, y: 20 })).toEqual({ x: 4, y: 20, w: 6, h: 30 });
  });
});

describe("press gestures", () => {
  const none: PressFacts = {
    panOnly: false,
    onCaption: false,
    onCard: false,
    drawMode: false,
    shift: false,
    command: false,
  };
  it.each<[Partial<PressFacts>, string]>([
    [{}, "pan"],
    [{ panOnly: true, onCard: true, drawMode: true, shift: true }, "pan"],
    [{ onCaption: true, onCard: true }, "group-press"],
    [{ onCard: true, command: true }, "press"],
    [{ onCard: true, drawMode: true }, "press"],
    [{ drawMode: true, shift: true }, "draw"],
    [{ shift: true }, "marquee"],
    [{ command: true }, "marquee"],
  ])("%o starts %s", (facts, kind) => {
    expect(pressKind({ ...none, ...facts })).toBe(kind);
  });

  it.each([
    [["a"], ["b", "a", "c"], ["a", "b", "c"], "c"],
    [["a", "b"], [], ["a", "b"], "b"],
    [[], [], [], null],
  ])("a marquee keeping %o over %o selects %o", (base, hits, ids, primary) => {
    expect(marqueeSelection(base, hits)).toEqual({ ids, primary });
  });
});

describe("wheel", () => {
  const plain: WheelFacts = {
    deltaX: 0,
    deltaY: 0,
    deltaMode: 0,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
  };
  const zoomBy = (dy: number) => ({ kind: "zoom", factor: Math.exp(-0.0025 * dy) });

  it.each<[string, Partial<WheelFacts>, "zoom" | "pan", unknown]>([
    ["a pixel delta zooms in the zoom setting", { deltaY: 40 }, "zoom", zoomBy(40)],
    ["500 px zooms like 100 px", { deltaY: 500 }, "zoom", zoomBy(100)],
    ["-500 px zooms like -100 px", { deltaY: -500 }, "zoom", zoomBy(-100)],
    ["3 lines count as 48 px", { deltaY: 3, deltaMode: 1 }, "zoom", zoomBy(48)],
    [
      "a pixel delta pans in the pan setting",
      { deltaY: 40 },
      "pan",
      { kind: "pan", dx: 0, dy: 40 },
    ],
    ["Ctrl zooms in the pan setting", { deltaY: 40, ctrlKey: true }, "pan", zoomBy(40)],
    ["Cmd zooms in the pan setting", { deltaY: 40, metaKey: true }, "pan", zoomBy(40)],
    ["Shift pans sideways", { deltaY: 30, shiftKey: true }, "zoom", { kind: "pan", dx: 30, dy: 0 }],
    ["a horizontal delta pans", { deltaX: 5, deltaY: 7 }, "zoom", { kind: "pan", dx: 5, dy: 7 }],
    ["lines pan as pixels", { deltaY: 2, deltaMode: 1 }, "pan", { kind: "pan", dx: 0, dy: 32 }],
  ])("%s", (_, facts, setting, move) => {
    expect(wheelMove({ ...plain, ...facts }, setting)).toEqual(move);
  });
});
