import { describe, expect, it } from "vitest";
import type { Group } from "../model/card";
import { doneMarkState } from "./motion";
import { activeGroupId, advanceDoneMarks, heldCardIds, isLiftShared } from "./viewFrame";

const group = (id: string, cardIds: string[]): Group => ({ id, title: "", cardIds });

describe("activeGroupId", () => {
  const groups = new Map([["g2", group("g2", ["x", "a"])]]);

  it.each([
    ["no group dragged", null, null, null],
    ["a live group", "g2", { ids: new Set(["a"]) }, "g2"],
    ["a group gone without a move", "g1", null, "g1"],
    [
      "a group that regrouped into another during the move",
      "g1",
      { ids: new Set(["a", "b"]) },
      "g2",
    ],
    ["a group whose first moved card is in no group", "g1", { ids: new Set(["b"]) }, "g1"],
  ])("%s", (_name, dragging, moving, active) => {
    expect(activeGroupId(dragging, groups, moving)).toBe(active);
  });
});

describe("heldCardIds", () => {
  it.each([
    ["the selection alone", undefined, null, ["s"]],
    ["the dragged group's cards", group("g", ["a", "b"]), null, ["s", "a", "b"]],
    [
      "the cards of the move in progress over the group's",
      group("g", ["a", "b"]),
      { ids: new Set(["c"]) },
      ["s", "c"],
    ],
  ])("%s", (_name, dragged, moving, held) => {
    expect([...heldCardIds(new Set(["s"]), dragged, moving)]).toEqual(held);
  });
});

describe("isLiftShared", () => {
  it.each([
    [2, 2, true],
    [1, 3, false],
    [0, 2, true],
    [0, 1, false],
  ])("%d held and %d lifted: %s", (held, lifted, shared) => {
    expect(isLiftShared(held, lifted)).toBe(shared);
  });
});

describe("advanceDoneMarks", () => {
  it("animates young marks and lets finished ones rest", () => {
    const started = new Map([
      ["young", 1000],
      ["old", 0],
    ]);
    const states = advanceDoneMarks(started, 1190);
    expect(states.get("young")).toEqual(doneMarkState(190));
    expect(states.has("old")).toBe(false);
    expect([...started.keys()]).toEqual(["young"]);
    expect(advanceDoneMarks(started, 2190).size).toBe(0);
    expect(started.size).toBe(0);
  });
});
