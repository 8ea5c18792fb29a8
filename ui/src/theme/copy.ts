// The copy of the theme choice kept in local storage, read by the index page before first
// paint so that the next start shows the right ground colour at once.
import { normaliseThemeSettings } from "../model/settings";
import { resolveTheme, type ThemeSettings } from "./themes";

export const themeCopyKey = "hollowmere.theme";

export interface ThemeCopy {
  settings: ThemeSettings;
  grounds: { light: string; dark: string };
}

/** The copy for a choice: the ground the choice shows under each scheme. */
export function themeCopyFor(settings: ThemeSettings): ThemeCopy {
  const light = resolveTheme({ ...settings, mode: "light" }, false);
  const dark = resolveTheme({ ...settings, mode: "dark" }, true);
  return {
    settings: { ...settings },
    grounds: { light: light.palette.ground, dark: dark.palette.ground },
  };
}

/** The settings of a stored copy; nothing for no text, text that is not JSON or no settings. */
export function parseThemeCopy(text: string | null): ThemeSettings | undefined {
  if (text === null) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || !("settings" in value)) return undefined;
  return normaliseThemeSettings((value as { settings: unknown }).settings);
}

export function loadThemeCopy(): ThemeSettings | undefined {
  try {
    return parseThemeCopy(localStorage.getItem(themeCopyKey));
  } catch {
    return undefined;
  }
}

export function saveThemeCopy(settings: ThemeSettings): void {
  try {
    localStorage.setItem(themeCopyKey, JSON.stringify(themeCopyFor(settings)));
  } catch {
    // Storage that is full or refused only costs the next start its early ground colour.
  }
}
