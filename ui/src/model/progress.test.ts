import { describe, expect, it } from "vitest";
import type { Basis, Card, CardSource, CardUnit, Estimate } from "./card";
import {
  canAddProgressSlider,
  canRemoveProgressSlider,
  cardDoneHours,
  cardLeftHours,
  cardProgress,
  clampFraction,
  doneUnitCount,
  isCardDone,
  partAtProgress,
  positionText,
  progressAtPart,
  progressText,
  replaceUnits,
  setCardDone,
  toggleCardUnit,
  trackerModeOf,
  UnitToggles,
  unitsProgress,
  withProgress,
} from "./progress";
import { makeCard } from "./testCards";

const unit = (id: string, hours: number, done = false): CardUnit => ({
  id,
  title: id,
  hours,
  done,
});
const ticks = (card: Card) => card.units?.map((u) => u.done);

describe("progress arithmetic", () => {
  it.each([
    [1.2, 1],
    [-0.3, 0],
    [NaN, 0],
    [Infinity, 0],
    [0.4, 0.4],
  ])("clampFraction(%d) is %d", (value, clamped) => {
    expect(clampFraction(value)).toBe(clamped);
  });

  it("reads progress through the clamp", () => {
    expect(isCardDone(makeCard({ progress: 1.2 }))).toBe(true);
    expect(isCardDone(makeCard({ progress: 0.9999995 }))).toBe(true);
    expect(isCardDone(makeCard({ progress: 0.99 }))).toBe(false);
    expect(cardProgress(makeCard({ progress: -0.3 }))).toBe(0);
    const card = makeCard({ hours: 3, progress: 0.25 });
    expect(cardDoneHours(card)).toBe(0.75);
    expect(cardLeftHours(card)).toBe(2.25);
  });

  // A player's measure of a recording's length can differ from the file's in the last digits,
  // so that playing to the end stores a hair short of 1.
  it.each([
    ["played to its end, a whisker short of 1", 0.99999999999804, true, 0],
    ["at the done threshold", 0.999999, true, 0],
    ["marked done", 1, true, 0],
    ["an honest 99%", 0.99, false, 0.01 * 3],
    ["just short of the threshold", 0.9999, false, 0.0001 * 3],
  ])("a 3-hour card %s: done %s, %d hours left", (_, progress, done, left) => {
    const card = makeCard({ hours: 3, progress });
    expect(isCardDone(card)).toBe(done);
    expect(cardLeftHours(card)).toBeCloseTo(left, 12);
    expect(cardDoneHours(card) + cardLeftHours(card)).toBe(3);
    if (done) expect(cardLeftHours(card)).toBe(0);
    else expect(cardLeftHours(card)).toBeGreaterThan(0);
  });

  it("follows the hours of ticked parts, not their number", () => {
    const units = [unit("a", 1, true), unit("b", 1, true), unit("c", 2)];
    expect(unitsProgress(units)).toBe(0.5);
    expect(doneUnitCount(units)).toBe(2);
    expect(unitsProgress([unit("a", 0, true)])).toBe(0);
    expect(unitsProgress([])).toBe(0);
  });
});

