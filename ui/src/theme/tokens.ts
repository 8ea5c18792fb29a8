// Fonts and layout sizes shared by drawing code and, as custom properties, by the stylesheet.
import { paletteKeys } from "./palettes";
import type { Theme } from "./themes";

export const fonts = Object.freeze({
  /** The interface family: cards, captions and every control. */
  family:
    '"DM Sans", ui-sans-serif, system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif',
  mono: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
  /** The hand family of ink labels. */
  hand: '"Patrick Hand", "Segoe Print", "Bradley Hand", cursive',
});

/** Sizes in CSS pixels. */
export const layoutTokens = Object.freeze({
  textBase: 16,
  textLg: 19,
  textXl: 23,
  textSm: 14,
  textXs: 12,
  textReader: 17,
  radiusSm: 6,
  radiusMd: 8,
  radiusLg: 12,
  inset: 16,
  groupRenameMinWidth: 120,
  keyHeight: 46,
  keyDepth: 5,
  keyTravel: 3,
  smallKeyHeight: 28,
  smallKeyDepth: 3,
  dockHeight: 68,
  titleBarHeight: 40,
  nowPageWidth: 312,
  nowRowHeight: 64,
  indexWidth: 320,
  space: Object.freeze([4, 8, 12, 16, 24, 32]),
});

/** The grid of small unit chips, in em. */
export const chipGrid = Object.freeze({ row: 2.1, column: 3.6, gap: 0.25 });

type PixelToken = Exclude<keyof typeof layoutTokens, "space" | "groupRenameMinWidth">;

/** Layout tokens published as style properties; groupRenameMinWidth is read only by code. */
const pixelTokens: readonly PixelToken[] = [
  "textBase",
  "textLg",
  "textXl",
  "textSm",
  "textXs",
  "textReader",
  "radiusSm",
  "radiusMd",
  "radiusLg",
  "inset",
  "keyHeight",
  "keyDepth",
  "keyTravel",
  "smallKeyHeight",
  "smallKeyDepth",
  "dockHeight",
  "titleBarHeight",
  "nowPageWidth",
  "nowRowHeight",
  "indexWidth",
];

/** A lower camel case key written in kebab case: `cardFace` gives `card-face`. */
export function kebabCase(key: string): string {
  return key.replace(/[A-Z]/g, (capital) => "-" + capital.toLowerCase());
}

/** Every custom style property of a theme, by its full name (with the two hyphens). */
export function themeCssProperties(theme: Theme): Record<string, string> {
  const properties: Record<string, string> = {};
  for (const key of paletteKeys) properties["--" + kebabCase(key)] = theme.palette[key];
  properties["--font-family"] = fonts.family;
  properties["--font-family-mono"] = fonts.mono;
  properties["--font-family-hand"] = fonts.hand;
  for (const key of pixelTokens) properties["--" + kebabCase(key)] = `${layoutTokens[key]}px`;
  properties["--radius-pill"] = "999px";
  properties["--unit-row"] = `${chipGrid.row}em`;
  properties["--unit-column"] = `${chipGrid.column}em`;
  properties["--unit-gap"] = `${chipGrid.gap}em`;
  layoutTokens.space.forEach((step, i) => {
    properties[`--space-${i + 1}`] = `${step}px`;
  });
  return properties;
}
