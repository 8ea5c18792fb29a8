// Every operation that changes a card's hours: re-deriving with a reading speed or a
// corrected page count, and sizing by hand.
import type { Basis, Card, Estimate, PresetKey } from "./card";
import { cardTextFile } from "./cardOpen";
import { minCardHours } from "./constants";
import { hoursForBasis, presetByKey, ratesForEstimate, readingPresets } from "./rates";
import type { ReadingPreset, ReadingRates } from "./rates";
import { sameRect } from "./rect";
import type { Size } from "./rect";
import { aspectForKind, atLeastSmallestCard, centeredRect, sizeForHours } from "./sizes";
import { unitHoursTolerance } from "./units";

type DerivedEstimate = Estimate & { kind: "derived" };

/** Hours of a derived estimate at the rates, never below the smallest card. */
export function derivedHours(estimate: DerivedEstimate, rates: ReadingRates): number {
  return Math.max(minCardHours, hoursForBasis(estimate.basis, ratesForEstimate(estimate, rates)));
}

/** The card at new hours, its parts scaled to keep their proportions and add up to it. */
export function scaleUnitsTo(card: Card, hours: number): Card {
  if (hours === card.hours) return card;
  const next: Card = { ...card, hours };
  const total = card.units?.reduce((sum, unit) => sum + unit.hours, 0) ?? 0;
  if (card.units && total > 0) {
    const factor = hours / total;
    next.units = card.units.map((unit) => ({ ...unit, hours: unit.hours * factor }));
  }
  return next;
}

function sameEstimate(a: Estimate, b: Estimate): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * The card at new hours and estimate, resized about its centre at its kind's shape and
 * stamped; the very same card when hours, estimate and rectangle are all unchanged.
 */
export function resizeToHours(card: Card, hours: number, estimate: Estimate, now: Date): Card {
  const size = sizeForHours(hours, aspectForKind(card.type));
  // Re-centring at the same size could move the corner by a rounding error.
  const sameSize = size.w === card.rect.w && size.h === card.rect.h;
  const rect = sameSize ? card.rect : centeredRect(card.rect, size);
  if (hours === card.hours && sameEstimate(estimate, card.estimate) && sameRect(rect, card.rect)) {
    return card;
  }
  return { ...scaleUnitsTo(card, hours), rect, estimate, updatedAt: now.toISOString() };
}

export function rederiveCard(
  card: Card,
  estimate: DerivedEstimate,
  rates: ReadingRates,
  now: Date,
): Card {
  return resizeToHours(card, derivedHours(estimate, rates), estimate, now);
}

export function isReadingEstimate(card: Card): boolean {
  const estimate = card.estimate;
  return (
    estimate.kind === "derived" &&
    (estimate.basis.measure === "words" || estimate.basis.measure === "pages")
  );
}

function withSpeed(basis: Basis, speed: PresetKey | undefined): DerivedEstimate {
  return speed === undefined ? { kind: "derived", basis } : { kind: "derived", basis, speed };
}

/** A reading card re-derived at a preset's speed, or at the settings' rates without one. */
export function withReadingSpeed(
  card: Card,
  speed: PresetKey | undefined,
  rates: ReadingRates,
  now: Date,
): Card {
  if (card.estimate.kind !== "derived" || !isReadingEstimate(card)) return card;
  const key = presetByKey(speed)?.key;
  return rederiveCard(card, withSpeed(card.estimate.basis, key), rates, now);
}

export interface SpeedChoice {
  speed: PresetKey | undefined;
  label: string;
  hours: number;
  current: boolean;
  preset?: ReadingPreset;
}

/**
 * The speeds a reading card offers: the default first, then each preset. The current one is
 * the card's own speed; without one, the first whose hours the card has. The settings' speeds
 * may have changed since the card was measured, and the card keeps the hours it had (45m at
 * "Normal" while the default is now "Slow", 1h): then "Default" is not the card's speed.
 */
export function cardSpeedChoices(card: Card, rates: ReadingRates): SpeedChoice[] {
  const estimate = card.estimate;
  if (estimate.kind !== "derived" || !isReadingEstimate(card)) return [];
  const basis = estimate.basis;
  const choices: SpeedChoice[] = [
    {
      speed: undefined,
      label: "Default",
      hours: derivedHours(withSpeed(basis, undefined), rates),
      current: false,
    },
  ];
  for (const preset of readingPresets) {
    choices.push({
      speed: preset.key,
      label: preset.label,
      hours: derivedHours(withSpeed(basis, preset.key), rates),
      current: false,
      preset,
    });
  }
  const own = presetByKey(estimate.speed)?.key;
  const current =
    own !== undefined
      ? choices.find((choice) => choice.speed === own)
      : choices.find((choice) => Math.abs(choice.hours - card.hours) <= unitHoursTolerance);
  if (current !== undefined) current.current = true;
  return choices;
}

/** A card measured in pages with a corrected page count, at least one page. */
export function setPageCount(card: Card, pages: number, rates: ReadingRates, now: Date): Card {
  const estimate = card.estimate;
  if (estimate.kind !== "derived" || estimate.basis.measure !== "pages") return card;
  if (!Number.isFinite(pages)) return card;
  const count = Math.max(1, Math.round(pages));
  const next = rederiveCard(card, { ...estimate, basis: { measure: "pages", count } }, rates, now);
  if (card.source.kind !== "book" || card.source.pages === count) return next;
  return { ...next, source: { ...card.source, pages: count }, updatedAt: now.toISOString() };
}

/** Hours typed by hand: the card becomes a manual estimate at those hours. */
export function setCardHours(card: Card, hours: number, now: Date): Card {
  if (!Number.isFinite(hours)) return card;
  return resizeToHours(card, Math.max(minCardHours, hours), { kind: "manual" }, now);
}

/** The card dragged by its resize grip: the top-left corner stays, the area is the hours. */
export function resizeCardByGrip(card: Card, size: Size, now: Date): Card {
  const { w, h } = atLeastSmallestCard(size);
  const hours = Math.max(minCardHours, w * h);
  const rect = { x: card.rect.x, y: card.rect.y, w, h };
  if (hours === card.hours && card.estimate.kind === "manual" && sameRect(rect, card.rect)) {
    return card;
  }
  return {
    ...scaleUnitsTo(card, hours),
    rect,
    estimate: { kind: "manual" },
    updatedAt: now.toISOString(),
  };
}

export function canSetHours(card: Card): boolean {
  return card.estimate.kind === "manual" || cardTextFile(card) !== undefined;
}

export function isManualTextCard(card: Card): boolean {
  return card.estimate.kind === "manual" && cardTextFile(card) !== undefined;
}

export function isAtMinimumSize(card: Card): boolean {
  return card.estimate.kind === "derived" && card.hours <= minCardHours;
}