describe("progress and parts", () => {
  const card = makeCard({ units: [unit("a", 1), unit("b", 1), unit("c", 2)] });

  it.each([
    [0.5, [true, true, false]],
    [0.4999995, [true, true, false]],
    [0.49, [true, false, false]],
    [1, [true, true, true]],
    [0, [false, false, false]],
  ])("withProgress %d ticks %j", (fraction, expected) => {
    expect(ticks(withProgress(card, fraction))).toEqual(expected);
  });

  it("ticks no part of no hours, and none at all at zero", () => {
    const zero = makeCard({ units: [unit("a", 0), unit("b", 0)] });
    expect(ticks(withProgress(zero, 1))).toEqual([false, false]);
    const leading = makeCard({ units: [unit("a", 0, true), unit("b", 1, true)], progress: 1 });
    expect(ticks(setCardDone(leading, false))).toEqual([false, false]);
  });

  it("returns the very same card when nothing changes, and keeps untouched parts", () => {
    const half = withProgress(card, 0.5);
    expect(withProgress(half, 0.5)).toBe(half);
    const same = makeCard();
    expect(withProgress(same, -1)).toBe(same);
    expect(half.units?.[2]).toBe(card.units?.[2]);
    expect(card.progress).toBe(0);
  });

  it("clears every part when set not done", () => {
    const done = setCardDone(card, true);
    expect(done.progress).toBe(1);
    expect(ticks(setCardDone(done, false))).toEqual([false, false, false]);
  });

  it("toggles one part and sets progress by hours", () => {
    const toggled = toggleCardUnit(card, "c");
    expect(ticks(toggled)).toEqual([false, false, true]);
    expect(toggled.progress).toBe(0.5);
    expect(toggleCardUnit(card, "nope")).toBe(card);
    expect(toggleCardUnit(makeCard(), "a")).toEqual(makeCard());
  });
});

describe("taking back a toggle of a part", () => {
  // Four chapters of 2, 2, 3 and 3 hours, read to a place inside the third.
  const reading = withProgress(
    makeCard({ units: [unit("a", 2), unit("b", 2), unit("c", 3), unit("d", 3)] }),
    0.514,
  );

  it.each<[string, string[], number, boolean[]]>([
    ["a tick and its untick", ["c", "c"], 0.514, [true, true, false, false]],
    ["an untick and its tick", ["b", "b"], 0.514, [true, true, false, false]],
    ["two ticks taken back in turn", ["c", "d", "d", "c"], 0.514, [true, true, false, false]],
    ["one of two ticks taken back", ["c", "d", "d"], 0.7, [true, true, true, false]],
    // Taking back the first of two ticks is a toggle of its own: progress follows the hours.
    ["an untick out of turn", ["c", "d", "c"], 0.7, [true, true, false, true]],
    ["an untick out of turn, toggled back", ["c", "d", "c", "c"], 1, [true, true, true, true]],
  ])("%s", (_name, toggles, progress, expected) => {
    const parts = new UnitToggles();
    const after = toggles.reduce((card, id) => parts.toggle(card, id), reading);
    expect(after.progress).toBe(progress);
    expect(ticks(after)).toEqual(expected);
  });

  it("gives the ticked hours as progress, as a plain toggle does", () => {
    const parts = new UnitToggles();
    expect(parts.toggle(reading, "c")).toEqual(toggleCardUnit(reading, "c"));
    expect(parts.toggle(reading, "nope")).toBe(reading);
  });

  it("takes nothing back once the card's progress or ticks changed in between", () => {
    const parts = new UnitToggles();
    const moved = withProgress(parts.toggle(reading, "c"), 0.75);
    expect(parts.toggle(moved, "c").progress).toBe(0.4);
    const untickedFirst = toggleCardUnit(parts.toggle(reading, "c"), "a");
    expect(parts.toggle(untickedFirst, "c").progress).toBe(0.2);
  });

  it("keeps cards apart by their key", () => {
    const parts = new UnitToggles();
    const ticked = parts.toggle(reading, "c", "A/card1");
    expect(parts.toggle(ticked, "c", "B/card1").progress).toBe(0.4);
    expect(parts.toggle(ticked, "c", "A/card1").progress).toBe(0.514);
  });
});

describe("replaceUnits", () => {
  const card = makeCard({
    progress: 0.5,
    units: [
      { ...unit("x1", 1, true), title: "Intro" },
      { ...unit("x2", 1), title: "Part 2" },
    ],
  });

  it("keeps ticks by trimmed title and sets progress by hours", () => {
    const next = replaceUnits(card, [
      { ...unit("n1", 1), title: " Intro" },
      { ...unit("n2", 1), title: "Part 2" },
      { ...unit("n3", 2), title: "Part 3" },
    ]);
    expect(ticks(next)).toEqual([true, false, false]);
    expect(next.progress).toBe(0.25);
  });

  it("re-applies the previous progress when no new part is ticked", () => {
    const next = replaceUnits(card, [unit("a", 1), unit("b", 1), unit("c", 1), unit("d", 1)]);
    expect(ticks(next)).toEqual([true, true, false, false]);
    expect(next.progress).toBe(0.5);
  });

  it("removes the parts for an empty list and keeps progress", () => {
    const next = replaceUnits(card, []);
    expect(next).not.toHaveProperty("units");
    expect(next.progress).toBe(0.5);
    const plain = makeCard();
    expect(replaceUnits(plain, [])).toBe(plain);
  });
});

