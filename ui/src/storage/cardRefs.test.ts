import { describe, expect, it } from "vitest";
import {
  cardIdsOnCanvas,
  cardRefKey,
  mergeFocusOrder,
  moveCardRef,
  parseCardRefs,
  replaceCardRef,
  sameCardRefs,
  type CardRef,
} from "./cardRefs";

const ref = (text: string): CardRef => {
  const [canvasId, cardId] = text.split("/") as [string, string];
  return { canvasId, cardId };
};
const refs = (...texts: string[]) => texts.map(ref);

describe("card references", () => {
  it("keys a reference by canvas id, a slash and card id", () => {
    expect(cardRefKey({ canvasId: "My canvas", cardId: "k2" })).toBe("My canvas/k2");
  });

  it.each([
    ["a non-list", { canvasId: "A", cardId: "1" }, []],
    ["a list of texts", ["A/1"], []],
    [
      "a list with bad and extra entries",
      [
        { cardId: "1", canvasId: "A", extra: 1 },
        { canvasId: "B" },
        null,
        { canvasId: 1, cardId: "2" },
      ],
      [{ canvasId: "A", cardId: "1" }],
    ],
  ])("parses %s", (_name, value, parsed) => {
    const result = parseCardRefs(value);
    expect(result).toEqual(parsed);
    for (const item of result) expect(Object.keys(item)).toEqual(["canvasId", "cardId"]);
  });

  it.each([
    ["to the front", refs("A/1", "A/2", "B/3"), "B/3", 0, refs("B/3", "A/1", "A/2")],
    ["past the end", refs("A/1", "A/2", "B/3"), "A/1", 9, refs("A/2", "B/3", "A/1")],
    ["below zero", refs("A/1", "A/2"), "A/2", -4, refs("A/2", "A/1")],
  ])("moves a reference %s", (_name, list, which, index, moved) => {
    expect(moveCardRef(list, ref(which), index)).toEqual(moved);
  });

  it("returns the very same list when the reference stays or is absent", () => {
    const list = refs("A/1", "A/2");
    expect(moveCardRef(list, ref("A/2"), 1)).toBe(list);
    expect(moveCardRef(list, ref("C/9"), 0)).toBe(list);
    expect(moveCardRef([], ref("C/9"), 0)).toEqual([]);
  });

  it("replaces every equal reference and lists one canvas's cards", () => {
    const list = refs("A/1", "B/1", "A/1", "A/2");
    expect(replaceCardRef(list, ref("A/1"), ref("C/7"))).toEqual(refs("C/7", "B/1", "C/7", "A/2"));
    expect(cardIdsOnCanvas(list, "A")).toEqual(["1", "1", "2"]);
    expect(sameCardRefs(list, refs("A/1", "B/1", "A/1", "A/2"))).toBe(true);
    expect(sameCardRefs(list, refs("A/1", "B/1", "A/1"))).toBe(false);
  });
});

describe("mergeFocusOrder", () => {
  const canvases = [
    { canvasId: "A", cardIds: ["2", "1"] },
    { canvasId: "B", cardIds: ["5"] },
  ];

  it.each([
    [
      "the stored order decides the canvases' places",
      refs("A/1", "B/5", "A/2"),
      refs("A/2", "B/5", "A/1"),
    ],
    ["an empty stored order lists every canvas in order", [], refs("A/2", "A/1", "B/5")],
    ["a stale reference is dropped", refs("B/9", "B/5", "A/7"), refs("B/5", "A/2", "A/1")],
    ["a repeated reference counts once", refs("B/5", "B/5", "A/1"), refs("B/5", "A/2", "A/1")],
    ["a canvas that is gone is dropped", refs("Z/1", "A/2"), refs("A/2", "A/1", "B/5")],
  ])("%s", (_name, stored, merged) => {
    expect(mergeFocusOrder(stored, canvases)).toEqual(merged);
  });
});
