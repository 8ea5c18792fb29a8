import { describe, expect, it } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import type { ReportLine } from "./progressReport";
import {
  lineTitle,
  pieceHash,
  pieceMaterial,
  progressDeltaText,
  weekRangeText,
  weekTitle,
} from "./progressTexts";

process.env.TZ = "America/New_York";

const local = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();

function line(
  card: Card | undefined,
  fromFill: number,
  toFill: number,
  title?: string,
): ReportLine {
  return {
    canvasId: "c",
    canvasTitle: "C",
    cardId: "x",
    card,
    title,
    hours: 1,
    fromFill,
    toFill,
    finished: false,
  };
}

const units = (count: number, label = "Chapter") =>
  Array.from({ length: count }, (_, i) => ({
    id: `u${i}`,
    title: `${label} ${i + 1}`,
    hours: 1,
    done: false,
  }));

describe("progressDeltaText", () => {
  it.each([
    [
      "a book of 300 pages",
      makeCard({
        type: "book",
        source: { kind: "book", title: "B", pages: 300 } as Card["source"],
      }),
      0.2,
      0.5,
      "p. 60 → p. 150",
    ],
    [
      "an article of 4,321 words",
      makeCard({ estimate: { kind: "derived", basis: { measure: "words", count: 4321 } } }),
      0,
      0.5,
      "2,200 words",
    ],
    [
      "a podcast file of 5400 s",
      makeCard({ estimate: { kind: "derived", basis: { measure: "duration", seconds: 5400 } } }),
      0.1,
      0.2,
      "9:00 → 18:00",
    ],
    [
      "twelve chapters, three read",
      makeCard({ units: units(12) }),
      0,
      0.25,
      "0 → 3 of 12 chapters",
    ],
    [
      "parts without a known word",
      makeCard({ units: units(4, "Bit") }),
      0,
      0.5,
      "0 → 2 of 4 units",
    ],
    // Three parts read this week on a card that had three before: it stands at six.
    [
      "eight parts, three more read",
      makeCard({ units: units(8, "Bit") }),
      0.375,
      0.75,
      "3 → 6 of 8 units",
    ],
    ["a plain card", makeCard(), 0.104, 0.5, "10% → 50%"],
    [
      "too few words to count falls back to percentages",
      makeCard({ estimate: { kind: "derived", basis: { measure: "words", count: 100 } } }),
      0,
      0.2,
      "0% → 20%",
    ],
  ])("%s", (_, card, from, to, text) => {
    expect(progressDeltaText(line(card, from, to))).toBe(text);
  });

  it("says nothing for a deleted card", () => {
    expect(progressDeltaText(line(undefined, 0, 1))).toBeUndefined();
  });
});

describe("week and line texts", () => {
  const now = local(2026, 3, 20);
  it.each([
    [local(2026, 3, 2), "Week of March 2", "Mar 2–8"],
    [local(2026, 3, 30), "Week of March 30", "Mar 30 – Apr 5"],
    [local(2025, 12, 29), "Week of December 29, 2025", "Dec 29 – Jan 4"],
    // The week summer time begins in New York still ends on Sunday the 14th.
    [local(2026, 3, 9), "Week of March 9", "Mar 9–15"],
  ])("%#", (start, title, range) => {
    expect(weekTitle(start, now)).toBe(title);
    expect(weekRangeText(start)).toBe(range);
  });

  it.each([
    [makeCard(), "  ", "Untitled card"],
    [undefined, undefined, "Deleted card"],
    [undefined, " Old ", "Old"],
  ])("titles a line %#", (card, title, text) => {
    expect(lineTitle(line(card, 0, 1, title))).toBe(text);
  });

  it("gives a piece its look from a hash of the card id", () => {
    expect(pieceHash("")).toBe(2166136261);
    expect(pieceHash("a")).toBe(0xe40c292c);
    expect([pieceMaterial("book"), pieceMaterial("podcast"), pieceMaterial(undefined)]).toEqual([
      "cloth",
      "case",
      "kraft",
    ]);
  });
});
