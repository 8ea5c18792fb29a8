// The look of every window: themes, palettes, fonts, sizes and pointers.
export { paletteKeys, paperPalette, nightPalette } from "./palettes";
export type { Palette, PaletteKey } from "./palettes";
export {
  builtInThemes,
  defaultThemeFor,
  defaultThemeSettings,
  resolveTheme,
  type ColorScheme,
  type Theme,
  type ThemeMode,
  type ThemeSettings,
} from "./themes";
export { chipGrid, fonts, kebabCase, layoutTokens, themeCssProperties } from "./tokens";
export { themeCopyKey, type ThemeCopy } from "./copy";
export { keepWindowGround, windowGroundFile, windowGroundOption } from "./windowGround";
export {
  activeTheme,
  loadInterfaceFonts,
  onThemeChange,
  palette,
  setThemeChoice,
  startTheme,
  themeChoice,
} from "./theme";
export {
  applyPointers,
  followPointerSetting,
  pointerImages,
  pointerValue,
  setSystemPointers,
  systemPointersKey,
  type PointerName,
} from "./pointers";
