import { describe, expect, it } from "vitest";
import {
  chapterEndShare,
  chapterSizes,
  fractionOfPlace,
  lastAtOrBelow,
  placeOfFraction,
} from "./bookPlaces";

// Chapters of 100, 0, 300 and 0 words: an empty chapter inside the book and one at its end.
const sizes = chapterSizes([100, 0, 300, 0]);

describe("book places", () => {
  it("sums chapter starts, counting negative and broken counts as none", () => {
    expect(sizes).toEqual({ starts: [0, 100, 100, 400], total: 400 });
    expect(chapterSizes([-5, 10, Number.NaN, 2])).toEqual({ starts: [0, 0, 10, 10], total: 12 });
  });

  it.each([
    { fraction: 0, place: { chapter: 0, words: 0 } },
    { fraction: 0.25, place: { chapter: 2, words: 0 } },
    { fraction: 0.5, place: { chapter: 2, words: 100 } },
    // The end lies in the last chapter that has words, not in the empty one after it.
    { fraction: 1, place: { chapter: 2, words: 300 } },
    { fraction: 7, place: { chapter: 2, words: 300 } },
    { fraction: -1, place: { chapter: 0, words: 0 } },
    { fraction: Number.NaN, place: { chapter: 0, words: 0 } },
  ])("places fraction $fraction at $place", ({ fraction, place }) => {
    expect(placeOfFraction(sizes, fraction)).toEqual(place);
  });

  it("has only the start for a book without words or chapters", () => {
    expect(placeOfFraction(chapterSizes([0, 0]), 0.7)).toEqual({ chapter: 0, words: 0 });
    expect(placeOfFraction(chapterSizes([]), 0.7)).toEqual({ chapter: 0, words: 0 });
    expect(fractionOfPlace(chapterSizes([0]), { chapter: 0, words: 5 }, false)).toBe(0);
  });

  it.each([
    { place: { chapter: 2, words: 100 }, atEnd: false, fraction: 0.5 },
    { place: { chapter: 2, words: 100 }, atEnd: true, fraction: 1 },
    // Words past a chapter's size count as its end, which lies a hair before the next chapter's
    // start; a chapter past the book's end is the total.
    { place: { chapter: 0, words: 900 }, atEnd: false, fraction: (100 - chapterEndShare) / 400 },
    { place: { chapter: 2, words: 300 }, atEnd: false, fraction: 1 },
    { place: { chapter: 0, words: -3 }, atEnd: false, fraction: 0 },
    { place: { chapter: 9, words: 0 }, atEnd: false, fraction: 1 },
  ])("gives $place the fraction $fraction", ({ place, atEnd, fraction }) => {
    expect(fractionOfPlace(sizes, place, atEnd)).toBe(fraction);
  });

  it("turns a place into a fraction and back without moving it", () => {
    // The last words of a chapter, before an empty chapter and before the book's end, included.
    // A chapter's end and the next chapter's start, at the same count of words, stay apart.
    const places = [0, 1, 37, 250, 299].map((words) => ({ chapter: 2, words }));
    places.push({ chapter: 0, words: 99 }, { chapter: 0, words: 1 }, { chapter: 0, words: 100 });
    for (const place of places) {
      expect(placeOfFraction(sizes, fractionOfPlace(sizes, place, false))).toEqual(place);
    }
    // In a long book a word is a small share, which the fraction must still tell apart.
    const long = chapterSizes([400_000, 350_000, 250_000]);
    for (const place of [
      { chapter: 0, words: 399_999 },
      { chapter: 0, words: 400_000 },
      { chapter: 1, words: 0 },
      { chapter: 1, words: 349_998 },
      { chapter: 1, words: 350_000 },
    ]) {
      expect(placeOfFraction(long, fractionOfPlace(long, place, false))).toEqual(place);
    }
  });

  it("finds the last number at or below a value", () => {
    expect(lastAtOrBelow([0, 10, 10, 30], 10)).toBe(2);
    expect(lastAtOrBelow([0, 10, 30], 29)).toBe(1);
    expect(lastAtOrBelow([5, 10], 1)).toBe(0);
    expect(lastAtOrBelow([], 1)).toBe(0);
  });
});
