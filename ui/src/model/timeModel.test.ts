import { describe, expect, it } from "vitest";
import type { Card, CardUnit, Estimate } from "./card";
import { defaultRates, ratesWithPreset, type ReadingRates } from "./rates";
import { sizeForHours } from "./sizes";
import { fixedNow, makeCard } from "./testCards";
import {
  canSetHours,
  cardSpeedChoices,
  isAtMinimumSize,
  isManualTextCard,
  isReadingEstimate,
  resizeCardByGrip,
  setCardHours,
  setPageCount,
  withReadingSpeed,
} from "./timeModel";

const stamp = fixedNow.toISOString();
const pagesEstimate = (count: number, speed?: "slow"): Estimate =>
  speed
    ? { kind: "derived", basis: { measure: "pages", count }, speed }
    : { kind: "derived", basis: { measure: "pages", count } };
const bookCard = (fields: Partial<Card> = {}) =>
  makeCard({
    type: "book",
    hours: 12.5,
    rect: { x: 0, y: 0, ...sizeForHours(12.5, 2 / 3) },
    source: { kind: "book", pages: 300 },
    estimate: pagesEstimate(300),
    ...fields,
  });
const center = (card: Card) => ({
  x: card.rect.x + card.rect.w / 2,
  y: card.rect.y + card.rect.h / 2,
});
const unit = (id: string, hours: number): CardUnit => ({ id, title: id, hours, done: false });

describe("reading speed of a card", () => {
  it("re-derives a book at a preset's speed about its centre", () => {
    const card = bookCard();
    const slow = withReadingSpeed(card, "slow", defaultRates, fixedNow);
    expect(slow.hours).toBeCloseTo(17.5, 12);
    expect(slow.estimate).toEqual(pagesEstimate(300, "slow"));
    expect(slow.rect.w * slow.rect.h).toBeCloseTo(17.5, 12);
    expect(slow.rect.w / slow.rect.h).toBeCloseTo(2 / 3, 12);
    expect(center(slow).x).toBeCloseTo(center(card).x, 12);
    expect(slow.updatedAt).toBe(stamp);
    const back = withReadingSpeed(slow, undefined, defaultRates, fixedNow);
    expect(back.estimate).toEqual(pagesEstimate(300));
    expect(back.hours).toBeCloseTo(12.5, 12);
  });

  it("returns the very same card when the speed does not change it, and leaves other cards", () => {
    const card = bookCard({ rect: { x: 0.1, y: 0.7, ...sizeForHours(12.5, 2 / 3) } });
    expect(withReadingSpeed(card, undefined, defaultRates, fixedNow)).toBe(card);
    const video = makeCard({
      type: "video",
      estimate: { kind: "derived", basis: { measure: "duration", seconds: 600 } },
    });
    expect(withReadingSpeed(video, "quick", defaultRates, fixedNow)).toBe(video);
  });

  it("offers the default and each preset to reading cards only", () => {
    const choices = cardSpeedChoices(
      bookCard({ estimate: pagesEstimate(300, "slow") }),
      defaultRates,
    );
    expect(choices.map((c) => [c.label, c.speed, c.current])).toEqual([
      ["Default", undefined, false],
      ["Slow", "slow", true],
      ["Normal", "average", false],
      ["Fast", "quick", false],
    ]);
    expect(choices.map((c) => c.hours)).toEqual([12.5, 17.5, 12.5, 7.5]);
    const video = makeCard({
      estimate: { kind: "derived", basis: { measure: "duration", seconds: 9 } },
    });
    expect(cardSpeedChoices(video, defaultRates)).toEqual([]);
    expect(isReadingEstimate(video)).toBe(false);
  });

  it("ticks the speed whose hours the card has once the settings' speeds have changed", () => {
    // 18 pages measured at the default 2.5 minutes a page: 45 minutes.
    const paper = bookCard({ hours: 0.75, estimate: pagesEstimate(18) });
    const current = (rates: ReadingRates) =>
      cardSpeedChoices(paper, rates)
        .filter((choice) => choice.current)
        .map((choice) => choice.label);
    const slow = ratesWithPreset(defaultRates, "slow");
    expect(cardSpeedChoices(paper, slow).map((c) => c.hours)).toEqual([1.05, 1.05, 0.75, 0.45]);
    expect(current(defaultRates)).toEqual(["Default"]);
    expect(current(slow)).toEqual(["Normal"]);
    expect(current({ ...defaultRates, minutesPerPage: 2 })).toEqual(["Normal"]);
    // A card of hours no speed gives has no current speed.
    const resized = { ...paper, hours: 0.6 };
    expect(cardSpeedChoices(resized, slow).some((choice) => choice.current)).toBe(false);
    // A card with its own speed keeps it ticked whatever the settings say.
    const own = bookCard({ hours: 1.05, estimate: pagesEstimate(18, "slow") });
    expect(
      cardSpeedChoices(own, slow)
        .filter((c) => c.current)
        .map((c) => c.label),
    ).toEqual(["Slow"]);
  });
});

