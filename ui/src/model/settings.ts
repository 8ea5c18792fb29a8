// The user's settings, kept in the data folder's manifest and read tolerantly: each
// missing or invalid field falls back to its default on its own.
import type { GroupOutlineStyle } from "./groupOutline";
import { clampRates, defaultRates } from "./rates";
import type { ReadingRates } from "./rates";
import { isRecord } from "./read";
import type { JsonObject } from "./read";

export type ThemeMode = "light" | "dark" | "system";

export interface ThemeSettings {
  mode: ThemeMode;
  /** Palette id for the light mode. */
  light: string;
  /** Palette id for the dark mode. */
  dark: string;
}

export type WheelAction = "zoom" | "pan";
export type BookView = "scroll" | "pages";

export interface Settings {
  rates: ReadingRates;
  wheel: WheelAction;
  /** How many cards the Focus list holds. */
  nowLimit: number;
  theme: ThemeSettings;
  groupOutline: GroupOutlineStyle;
  agentAccess: boolean;
  /** An app that is not one of the listed AI clients may connect. */
  agentOtherApps: boolean;
  bookView: BookView;
  shareUsage: boolean;
  systemPointers: boolean;
}

/** The Focus list's capacity: a short list of what comes next. */
export const nowLimitRange = Object.freeze({ min: 1, max: 20 });

export const defaultThemeSettings: Readonly<ThemeSettings> = Object.freeze({
  mode: "light",
  light: "paper",
  dark: "night",
});

export const defaultSettings: Readonly<Settings> = Object.freeze({
  rates: defaultRates,
  wheel: "zoom",
  nowLimit: 5,
  theme: defaultThemeSettings,
  groupOutline: "contour",
  agentAccess: false,
  agentOtherApps: false,
  bookView: "scroll",
  shareUsage: false,
  systemPointers: false,
});

const asObject = (value: unknown): JsonObject => (isRecord(value) ? value : {});

const nonEmptyText = (value: unknown, fallback: string) =>
  typeof value === "string" && value !== "" ? value : fallback;

export function normaliseThemeSettings(value: unknown): ThemeSettings {
  const stored = asObject(value);
  const mode = stored.mode === "dark" || stored.mode === "system" ? stored.mode : "light";
  return {
    mode,
    light: nonEmptyText(stored.light, defaultThemeSettings.light),
    dark: nonEmptyText(stored.dark, defaultThemeSettings.dark),
  };
}

/**
 * Stored rates when all three are numbers, held within their bounds: a hand-edited zero
 * would otherwise make every new estimate infinite.
 */
function readRates(value: unknown): ReadingRates {
  if (!isRecord(value)) return { ...defaultRates };
  const { wordsPerMinute, minutesPerPage, playbackSpeed } = value;
  const numbers = [wordsPerMinute, minutesPerPage, playbackSpeed];
  if (!numbers.every((n) => typeof n === "number")) return { ...defaultRates };
  return clampRates(value as unknown as ReadingRates);
}

function readNowLimit(value: unknown): number {
  const valid =
    Number.isInteger(value) &&
    (value as number) >= nowLimitRange.min &&
    (value as number) <= nowLimitRange.max;
  return valid ? (value as number) : defaultSettings.nowLimit;
}

/** A complete record from whatever is stored; keys that are not settings are dropped. */
export function normaliseSettings(value: unknown): Settings {
  const stored = asObject(value);
  const agentAccess = stored.agentAccess === true;
  return {
    rates: readRates(stored.rates),
    wheel: stored.wheel === "pan" ? "pan" : "zoom",
    nowLimit: readNowLimit(stored.nowLimit),
    theme: normaliseThemeSettings(stored.theme),
    groupOutline: stored.groupOutline === "tight" ? "tight" : "contour",
    agentAccess,
    // Settings written before this key existed keep the access they gave.
    agentOtherApps:
      typeof stored.agentOtherApps === "boolean" ? stored.agentOtherApps : agentAccess,
    bookView: stored.bookView === "pages" ? "pages" : "scroll",
    shareUsage: stored.shareUsage === true,
    systemPointers: stored.systemPointers === true,
  };
}

/** The Focus limit typed in the settings: rounded and held within its range. */
export function clampNowLimit(value: unknown, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(nowLimitRange.max, Math.max(nowLimitRange.min, Math.round(value)));
}
