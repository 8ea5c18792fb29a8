import { describe, expect, it } from "vitest";
import {
  clampNowLimit,
  defaultSettings,
  normaliseSettings,
  normaliseThemeSettings,
} from "./settings";

describe("normaliseSettings", () => {
  it.each([[undefined], [null], ["text"], [[1]], [{}]])("reads %j as the defaults", (value) => {
    expect(normaliseSettings(value)).toEqual(defaultSettings);
    expect(normaliseSettings(value).agentOtherApps).toBe(false);
  });

  it("keeps the ten keys in order and drops others", () => {
    expect(Object.keys(normaliseSettings({ extra: 1, wheel: "pan" }))).toEqual([
      "rates",
      "wheel",
      "nowLimit",
      "theme",
      "groupOutline",
      "agentAccess",
      "agentOtherApps",
      "bookView",
      "shareUsage",
      "systemPointers",
    ]);
  });

  it("keeps every valid field", () => {
    const stored = {
      rates: { wordsPerMinute: 300, minutesPerPage: 2, playbackSpeed: 1.5, extra: 1 },
      wheel: "pan",
      nowLimit: 20,
      theme: { mode: "system", light: "linen", dark: "ink" },
      groupOutline: "tight",
      agentAccess: true,
      agentOtherApps: false,
      bookView: "pages",
      shareUsage: true,
      systemPointers: true,
    };
    expect(normaliseSettings(stored)).toEqual(stored);
  });

  it.each([
    ["wheel", "scroll", "zoom"],
    ["nowLimit", 25, 5],
    ["nowLimit", 0, 5],
    ["nowLimit", 2.5, 5],
    ["nowLimit", "7", 5],
    ["groupOutline", "round", "contour"],
    ["agentAccess", "true", false],
    ["bookView", "book", "scroll"],
    ["shareUsage", 1, false],
    ["systemPointers", "yes", false],
  ])("falls back for %s %j alone", (key, value, fallback) => {
    const settings = normaliseSettings({ [key]: value, wheel: key === "wheel" ? value : "pan" });
    expect(settings[key as keyof typeof settings]).toEqual(fallback);
    if (key !== "wheel") expect(settings.wheel).toBe("pan");
  });

  it.each([
    [{ agentAccess: true }, true],
    [{ agentAccess: true, agentOtherApps: false }, false],
    [{ agentAccess: false, agentOtherApps: true }, true],
    [{ agentAccess: true, agentOtherApps: "no" }, true],
  ])("reads other apps' access of %j as %s", (stored, otherApps) => {
    expect(normaliseSettings(stored).agentOtherApps).toBe(otherApps);
  });

  it.each([
    [{ wordsPerMinute: "300", minutesPerPage: 2, playbackSpeed: 1 }, defaultSettings.rates],
    [{ wordsPerMinute: 300, minutesPerPage: 2 }, defaultSettings.rates],
    [
      { wordsPerMinute: 0, minutesPerPage: 100, playbackSpeed: -1 },
      { wordsPerMinute: 50, minutesPerPage: 20, playbackSpeed: 0.5 },
    ],
    [
      { wordsPerMinute: NaN, minutesPerPage: 2, playbackSpeed: 1 },
      { wordsPerMinute: 238, minutesPerPage: 2, playbackSpeed: 1 },
    ],
  ])("reads the rates %j as %j", (rates, read) => {
    expect(normaliseSettings({ rates }).rates).toEqual(read);
  });

  it("gives a fresh rates record that changes to it cannot reach the defaults", () => {
    const settings = normaliseSettings({});
    settings.rates.wordsPerMinute = 1;
    expect(defaultSettings.rates.wordsPerMinute).toBe(238);
  });
});

describe("theme settings", () => {
  it.each([
    [
      { mode: "sepia", light: "", dark: "night" },
      { mode: "light", light: "paper", dark: "night" },
    ],
    [
      { mode: "dark", light: "linen", dark: 3 },
      { mode: "dark", light: "linen", dark: "night" },
    ],
    ["dark", { mode: "light", light: "paper", dark: "night" }],
  ])("reads %j as %j", (stored, theme) => {
    expect(normaliseThemeSettings(stored)).toEqual(theme);
  });
});

describe("clampNowLimit", () => {
  it.each([
    [25, 20],
    [2.5, 3],
    [0, 1],
    [7, 7],
    [NaN, 5],
    ["7", 5],
    [Infinity, 5],
  ])("clampNowLimit(%j, 5) is %d", (value, limit) => {
    expect(clampNowLimit(value, 5)).toBe(limit);
  });
});
