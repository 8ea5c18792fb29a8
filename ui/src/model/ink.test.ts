import { describe, expect, it } from "vitest";
import type { InkArrow, InkLabel } from "./ink";
import {
  cleanLabelText,
  copyArrowAt,
  copyLabelAt,
  createCardArrow,
  emptyInk,
  hasReverseArrow,
  isCardToCardArrow,
  isInkEmpty,
  labelBounds,
  moveArrowPoints,
  parseInk,
  parseInkArrow,
  parseInkLabel,
  putArrow,
  putLabel,
  removeArrow,
  removeCardArrows,
  removeLabel,
  reverseArrow,
} from "./ink";

const label: InkLabel = { id: "l1", text: "Hi", x: 1, y: 2, sizeWorld: 0.5, colour: "teal" };
const cardArrow = createCardArrow("a1", "c1", "c2", 0.1);
const pointArrow: InkArrow = {
  id: "a2",
  from: { kind: "card", cardId: "c1" },
  to: { kind: "point", x: 10, y: 0 },
  widthWorld: 0.2,
  colour: "plum",
};

describe("reading stored ink", () => {
  it.each([["text"], [null], [[1, 2]], [5]])("reads %j as the empty ink", (value) => {
    expect(parseInk(value)).toEqual(emptyInk());
  });

  it("reads lists that are not arrays as empty and drops invalid entries", () => {
    expect(parseInk({ labels: 3 })).toEqual(emptyInk());
    const ink = parseInk({ labels: [label, { ...label, sizeWorld: 0 }], arrows: [cardArrow, {}] });
    expect(ink).toEqual({ labels: [label], arrows: [cardArrow] });
  });

  it.each([
    [{ ...label, text: "  a\n\n b " }, "a b"],
    [{ ...label, text: "x".repeat(70) }, "x".repeat(60)],
    [{ ...label, text: "😀".repeat(70) }, "😀".repeat(60)],
  ])("cleans the label text of %j", (stored, text) => {
    expect(parseInkLabel(stored)?.text).toBe(text);
  });

  it.each([
    ["blank text", { ...label, text: "  \n " }],
    ["zero size", { ...label, sizeWorld: 0 }],
    ["infinite x", { ...label, x: Infinity }],
    ["no id", { ...label, id: 4 }],
  ])("drops a label with %s", (_, stored) => {
    expect(parseInkLabel(stored)).toBeUndefined();
  });

  it.each([
    ["red", "clay"],
    [7, "clay"],
    ["pink", "clay"],
    ["graphite", "graphite"],
    [undefined, "clay"],
  ])("reads the colour %j as %j", (colour, read) => {
    expect(parseInkArrow({ ...cardArrow, colour })?.colour).toBe(read);
    expect(parseInkLabel({ ...label, colour })?.colour).toBe(read);
  });

  it("keeps only the fields of a valid end", () => {
    const stored = { ...pointArrow, from: { kind: "card", cardId: "c1", extra: 1 } };
    expect(parseInkArrow(stored)?.from).toEqual({ kind: "card", cardId: "c1" });
  });

  it.each([
    ["a point end with a text coordinate", { ...pointArrow, to: { kind: "point", x: "1", y: 2 } }],
    ["an end of another kind", { ...pointArrow, to: { kind: "group", id: "g" } }],
    ["a card end without an id", { ...pointArrow, from: { kind: "card" } }],
    ["a negative width", { ...pointArrow, widthWorld: -1 }],
  ])("drops an arrow with %s", (_, stored) => {
    expect(parseInkArrow(stored)).toBeUndefined();
  });
});

