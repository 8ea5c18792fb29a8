import { describe, expect, it } from "vitest";
import { parseThemeCopy, themeCopyFor } from "./copy";
import { nightPalette, paletteKeys, paperPalette } from "./palettes";
import { pointerImages, pointerValue } from "./pointers";
import { resolveTheme, type ThemeSettings } from "./themes";
import { kebabCase, themeCssProperties } from "./tokens";
import { paperTheme } from "./themes";

const choice = (mode: ThemeSettings["mode"], light = "paper", dark = "night"): ThemeSettings => ({
  mode,
  light,
  dark,
});

describe("resolveTheme", () => {
  it.each([
    ["light mode, light system", choice("light"), false, "paper"],
    ["light mode, dark system", choice("light"), true, "paper"],
    ["dark mode, light system", choice("dark"), false, "night"],
    ["system mode, dark system", choice("system"), true, "night"],
    ["system mode, light system", choice("system"), false, "paper"],
    ["a dark theme in the light slot", choice("light", "night"), false, "paper"],
    ["a light theme in the dark slot", choice("dark", "paper", "paper"), false, "night"],
    ["an unknown id", choice("dark", "paper", "sepia"), false, "night"],
  ])("%s", (_name, settings, prefersDark, id) => {
    expect(resolveTheme(settings, prefersDark).id).toBe(id);
  });
});

describe("palettes", () => {
  it("name the same 127 colours in both themes", () => {
    expect(paletteKeys).toHaveLength(127);
    expect(Object.keys(paperPalette)).toEqual([...paletteKeys]);
    expect(Object.keys(nightPalette)).toEqual([...paletteKeys]);
  });

  it("give Paper and Night their grounds", () => {
    expect(paperPalette.ground).toBe("#f6f4ee");
    expect(nightPalette.ground).toBe("#202320");
  });
});

describe("custom properties", () => {
  it.each([
    ["cardFace", "card-face"],
    ["ground", "ground"],
    ["keyPrimaryFaceMid", "key-primary-face-mid"],
    ["shadowSideLeft", "shadow-side-left"],
  ])("%s is written %s", (key, kebab) => {
    expect(kebabCase(key)).toBe(kebab);
  });

  it("publish palette keys, fonts and layout tokens", () => {
    const properties = themeCssProperties(paperTheme);
    expect(properties["--card-face"]).toBe("#fffdf8");
    expect(properties["--clothDyeLightness"]).toBeUndefined();
    expect(properties["--cloth-dye-lightness"]).toBe("40%");
    expect(properties["--font-family-hand"]).toMatch(/^"Patrick Hand", /);
    expect(properties["--title-bar-height"]).toBe("40px");
    expect(properties["--small-key-depth"]).toBe("3px");
    expect(properties["--radius-pill"]).toBe("999px");
    expect(properties["--unit-row"]).toBe("2.1em");
    expect(properties["--space-1"]).toBe("4px");
    expect(properties["--space-6"]).toBe("32px");
    expect(properties["--group-rename-min-width"]).toBeUndefined();
    expect(Object.keys(properties)).toHaveLength(127 + 3 + 20 + 1 + 3 + 6);
  });
});

describe("theme copy", () => {
  it("records the ground each scheme would show", () => {
    expect(themeCopyFor(choice("system", "night", "paper"))).toEqual({
      settings: choice("system", "night", "paper"),
      grounds: { light: "#f6f4ee", dark: "#202320" },
    });
  });

  it.each([
    ["no text", null, undefined],
    ["text that is not JSON", "{nope", undefined],
    ["a value that is not an object", "42", undefined],
    ["null", "null", undefined],
    ["no settings key", JSON.stringify({ grounds: {} }), undefined],
    ["a valid copy", JSON.stringify({ settings: choice("dark") }), choice("dark")],
    [
      "bad fields fall back one by one",
      JSON.stringify({ settings: { mode: "sepia", light: "", dark: "night" } }),
      choice("light"),
    ],
    ["settings that are not an object", JSON.stringify({ settings: 3 }), choice("light")],
  ])("%s", (_name, text, settings) => {
    expect(parseThemeCopy(text)).toEqual(settings);
  });
});

describe("pointers", () => {
  const byName = (name: string) => pointerImages.find((p) => p.name === name)!;

  it.each([
    ["arrow", false, 'url("/pointers/arrow.svg") 5 3, default'],
    ["open-hand", false, 'url("/pointers/open-hand.svg") 16 16, grab'],
    ["open-hand", true, "grab"],
    ["cross", true, "crosshair"],
    ["hand", false, 'url("/pointers/hand.svg") 12 3, pointer'],
  ])("%s with system pointers %s", (name, system, value) => {
    expect(pointerValue(byName(name), system)).toBe(value);
  });
});
