// The built-in themes and how a theme choice picks one of them.
import type { ThemeMode, ThemeSettings } from "../model/settings";
import { nightPalette, paperPalette, type Palette } from "./palettes";

export { defaultThemeSettings } from "../model/settings";
export type { ThemeMode, ThemeSettings };

export type ColorScheme = "light" | "dark";

export interface Theme {
  id: string;
  name: string;
  scheme: ColorScheme;
  palette: Palette;
}

export const paperTheme: Theme = Object.freeze({
  id: "paper",
  name: "Paper",
  scheme: "light",
  palette: paperPalette,
});

export const nightTheme: Theme = Object.freeze({
  id: "night",
  name: "Night",
  scheme: "dark",
  palette: nightPalette,
});

export const builtInThemes: readonly Theme[] = Object.freeze([paperTheme, nightTheme]);

export function defaultThemeFor(scheme: ColorScheme): Theme {
  return scheme === "dark" ? nightTheme : paperTheme;
}

export function schemeOf(mode: ThemeMode, systemPrefersDark: boolean): ColorScheme {
  if (mode === "system") return systemPrefersDark ? "dark" : "light";
  return mode;
}

/** The theme a choice shows; an unknown id, or one of the other scheme, gives the scheme's default. */
export function resolveTheme(settings: ThemeSettings, systemPrefersDark: boolean): Theme {
  const scheme = schemeOf(settings.mode, systemPrefersDark);
  const id = scheme === "dark" ? settings.dark : settings.light;
  const theme = builtInThemes.find((t) => t.id === id && t.scheme === scheme);
  return theme ?? defaultThemeFor(scheme);
}
