// The active theme of this page: resolves the user's choice against the system's colour
// scheme, publishes the colours as custom properties and as `palette`, tells the shell
// window its appearance and keeps the local-storage copy for the next first paint.
import { shellCan } from "../shell/capabilities";
import { getCurrentWindow } from "../shell/windows";
import { loadThemeCopy, saveThemeCopy } from "./copy";
import type { Palette } from "./palettes";
import {
  defaultThemeSettings,
  paperTheme,
  resolveTheme,
  type Theme,
  type ThemeMode,
} from "./themes";
import type { ThemeSettings } from "./themes";
import { fonts, themeCssProperties } from "./tokens";

const darkSchemeQuery = "(prefers-color-scheme: dark)";

/** The active theme's colours, replaced as a whole on every change; read at drawing time. */
export let palette: Palette = paperTheme.palette;

let choice: ThemeSettings = loadThemeCopy() ?? { ...defaultThemeSettings };
let active: Theme | undefined;
let followingSystem = false;
const listeners = new Set<() => void>();

function systemQuery(): MediaQueryList | undefined {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(darkSchemeQuery)
    : undefined;
}

function systemPrefersDark(): boolean {
  return systemQuery()?.matches ?? false;
}

/** The current choice, as last given or read from the copy. */
export function themeChoice(): ThemeSettings {
  return { ...choice };
}

export function activeTheme(): Theme | undefined {
  return active;
}

function makeActive(theme: Theme): void {
  active = theme;
  palette = theme.palette;
  const root = document.documentElement;
  for (const [name, value] of Object.entries(themeCssProperties(theme))) {
    root.style.setProperty(name, value);
  }
  root.style.colorScheme = theme.scheme;
  root.dataset.theme = theme.id;
}

function applyTheme(): void {
  const theme = resolveTheme(choice, systemPrefersDark());
  // Written every time, so that the copy's settings always equal the current choice.
  saveThemeCopy(choice);
  if (theme === active) return;
  makeActive(theme);
  for (const listener of [...listeners]) listener();
}

async function setWindowAppearance(mode: ThemeMode): Promise<void> {
  if (!shellCan("window.set_theme")) return;
  try {
    await getCurrentWindow().setTheme(mode === "system" ? null : mode);
  } catch (error) {
    // Card and Focus pad windows are not granted this call; their pages still follow the theme.
    console.warn("The window's theme could not be set", error);
  }
  applyTheme();
}

/** Follows the system's colour scheme from now on, applies the theme, then sets the window's look. */
export function startTheme(): Promise<void> {
  if (!followingSystem) {
    followingSystem = true;
    systemQuery()?.addEventListener("change", applyTheme);
  }
  applyTheme();
  return setWindowAppearance(choice.mode);
}

export function setThemeChoice(settings: ThemeSettings): Promise<void> {
  const previousMode = choice.mode;
  choice = { ...settings };
  applyTheme();
  return settings.mode === previousMode ? Promise.resolve() : setWindowAppearance(settings.mode);
}

/** Calls the listener after every change of the active theme; answers its removal. */
export function onThemeChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Loads the interface and hand fonts so that canvas text is drawn in them; failures are ignored. */
export async function loadInterfaceFonts(): Promise<void> {
  const wanted = [`500 16px ${firstFamily(fonts.family)}`, `400 16px ${firstFamily(fonts.hand)}`];
  for (const font of wanted) {
    try {
      await document.fonts.load(font);
    } catch {
      // Text is drawn with the fallback fonts.
    }
  }
}

function firstFamily(stack: string): string {
  return stack.split(",")[0].trim();
}
