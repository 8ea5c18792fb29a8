import { describe, expect, it } from "vitest";
import {
  cardCornerRadius,
  cardFaceKind,
  cardTextMetrics,
  chipLayout,
  coverTagLayout,
  doneMarkLayout,
  waveformBarCount,
  canvasMetrics,
} from "./metrics";

describe("cardTextMetrics", () => {
  it.each([
    // w, h, title font, badge font, pad, mark
    [84, 27, 12, 11, 6, 14.85],
    [200, 100, 17, 14, 12, 36],
    [400, 300, 18, 14, 12, 36],
    [50, 10, 12, 11, 6, 5.5],
  ])("%d x %d px", (w, h, title, badge, pad, mark) => {
    const metrics = cardTextMetrics(w, h);
    expect(metrics.titleFontPx).toBeCloseTo(title);
    expect(metrics.lineHeightPx).toBeCloseTo(1.25 * title);
    expect(metrics.badgeFontPx).toBeCloseTo(badge);
    expect(metrics.padPx).toBeCloseTo(pad);
    expect(metrics.markPx).toBeCloseTo(mark);
  });
});

describe("cardFaceKind", () => {
  it.each([
    ["title at exactly the least height", 84, 27, "title"],
    ["one px too narrow for a title", 83, 27, "mark"],
    ["a little too short for a title", 84, 26.9, "mark"],
    ["too narrow for a title, a chip", 60, 40, "chip"],
    ["a chip", 36, 40, "chip"],
    ["too narrow for a chip", 35, 40, "mark"],
    ["a mark of 8 px", 16, 16, "mark"],
    ["plain", 10, 10, "plain"],
  ])("%s (%d x %d)", (_name, w, h, kind) => {
    expect(cardFaceKind(w, h)).toBe(kind);
  });
});

describe("chipLayout", () => {
  it("is none for w 35 whatever the height", () => {
    for (const h of [20, 60, 200, 1000]) expect(chipLayout(35, h)).toBeUndefined();
  });

  it("fits a 36 x 40 card", () => {
    const chip = chipLayout(36, 40)!;
    expect(chip.glyphPx).toBeCloseTo(14.4);
    expect(chip.hoursFontPx).toBe(11);
    expect(chip.gapPx).toBeCloseTo(2.16);
  });

  it("is none with a glyph under 11 px", () => {
    expect(chipLayout(100, 30)).toBeUndefined();
  });
});

describe("coverTagLayout", () => {
  it.each([
    ["narrower than 36 px", 35, 200, undefined],
    ["too short for the tag", 100, 30, undefined],
    [
      "a wide card gets a glyph",
      200,
      200,
      { fontPx: 14, heightPx: 21, padPx: 6.3, insetPx: 12, glyphPx: 15.4, gapPx: 4.2 },
    ],
    [
      "a narrow card gets none",
      60,
      60,
      { fontPx: 11, heightPx: 16.5, padPx: 4.95, insetPx: 3.6, glyphPx: 0, gapPx: 3.3 },
    ],
  ])("%s", (_name, w, h, expected) => {
    const tag = coverTagLayout(w, h);
    if (expected === undefined) return expect(tag).toBeUndefined();
    for (const [key, value] of Object.entries(expected)) {
      expect(tag![key as keyof typeof expected]).toBeCloseTo(value);
    }
  });
});

describe("doneMarkLayout", () => {
  it.each([
    ["a 40 x 40 card is too small", 40, 40, undefined],
    ["a 48 x 48 card shows the smallest mark", 48, 48, { sizePx: 12, insetPx: 6 }],
    ["a large card's mark is capped", 400, 300, { sizePx: 30, insetPx: 12 }],
  ])("%s", (_name, w, h, expected) => {
    expect(doneMarkLayout(w, h)).toEqual(expected);
  });
});

describe("small helpers", () => {
  it.each([
    [10, 10, 1.5],
    [100, 100, 5],
    [1000, 1000, 24],
  ])("corner radius of %d x %d is %d", (w, h, r) => {
    expect(cardCornerRadius(w, h)).toBeCloseTo(r);
  });

  it.each([
    [10, canvasMetrics.waveformMarkBars, 5],
    [56, canvasMetrics.waveformMarkBars, 7],
    [400, canvasMetrics.waveformMarkBars, 8],
    [100, canvasMetrics.waveformTitleBars, 13],
  ])("a %d px waveform has bars within its range", (w, range, bars) => {
    expect(waveformBarCount(w, range)).toBe(bars);
  });
});