describe("position texts", () => {
  const derived = (basis: Basis): Estimate => ({
    kind: "derived",
    basis,
  });
  const videoFile: CardSource = {
    kind: "file",
    type: "video",
    originalName: "v.mp4",
    assetPath: "Files/v.mp4",
  };

  it.each([
    [
      "a 2-hour video",
      { estimate: derived({ measure: "duration", seconds: 7200 }) },
      0.25,
      "30:00 of 2:00:00",
    ],
    ["300 pages", { estimate: derived({ measure: "pages", count: 300 }) }, 0.4, "p. 120 of 300"],
    [
      "a book by words",
      { source: { kind: "book", pages: 300 }, estimate: derived({ measure: "words", count: 9 }) },
      0.25,
      "p. 75 of 300",
    ],
    ["a book without pages", { source: { kind: "book" } }, 0.25, undefined],
    ["words", { estimate: derived({ measure: "words", count: 500 }) }, 0.5, undefined],
    ["a manual card", {}, 0.4, undefined],
  ] as [string, Partial<Card>, number, string | undefined][])(
    "%s at %d",
    (_, fields, progress, text) => {
      const card = makeCard({ ...fields, progress });
      expect(positionText(card)).toBe(text);
      expect(progressText(card)).toBe(text ?? `${Math.round(progress * 100)}%`);
    },
  );

  it("shows a video file's position", () => {
    const card = makeCard({
      source: videoFile,
      estimate: derived({ measure: "duration", seconds: 7200 }),
      progress: 0.25,
    });
    expect(positionText(card)).toBe("30:00 of 2:00:00");
  });
});

describe("part numbers for readers", () => {
  it.each([
    [0.999, 10, 10],
    [1, 10, 10],
    [0, 10, 1],
    [0.2, 10, 3],
    [0.5, 0, 1],
  ])("partAtProgress(%d, %d) is %d", (fraction, parts, part) => {
    expect(partAtProgress(fraction, parts)).toBe(part);
  });

  it("gives the fraction at the start of a part", () => {
    expect(progressAtPart(3, 10)).toBe(0.2);
    expect(progressAtPart(10, 10, true)).toBe(1);
    expect(progressAtPart(3, 0)).toBe(0);
    expect(progressAtPart(30, 10)).toBe(1);
  });
});

describe("trackers", () => {
  const link = (type: string): CardSource =>
    ({ kind: "link", url: "https://x.org", type, domain: "x.org" }) as CardSource;

  it.each([
    ["a card with parts", { units: [unit("a", 1)] }, "units", false, false],
    ["an article with a slider", { type: "article", tracker: "position" }, "position", false, true],
    ["an article", { type: "article" }, "done", true, false],
    ["a book", { type: "book" }, "position", false, true],
    ["a book set to done", { type: "book", tracker: "done" }, "done", true, false],
    [
      "a video link",
      { type: "video", source: link("video"), tracker: "position" },
      "done",
      false,
      false,
    ],
    [
      "an audio file",
      {
        type: "audio",
        source: { kind: "file", type: "audio", originalName: "a", assetPath: "a.mp3" },
      },
      "position",
      false,
      false,
    ],
  ] as [string, Partial<Card>, string, boolean, boolean][])(
    "%s shows %s",
    (_, fields, mode, canAdd, canRemove) => {
      const card = makeCard(fields);
      expect(trackerModeOf(card)).toBe(mode);
      expect(canAddProgressSlider(card)).toBe(canAdd);
      expect(canRemoveProgressSlider(card)).toBe(canRemove);
    },
  );
});