describe("ink lists", () => {
  const ink = { labels: [label], arrows: [cardArrow, pointArrow] };

  it("replaces an item of the same id or appends it", () => {
    const moved = { ...label, x: 9 };
    expect(putLabel(ink, moved).labels).toEqual([moved]);
    expect(putLabel(ink, { ...label, id: "l2" }).labels).toHaveLength(2);
    expect(putArrow(ink, reverseArrow(cardArrow)).arrows[0].from).toEqual(cardArrow.to);
    expect(ink.labels[0]).toBe(label);
    expect(putLabel(ink, label)).toBe(ink);
    expect(putArrow(ink, pointArrow)).toBe(ink);
  });

  it("removes items and returns the same ink when there is nothing to remove", () => {
    expect(removeLabel(ink, "l1").labels).toEqual([]);
    expect(removeArrow(ink, "a1").arrows).toEqual([pointArrow]);
    expect(removeLabel(ink, "zz")).toBe(ink);
    expect(removeArrow(ink, "zz")).toBe(ink);
    expect(removeCardArrows(ink, "c1").arrows).toEqual([]);
    expect(removeCardArrows(ink, "c2").arrows).toEqual([pointArrow]);
    expect(removeCardArrows(ink, "c9")).toBe(ink);
    expect(isInkEmpty(emptyInk())).toBe(true);
    expect(isInkEmpty(ink)).toBe(false);
  });

  it("finds arrows joining the same cards the other way round", () => {
    const back = { ...reverseArrow(cardArrow), id: "a3" };
    expect(hasReverseArrow({ labels: [], arrows: [cardArrow, back] }, cardArrow)).toBe(true);
    expect(hasReverseArrow({ labels: [], arrows: [cardArrow] }, cardArrow)).toBe(false);
    expect(hasReverseArrow({ labels: [], arrows: [pointArrow] }, pointArrow)).toBe(false);
    expect(isCardToCardArrow(cardArrow)).toBe(true);
    expect(isCardToCardArrow(pointArrow)).toBe(false);
    expect(cardArrow.colour).toBe("clay");
  });

  it("moves and copies point ends only", () => {
    expect(moveArrowPoints(pointArrow, 1, 2).to).toEqual({ kind: "point", x: 11, y: 2 });
    expect(moveArrowPoints(pointArrow, 1, 2).from).toBe(pointArrow.from);
    expect(moveArrowPoints(cardArrow, 1, 2)).toBe(cardArrow);
    const copy = copyArrowAt(pointArrow, { x: 0, y: 0 }, "a9");
    expect(copy).toMatchObject({
      id: "a9",
      to: { kind: "point", x: 0, y: 0 },
      from: pointArrow.from,
    });
    expect(copyArrowAt(cardArrow, { x: 5, y: 5 }, "a8")).toEqual({ ...cardArrow, id: "a8" });
    const free: InkArrow = { ...pointArrow, from: { kind: "point", x: 0, y: 0 } };
    expect(copyArrowAt(free, { x: 0, y: 0 }, "a7")).toMatchObject({
      from: { kind: "point", x: -5, y: 0 },
      to: { kind: "point", x: 5, y: 0 },
    });
    expect(copyLabelAt(label, { x: 7, y: 8 }, "l9")).toEqual({ ...label, id: "l9", x: 7, y: 8 });
  });

  it("cleans typed label text", () => {
    expect(cleanLabelText("\tone\n two  ")).toBe("one two");
  });
});

describe("labelBounds", () => {
  // Measured in the hand font: a line is 1.35 sizes; Latin letters at most 0.68 of a size
  // wide ("m"), a CJK character or an emoji a whole size.
  it.each([
    ["Latin letters, the widest of them", "mmmm", 4 * 0.68],
    ["CJK characters", "漢字", 2 * 1],
    ["emoji, each one character of two code units", "😀😀", 2 * 1.04],
  ])("holds %s as drawn, from the label's point", (_, text, drawnWidth) => {
    const box = labelBounds({ ...label, text, sizeWorld: 2 });
    expect([box.x, box.y]).toEqual([label.x, label.y]);
    expect(box.w).toBeGreaterThanOrEqual(drawnWidth * 2);
    expect(box.w).toBeLessThan(drawnWidth * 2 * 1.2);
    expect(box.h).toBeGreaterThanOrEqual(1.35 * 2);
  });
});
