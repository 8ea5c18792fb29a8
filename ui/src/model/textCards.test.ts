import { describe, expect, it } from "vitest";
import type { Card } from "./card";
import { defaultRates } from "./rates";
import { fixedNow, makeCard } from "./testCards";
import {
  applyTextEstimate,
  applyTextEstimateWithTitle,
  createNoteCard,
  createTextCard,
  estimateFromText,
  updateFromText,
} from "./textCards";

const stamp = fixedNow.toISOString();
const contentPath = (id: string) => `.pellory/text/${id}.md`;
const words = (n: number) => Array.from({ length: n }, () => "word").join(" ");
const noteCard = (fields: Partial<Card> = {}) =>
  makeCard({
    type: "document",
    source: { kind: "markdown", path: "Notes/a.md" },
    estimate: { kind: "derived", basis: { measure: "words", count: 2380 } },
    hours: 1 / 6,
    rect: { x: 0, y: 0, w: Math.sqrt(1 / 8), h: Math.sqrt(2 / 9) },
    title: "Old",
    ...fields,
  });

describe("estimateFromText", () => {
  it.each([
    ["", 1, "manual"],
    ["# \n- \n---\n", 1, "manual"],
    [words(10), 1 / 12, "derived"],
    [words(2380), 1 / 6, "derived"],
  ])("a text of %j gives %d hours, %s", (text, hours, kind) => {
    const result = estimateFromText(text, defaultRates);
    expect(result.hours).toBeCloseTo(hours, 12);
    expect(result.estimate.kind).toBe(kind);
  });
});

describe("creating note and text cards", () => {
  it("makes a document card sized by its words, centred on the point", () => {
    const card = createTextCard(
      `# Plan\n${words(2379)}`,
      { x: 10, y: 20 },
      {
        rates: defaultRates,
        contentPath,
        now: fixedNow,
      },
    );
    expect(card.title).toBe("Plan");
    expect(card.type).toBe("document");
    expect(card.hours).toBeCloseTo(1 / 6, 12);
    expect(card.estimate).toEqual({ kind: "derived", basis: { measure: "words", count: 2380 } });
    expect(card.rect.x + card.rect.w / 2).toBeCloseTo(10, 12);
    expect(card.rect.y + card.rect.h / 2).toBeCloseTo(20, 12);
    expect(card.rect.w / card.rect.h).toBeCloseTo(3 / 4, 12);
    expect(card.source).toEqual({ kind: "markdown", path: contentPath(card.id) });
    expect(card.id.slice(0, 9)).toBe(fixedNow.getTime().toString(36).padStart(9, "0"));
    expect([card.createdAt, card.updatedAt, card.progress]).toEqual([stamp, stamp, 0]);
  });

  // A drag of 18 × 14 px at the deepest zoom spans 0.015 × 0.012 canvas units.
  const tiny = Math.sqrt(1 / 12 / (0.015 * 0.012));
  it.each([
    ["the drawn rectangle", { x: 1, y: 2, w: 3, h: 2 }, { x: 1, y: 2, w: 3, h: 2 }],
    [
      "a rectangle smaller than the smallest card, grown about its middle in its shape",
      { x: 1, y: 2, w: 0.015, h: 0.012 },
      {
        x: 1.0075 - (0.015 * tiny) / 2,
        y: 2.006 - (0.012 * tiny) / 2,
        w: 0.015 * tiny,
        h: 0.012 * tiny,
      },
    ],
    // 6 × 0.5 units: the same 3 hours, three to one about the same middle.
    [
      "a strip thinner than three to one, made that shape",
      { x: 0, y: 0, w: 6, h: 0.5 },
      { x: 3 - 1.5, y: 0.25 - 0.5, w: 3, h: 1 },
    ],
    [
      "a tall strip, made one to three",
      { x: 0, y: 0, w: 0.5, h: 6 },
      { x: 0.25 - 0.5, y: 3 - 1.5, w: 1, h: 3 },
    ],
    // A 700 × 4 px drag at the deepest zoom: made three to one, then grown to the smallest card.
    [
      "a thin strip below the smallest card, made three to one and grown",
      { x: 0, y: 0, w: 700 / 1200, h: 4 / 1200 },
      {
        x: 350 / 1200 - Math.sqrt(3 / 12) / 2,
        y: 2 / 1200 - Math.sqrt(1 / 36) / 2,
        w: Math.sqrt(3 / 12),
        h: Math.sqrt(1 / 36),
      },
    ],
  ])("makes a note card of %s, as many hours as its area", (_, drawn, rect) => {
    const card = createNoteCard(drawn, { contentPath, now: fixedNow });
    expect(card.title).toBe("New card");
    for (const side of ["x", "y", "w", "h"] as const) {
      expect(card.rect[side]).toBeCloseTo(rect[side], 12);
    }
    expect(card.hours).toBeCloseTo(card.rect.w * card.rect.h, 12);
    expect(card.estimate).toEqual({ kind: "manual" });
  });
});

describe("sizing to the text", () => {
  it("re-sizes a card to its text about its centre and scales its parts", () => {
    const card = noteCard({ units: [{ id: "u", title: "u", hours: 1 / 6, done: false }] });
    const next = applyTextEstimate(card, words(4760), defaultRates, fixedNow);
    expect(next.hours).toBeCloseTo(1 / 3, 12);
    expect(next.units?.[0].hours).toBeCloseTo(1 / 3, 12);
    expect(next.title).toBe("Old");
    expect(next.updatedAt).toBe(stamp);
    expect(
      applyTextEstimateWithTitle(card, `# New\n${words(4759)}`, defaultRates, fixedNow).title,
    ).toBe("New");
  });

  it("returns the very same card when the text gives the same size", () => {
    const card = applyTextEstimate(noteCard(), words(2380), defaultRates, fixedNow);
    expect(applyTextEstimate(card, words(2380), defaultRates, fixedNow)).toBe(card);
  });
});

describe("updateFromText", () => {
  it("changes only the title of a manual card", () => {
    const card = noteCard({ estimate: { kind: "manual" }, hours: 2 });
    const next = updateFromText(card, `# New\n${words(5000)}`, defaultRates, fixedNow);
    expect(next.title).toBe("New");
    expect(next.hours).toBe(2);
    expect(next.updatedAt).toBe(stamp);
    expect(updateFromText(next, "# New\nother", defaultRates, fixedNow)).toBe(next);
  });

  it("keeps the same record when title, hours and estimate kind are unchanged", () => {
    const card = noteCard({
      title: words(12),
      estimate: { kind: "derived", basis: { measure: "words", count: 10 } },
      hours: 1 / 12,
    });
    expect(updateFromText(card, words(12), defaultRates, fixedNow)).toBe(card);
  });

  it("re-derives a derived card and turns it manual when no words remain", () => {
    const card = noteCard({ title: "word word" });
    const longer = updateFromText(card, words(4760), defaultRates, fixedNow);
    expect(longer.hours).toBeCloseTo(1 / 3, 12);
    expect(longer.rect.w * longer.rect.h).toBeCloseTo(1 / 3, 12);
    const emptied = updateFromText(card, "", defaultRates, fixedNow);
    expect(emptied.title).toBe("Untitled");
    expect(emptied.hours).toBe(1);
    expect(emptied.estimate).toEqual({ kind: "manual" });
    expect(updateFromText(emptied, words(5000), defaultRates, fixedNow).hours).toBe(1);
  });
});
