import { describe, expect, it } from "vitest";
import {
  cardAddressRef,
  cardWindowAddress,
  cardWindowLabel,
  isFocusPadAddress,
  parseFocusPadRecord,
  revivalOf,
  sampleCount,
} from "./identity";

describe("card window labels", () => {
  it.each([
    ["My canvas", "k2", "card-My_20_canvas-k2"],
    ["Été", "k2", "card-_c9_t_e9_-k2"],
    ["\u{1F4DA}", "k2", "card-_1f4da_-k2"],
    ["plain42", "a-b", "card-plain42-a-b"],
  ])("%s / %s -> %s", (canvasId, cardId, label) => {
    expect(cardWindowLabel(canvasId, cardId)).toBe(label);
  });
});

describe("card window addresses", () => {
  it("encodes the reference as one query component", () => {
    expect(cardWindowAddress("My canvas", "k2")).toBe("/?card=My%20canvas%2Fk2");
  });

  it.each([
    ["/?card=Books%2Fk2", { canvasId: "Books", cardId: "k2" }],
    ["/?card=Books/a/b", { canvasId: "Books", cardId: "a/b" }],
    ["card=Books%2Fk2", { canvasId: "Books", cardId: "k2" }],
    ["/?card=%2Fk2", undefined],
    ["/?card=Books%2F", undefined],
    ["/?card=Books", undefined],
    ["/?card=", undefined],
    ["/?pad=focus", undefined],
  ])("%s", (address, ref) => {
    expect(cardAddressRef(address)).toEqual(ref);
  });

  it("reads back what it writes, for awkward ids", () => {
    for (const [canvasId, cardId] of [
      ["My canvas", "k2"],
      ["a&b=c?d", "x/y"],
      ["Été \u{1F4DA}", "z"],
    ]) {
      expect(cardAddressRef(cardWindowAddress(canvasId!, cardId!))).toEqual({ canvasId, cardId });
    }
  });
});

describe("other address queries", () => {
  it.each([
    ["/?pad=focus", true],
    ["pad=focus", true],
    ["/?pad=Focus", false],
    ["/?pad=", false],
    ["/", false],
  ])("pad in %s -> %s", (address, expected) => {
    expect(isFocusPadAddress(address)).toBe(expected);
  });

  it.each([
    ["/?sample=1000", 1000],
    ["/?sample=0", 0],
    ["/?sample=-3", 0],
    ["/?sample=abc", 0],
    ["/?sample=", 0],
    ["/", 0],
  ])("sample in %s -> %s", (address, expected) => {
    expect(sampleCount(address)).toBe(expected);
  });

  it.each([
    ["/?revived=crashed", "crashed"],
    ["/?card=c%2Fk&revived=memory", "memory"],
    ["/?revived=ended", "ended"],
    ["/?revived=tired", undefined],
    ["/?sample=4", undefined],
  ])("revival in %s -> %s", (address, expected) => {
    expect(revivalOf(address)).toBe(expected);
  });
});

describe("Focus pad record", () => {
  it.each([
    [null, { out: false, pinned: false }],
    ["out", { out: false, pinned: false }],
    [
      { out: "yes", x: 10 },
      { out: false, pinned: false },
    ],
    [
      { out: true, pinned: true, x: 10, y: 20 },
      { out: true, pinned: true, x: 10, y: 20 },
    ],
    [
      { out: 1, pinned: "true", x: "10", y: 20 },
      { out: false, pinned: false },
    ],
  ])("%j", (value, record) => {
    expect(parseFocusPadRecord(value)).toEqual(record);
  });
});
