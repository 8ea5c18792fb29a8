import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Basis } from "./card";
import {
  clampRate,
  clampRates,
  defaultRates,
  hoursForBasis,
  presetOfRates,
  ratesForEstimate,
  ratesWithPreset,
} from "./rates";

const words = (count: number): Basis => ({ measure: "words", count });
const pages = (count: number): Basis => ({ measure: "pages", count });
const seconds = (value: number): Basis => ({ measure: "duration", seconds: value });
const slow = ratesWithPreset(defaultRates, "slow");
const quick = ratesWithPreset(defaultRates, "quick");
const fastPlayback = { ...defaultRates, playbackSpeed: 2 };

describe("hoursForBasis at each speed", () => {
  it.each([
    ["2380 words, default", words(2380), defaultRates, 1 / 6],
    ["2380 words, slow", words(2380), slow, 2380 / 150 / 60],
    ["2380 words, quick", words(2380), quick, 2380 / 350 / 60],
    ["300 pages, default", pages(300), defaultRates, 12.5],
    ["300 pages, slow", pages(300), slow, 17.5],
    ["300 pages, quick", pages(300), quick, 7.5],
    ["7200 s, default", seconds(7200), defaultRates, 2],
    ["7200 s, speed 2", seconds(7200), fastPlayback, 1],
    ["7200 s, speed 2 and slow", seconds(7200), ratesWithPreset(fastPlayback, "slow"), 1],
    ["7200 s, quick", seconds(7200), quick, 2],
    ["10 words, no minimum here", words(10), defaultRates, 10 / 238 / 60],
  ])("%s", (_, basis, rates, hours) => {
    expect(hoursForBasis(basis, rates)).toBeCloseTo(hours, 12);
  });

  it("gives exactly 1/6 hour for 2380 words", () => {
    expect(hoursForBasis(words(2380), defaultRates)).toBe(1 / 6);
  });

  it.each([
    ["a zero rate", words(1000), { ...defaultRates, wordsPerMinute: 0 }, 1000 / 50 / 60],
    ["a negative speed", seconds(3600), { ...defaultRates, playbackSpeed: -1 }, 2],
    [
      "a rate that is not a number",
      pages(10),
      { ...defaultRates, minutesPerPage: NaN },
      (10 * 2.5) / 60,
    ],
    ["a huge rate", words(1000), { ...defaultRates, wordsPerMinute: 1e9 }, 1000 / 1000 / 60],
    ["a count that is not a number", words(NaN), defaultRates, 0],
    ["an infinite count", pages(Infinity), defaultRates, 0],
    ["a negative count", seconds(-60), defaultRates, 0],
  ])("holds the estimate finite with %s", (_, basis, rates, hours) => {
    expect(hoursForBasis(basis, rates)).toBeCloseTo(hours, 12);
  });

  it("never gives an estimate that is not a finite number", () => {
    const anyNumber = fc.oneof(fc.double(), fc.constantFrom(0, -0, NaN, Infinity, -Infinity));
    fc.assert(
      fc.property(
        fc.constantFrom("words", "pages", "duration"),
        anyNumber,
        anyNumber,
        anyNumber,
        anyNumber,
        (measure, count, wordsPerMinute, minutesPerPage, playbackSpeed) => {
          const basis = (
            measure === "duration" ? { measure, seconds: count } : { measure, count }
          ) as Basis;
          const hours = hoursForBasis(basis, { wordsPerMinute, minutesPerPage, playbackSpeed });
          expect(Number.isFinite(hours) && hours >= 0).toBe(true);
        },
      ),
    );
  });
});

describe("rates and presets", () => {
  it.each([
    [{ wordsPerMinute: 238, minutesPerPage: 2.5, playbackSpeed: 1.75 }, "average"],
    [{ wordsPerMinute: 150, minutesPerPage: 3.5, playbackSpeed: 1 }, "slow"],
    [{ wordsPerMinute: 240, minutesPerPage: 2.5, playbackSpeed: 1 }, undefined],
    [{ wordsPerMinute: 238, minutesPerPage: 2.4, playbackSpeed: 1 }, undefined],
  ])("presetOfRates(%j) is %j", (rates, key) => {
    expect(presetOfRates(rates)?.key).toBe(key);
  });

  it("puts a preset's two reading rates in and keeps the playback speed", () => {
    expect(ratesWithPreset(fastPlayback, "quick")).toEqual({
      wordsPerMinute: 350,
      minutesPerPage: 1.5,
      playbackSpeed: 2,
    });
    expect(ratesWithPreset(fastPlayback, "turbo")).toBe(fastPlayback);
    expect(ratesWithPreset(fastPlayback, undefined)).toBe(fastPlayback);
  });

  it("computes an estimate with its own speed", () => {
    const estimate = { kind: "derived", basis: words(1), speed: "slow" } as const;
    expect(ratesForEstimate(estimate, fastPlayback)).toEqual({ ...slow, playbackSpeed: 2 });
    expect(ratesForEstimate({ kind: "manual" }, fastPlayback)).toBe(fastPlayback);
  });

  it.each([
    ["wordsPerMinute", 20, 50],
    ["wordsPerMinute", 5000, 1000],
    ["wordsPerMinute", 333, 333],
    ["minutesPerPage", 0.1, 0.25],
    ["minutesPerPage", 2.33, 2.33],
    ["playbackSpeed", 8, 4],
    ["playbackSpeed", "2", 7],
    ["playbackSpeed", NaN, 7],
  ] as const)("clampRate(%s, %j) is %d", (key, value, clamped) => {
    expect(clampRate(key, value, 7)).toBe(clamped);
  });

  it("holds every rate within its bounds and keeps rates already within them", () => {
    expect(clampRates({ wordsPerMinute: 0, minutesPerPage: 99, playbackSpeed: NaN })).toEqual({
      wordsPerMinute: 50,
      minutesPerPage: 20,
      playbackSpeed: 1,
    });
    const within = { wordsPerMinute: 300, minutesPerPage: 2, playbackSpeed: 1.5 };
    expect(clampRates(within)).toBe(within);
  });
});
