// Reading rates: how words, pages and running time become hours.
import type { Basis, Estimate, PresetKey } from "./card";
import { isFiniteNumber } from "./read";

export interface ReadingRates {
  wordsPerMinute: number;
  minutesPerPage: number;
  /** Factor on running time. */
  playbackSpeed: number;
}

export type RateKey = keyof ReadingRates;

export const defaultRates: Readonly<ReadingRates> = Object.freeze({
  wordsPerMinute: 238,
  minutesPerPage: 2.5,
  playbackSpeed: 1,
});

export interface RateBound {
  min: number;
  max: number;
  /** Step of the settings field. */
  step: number;
}

/** The range each rate may take; outside it estimates stop meaning anything. */
export const rateBounds: Readonly<Record<RateKey, RateBound>> = Object.freeze({
  wordsPerMinute: { min: 50, max: 1000, step: 10 },
  minutesPerPage: { min: 0.25, max: 20, step: 0.25 },
  playbackSpeed: { min: 0.5, max: 4, step: 0.25 },
});

export interface ReadingPreset {
  key: PresetKey;
  label: string;
  wordsPerMinute: number;
  minutesPerPage: number;
}

/** Presets set only the two reading rates; the playback speed is never part of one. */
export const readingPresets: readonly ReadingPreset[] = Object.freeze([
  { key: "slow", label: "Slow", wordsPerMinute: 150, minutesPerPage: 3.5 },
  { key: "average", label: "Normal", wordsPerMinute: 238, minutesPerPage: 2.5 },
  { key: "quick", label: "Fast", wordsPerMinute: 350, minutesPerPage: 1.5 },
]);

/** The playback speeds the settings offer. */
export const playbackSpeeds: readonly number[] = Object.freeze([1, 1.25, 1.5, 2]);

/** The fallback when the value is not a finite number, else the value within the rate's bounds. */
export function clampRate(key: RateKey, value: unknown, fallback: number): number {
  if (!isFiniteNumber(value)) return fallback;
  const bound = rateBounds[key];
  return Math.min(bound.max, Math.max(bound.min, value));
}

/** The rates held within their bounds; a rate that is not a number takes its default. */
export function clampRates(rates: ReadingRates): ReadingRates {
  const wordsPerMinute = clampRate(
    "wordsPerMinute",
    rates.wordsPerMinute,
    defaultRates.wordsPerMinute,
  );
  const minutesPerPage = clampRate(
    "minutesPerPage",
    rates.minutesPerPage,
    defaultRates.minutesPerPage,
  );
  const playbackSpeed = clampRate("playbackSpeed", rates.playbackSpeed, defaultRates.playbackSpeed);
  if (
    wordsPerMinute === rates.wordsPerMinute &&
    minutesPerPage === rates.minutesPerPage &&
    playbackSpeed === rates.playbackSpeed
  ) {
    return rates;
  }
  return { ...rates, wordsPerMinute, minutesPerPage, playbackSpeed };
}

/** A measure that is not a finite, non-negative number counts as nothing measured. */
function measured(value: number): number {
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/**
 * Hours of a basis at the rates, with no minimum (callers apply the smallest card). Rates
 * are held within their bounds here too, so no rate can make an estimate infinite.
 */
export function hoursForBasis(basis: Basis, rates: ReadingRates): number {
  const safe = clampRates(rates);
  // A basis from outside (an importer, a stored card) may carry a measure of no known kind.
  let hours = 0;
  if (basis.measure === "words") hours = measured(basis.count) / safe.wordsPerMinute / 60;
  else if (basis.measure === "pages") hours = (measured(basis.count) * safe.minutesPerPage) / 60;
  else if (basis.measure === "duration")
    hours = measured(basis.seconds) / safe.playbackSpeed / 3600;
  // Only a count near the largest number overflows; it measures nothing real.
  return Number.isFinite(hours) ? hours : 0;
}

export function presetByKey(key: string | undefined): ReadingPreset | undefined {
  return readingPresets.find((preset) => preset.key === key);
}

/** The first preset whose two reading rates equal the rates exactly. */
export function presetOfRates(rates: ReadingRates): ReadingPreset | undefined {
  return readingPresets.find(
    (preset) =>
      preset.wordsPerMinute === rates.wordsPerMinute &&
      preset.minutesPerPage === rates.minutesPerPage,
  );
}

/** The rates with a preset's two reading rates; the same rates when the key names none. */
export function ratesWithPreset(rates: ReadingRates, key: string | undefined): ReadingRates {
  const preset = presetByKey(key);
  if (!preset) return rates;
  return { ...rates, wordsPerMinute: preset.wordsPerMinute, minutesPerPage: preset.minutesPerPage };
}

/** The rates an estimate is computed with: its preset's reading rates when it carries a speed. */
export function ratesForEstimate(estimate: Estimate, rates: ReadingRates): ReadingRates {
  return estimate.kind === "derived" ? ratesWithPreset(rates, estimate.speed) : rates;
}
