import { describe, expect, it } from "vitest";
import {
  addToFocus,
  checkPathPoints,
  doneMarkPlacement,
  doneMarkState,
  LiftMotions,
  moveInFocus,
  replaceInFocus,
  restingDoneMark,
} from "./motion";

describe("done mark", () => {
  it("starts small, hidden and centred, and rests from 1190 ms", () => {
    expect(doneMarkState(0)).toEqual({ shown: 0, scale: 0.4, tick: 0, travel: 0 });
    expect(doneMarkState(-50)).toEqual(doneMarkState(0));
    const late = doneMarkState(1189);
    expect(late.travel).toBeGreaterThan(0.99);
    expect(late.travel).toBeLessThan(1);
    expect(doneMarkState(1190)).toEqual(restingDoneMark);
    expect(doneMarkState(5000)).toEqual(restingDoneMark);
  });

  it("fades in, overshoots and draws the tick on its timeline", () => {
    expect(doneMarkState(140).shown).toBe(1);
    expect(doneMarkState(200).tick).toBe(0);
    expect(doneMarkState(500).tick).toBe(1);
    expect(doneMarkState(250).scale).toBeGreaterThan(1);
    expect(doneMarkState(360).scale).toBeCloseTo(1, 12);
  });

  it("moves from the card's centre to its corner", () => {
    const layout = { sizePx: 16, insetPx: 4 };
    const start = doneMarkPlacement(layout, 60, 40, { shown: 1, scale: 1, tick: 1, travel: 0 });
    expect(start).toEqual({ centreXPx: 30, centreYPx: 20, sizePx: 24 });
    const scaled = doneMarkPlacement(layout, 60, 40, { shown: 1, scale: 0.5, tick: 1, travel: 0 });
    expect(scaled.sizePx).toBe(12);
    expect(doneMarkPlacement(layout, 60, 40, restingDoneMark)).toEqual({
      centreXPx: 48,
      centreYPx: 28,
      sizePx: 16,
    });
  });

  it("draws the tick by its length", () => {
    expect(checkPathPoints(0)).toEqual([]);
    expect(checkPathPoints(1)).toHaveLength(3);
    expect(checkPathPoints(1)[2].x).toBeCloseTo(34, 12);
    const first = Math.hypot(6.5, 6.5);
    const total = first + Math.hypot(13, 14);
    const short = checkPathPoints(first / 2 / total);
    expect(short).toHaveLength(2);
    expect(short[1].x).toBeCloseTo(14.5 + 3.25, 9);
  });
});

describe("lift motions", () => {
  it("lifts held cards over the duration and drops them again", () => {
    const lifts = new LiftMotions();
    lifts.aim(["a"], 0, 150);
    expect(lifts.amount("a", 75)).toBeCloseTo(0.5, 12);
    expect(lifts.settle(75)).toBe(true);
    expect(lifts.amount("a", 150)).toBe(1);
    expect(lifts.settle(150)).toBe(false);
    lifts.aim([], 200, 150);
    expect(lifts.amount("a", 275)).toBeCloseTo(0.5, 12);
    expect(lifts.settle(350)).toBe(false);
    expect(lifts.has("a")).toBe(false);
    expect(lifts.amount("b", 0)).toBe(0);
  });

  it("falls back in half the time when released half-way", () => {
    const lifts = new LiftMotions();
    lifts.aim(["a"], 0, 150);
    lifts.aim([], 75, 150);
    expect(lifts.amount("a", 100)).toBeCloseTo(0.5 - 25 / 150, 12);
    expect(lifts.amount("a", 150)).toBe(0);
    expect(lifts.settle(150)).toBe(false);
    expect(lifts.has("a")).toBe(false);
  });

  it("jumps when lifts take no time", () => {
    const lifts = new LiftMotions();
    lifts.aim(["a"], 0, 0);
    expect(lifts.amount("a", 0)).toBe(1);
    expect(lifts.settle(0)).toBe(false);
  });

  it("does not restart a lift that already aims up", () => {
    const lifts = new LiftMotions();
    lifts.aim(["a"], 0, 150);
    lifts.aim(["a"], 100, 150);
    expect(lifts.amount("a", 150)).toBe(1);
  });
});

describe("Focus list edits", () => {
  it.each([
    ["adds within capacity", ["a"], ["b", "c", "b"], 5, { kind: "added", after: ["a", "b", "c"] }],
    ["reports no change for listed ids", ["a", "b"], ["a"], 5, { kind: "unchanged" }],
    [
      "adds none when not all fit",
      ["a", "b", "c", "d"],
      ["e", "f"],
      5,
      { kind: "full", wanted: ["e", "f"], room: 1 },
    ],
    ["has no room past capacity", ["a", "b"], ["c"], 1, { kind: "full", wanted: ["c"], room: 0 }],
  ])("%s", (_, list, ids, capacity, expected) => {
    expect(addToFocus(list, ids, capacity)).toEqual(expected);
  });

  it("replaces in place only when the old id is listed and the new one is not", () => {
    const list = ["a", "b", "c"];
    expect(replaceInFocus(list, "b", "x")).toEqual(["a", "x", "c"]);
    expect(replaceInFocus(list, "z", "x")).toBe(list);
    expect(replaceInFocus(list, "b", "c")).toBe(list);
  });

  it.each([
    [7.6, ["b", "c", "a"]],
    [-2, ["a", "b", "c"]],
    [1.4, ["b", "a", "c"]],
    [Infinity, ["b", "c", "a"]],
  ])("moves to index %s", (index, expected) => {
    expect(moveInFocus(["a", "b", "c"], "a", index)).toEqual(expected);
  });

  it("returns the same list when nothing moves", () => {
    const list = ["a", "b", "c"];
    expect(moveInFocus(list, "a", 0)).toBe(list);
    expect(moveInFocus(list, "z", 1)).toBe(list);
    expect(moveInFocus(list, "b", NaN)).toBe(list);
  });
});
