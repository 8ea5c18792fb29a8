import { describe, expect, it } from "vitest";
import {
  pageCountOf,
  spansOf,
  spreadCountOf,
  spreadOfWords,
  wordsAtSpread,
  type ChapterPages,
} from "./pageSpans";

// Three blocks: 0-99 words on page 0, 100-399 across pages 1 to 3, 400-409 on page 4.
const single: ChapterPages = {
  blockStarts: [0, 100, 400],
  words: 410,
  spans: [
    { first: 0, last: 0 },
    { first: 1, last: 3 },
    { first: 4, last: 4 },
  ],
  perSpread: 1,
};
const double: ChapterPages = { ...single, perSpread: 2 };

describe("page spans", () => {
  it("gives a block without boxes the previous block's last page", () => {
    expect(spansOf([[0], [], [2, 1, 3], []])).toEqual([
      { first: 0, last: 0 },
      { first: 0, last: 0 },
      { first: 1, last: 3 },
      { first: 3, last: 3 },
    ]);
    expect(spansOf([[], [1]])[0]).toEqual({ first: 0, last: 0 });
  });

  it("counts pages and spreads, at least one of each", () => {
    expect(pageCountOf(single.spans)).toBe(5);
    expect(pageCountOf([])).toBe(1);
    expect(spreadCountOf(5, 2)).toBe(3);
    expect(spreadCountOf(0, 2)).toBe(1);
  });

  it.each([
    { layout: single, words: 0, spread: 0 },
    { layout: single, words: 99, spread: 0 },
    { layout: single, words: 100, spread: 1 },
    { layout: single, words: 200, spread: 2 },
    { layout: single, words: 399, spread: 3 },
    { layout: single, words: 405, spread: 4 },
    { layout: double, words: 200, spread: 1 },
    { layout: double, words: 405, spread: 2 },
  ])("shows word $words on spread $spread", ({ layout, words, spread }) => {
    expect(spreadOfWords(layout, words)).toBe(spread);
  });

  it.each([
    { layout: single, spread: 0, words: 0 },
    { layout: single, spread: 1, words: 100 },
    // Page 2 is the second of the block's three pages: a third of its words lie before it.
    { layout: single, spread: 2, words: 200 },
    { layout: single, spread: 4, words: 400 },
    { layout: single, spread: 9, words: 410 },
    { layout: double, spread: 1, words: 200 },
  ])("starts spread $spread at word $words", ({ layout, spread, words }) => {
    expect(wordsAtSpread(layout, spread)).toBe(words);
  });

  it("keeps the spread of the words it gives for every spread", () => {
    for (const layout of [single, double]) {
      const spreads = spreadCountOf(pageCountOf(layout.spans), layout.perSpread);
      for (let spread = 0; spread < spreads; spread++) {
        expect(spreadOfWords(layout, wordsAtSpread(layout, spread))).toBe(spread);
      }
    }
  });
});