describe("setPageCount", () => {
  it.each([
    [0.4, 1],
    [12.6, 13],
    [-5, 1],
  ])("sets %d pages as %d", (typed, count) => {
    const next = setPageCount(bookCard(), typed, defaultRates, fixedNow);
    expect(next.estimate).toEqual(pagesEstimate(count));
    expect(next.source).toEqual({ kind: "book", pages: count });
    expect(next.hours).toBeCloseTo(Math.max(1 / 12, (count * 2.5) / 60), 12);
    expect(next.updatedAt).toBe(stamp);
  });

  it("keeps the estimate's speed", () => {
    const next = setPageCount(
      bookCard({ estimate: pagesEstimate(300, "slow") }),
      100,
      defaultRates,
      fixedNow,
    );
    expect(next.estimate).toEqual(pagesEstimate(100, "slow"));
    expect(next.hours).toBeCloseTo((100 * 3.5) / 60, 12);
  });

  it("leaves the card alone for a count that is not a number or an estimate not in pages", () => {
    const card = bookCard();
    expect(setPageCount(card, NaN, defaultRates, fixedNow)).toBe(card);
    expect(setPageCount(card, 300, defaultRates, fixedNow)).toBe(card);
    const manual = makeCard();
    expect(setPageCount(manual, 10, defaultRates, fixedNow)).toBe(manual);
  });

  it("records a corrected count on the book even when the hours stay the smallest card", () => {
    const tiny = bookCard({
      hours: 1 / 12,
      estimate: pagesEstimate(1),
      source: { kind: "book", pages: 1 },
    });
    const resized = setPageCount(tiny, 1, defaultRates, fixedNow);
    expect(resized.estimate).toEqual(pagesEstimate(1));
  });
});

describe("sizing by hand", () => {
  it("scales parts to typed hours", () => {
    const card = makeCard({
      hours: 4,
      units: [unit("a", 1), unit("b", 3)],
      estimate: pagesEstimate(4),
    });
    const next = setCardHours(card, 3, fixedNow);
    expect(next.units?.map((u) => u.hours)).toEqual([0.75, 2.25]);
    expect(next.hours).toBe(3);
    expect(next.estimate).toEqual({ kind: "manual" });
    expect(next.rect.w * next.rect.h).toBeCloseTo(3, 12);
    expect(next.updatedAt).toBe(stamp);
    expect(card.units?.[0].hours).toBe(1);
  });

  it("keeps typed hours at least the smallest card and ignores hours that are not numbers", () => {
    const card = makeCard();
    expect(setCardHours(card, 0.01, fixedNow).hours).toBe(1 / 12);
    expect(setCardHours(card, NaN, fixedNow)).toBe(card);
    expect(setCardHours(card, Infinity, fixedNow)).toBe(card);
    const sized = setCardHours(card, 2, fixedNow);
    expect(setCardHours(sized, 2, fixedNow)).toBe(sized);
  });

  it.each([
    ["a small square", { w: 0.1, h: 0.1 }, Math.sqrt(1 / 12), Math.sqrt(1 / 12)],
    ["a negative width", { w: -1, h: 2 }, sizeForHours(1 / 12).w, sizeForHours(1 / 12).h],
    ["a zero height", { w: 2, h: 0 }, sizeForHours(1 / 12).w, sizeForHours(1 / 12).h],
    [
      "a size that is not a number",
      { w: NaN, h: 2 },
      sizeForHours(1 / 12).w,
      sizeForHours(1 / 12).h,
    ],
    ["a usable size", { w: 2, h: 1.5 }, 2, 1.5],
  ])("drags the grip to %s", (_, size, w, h) => {
    const card = makeCard({ rect: { x: 3, y: 4, w: 1, h: 1 }, units: [unit("a", 1)] });
    const next = resizeCardByGrip(card, size, fixedNow);
    expect(next.rect.x).toBe(3);
    expect(next.rect.y).toBe(4);
    expect(next.rect.w).toBeCloseTo(w, 12);
    expect(next.rect.h).toBeCloseTo(h, 12);
    expect(next.hours).toBeCloseTo(Math.max(1 / 12, w * h), 12);
    expect(next.units?.[0].hours).toBeCloseTo(next.hours, 12);
    expect(next.estimate).toEqual({ kind: "manual" });
  });

  it("returns the very same card for a grip drag that changes nothing", () => {
    const card = makeCard({ rect: { x: 0, y: 0, w: 2, h: 1.5 }, hours: 3 });
    expect(resizeCardByGrip(card, { w: 2, h: 1.5 }, fixedNow)).toBe(card);
  });
});

describe("questions about hours", () => {
  const markdown = { kind: "markdown", path: "Notes/a.md" } as const;

  it.each([
    ["a manual task", makeCard(), true, false, false],
    [
      "a derived note",
      makeCard({ source: markdown, estimate: pagesEstimate(1) }),
      true,
      false,
      false,
    ],
    ["a manual note", makeCard({ source: markdown }), true, true, false],
    ["a pending link", makeCard({ estimate: { kind: "pending" } }), false, false, false],
    [
      "a derived card at the minimum",
      makeCard({ hours: 1 / 12, estimate: pagesEstimate(1) }),
      false,
      false,
      true,
    ],
  ])("%s", (_, card, setHours, manualText, atMinimum) => {
    expect(canSetHours(card)).toBe(setHours);
    expect(isManualTextCard(card)).toBe(manualText);
    expect(isAtMinimumSize(card)).toBe(atMinimum);
  });
});
