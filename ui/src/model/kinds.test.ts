// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { cardKinds } from "./card";
import { createCloseButton, createIcon, createIconButton } from "./icons";
import { elementPath, iconPaths, pinIconPath } from "./iconPaths";
import { kindFilterOrder, kindIcons, kindLabels, kindOrder, kindPluralLabels } from "./kinds";

describe("kinds", () => {
  it("names, orders and draws every kind", () => {
    const kinds = [...cardKinds, "note"] as const;
    for (const kind of kinds) {
      expect(kindLabels[kind]).toMatch(/^[A-Z]/);
      expect(kindPluralLabels[kind]).toMatch(/^[A-Z]/);
      expect(iconPaths[kindIcons[kind]].length).toBeGreaterThan(0);
    }
    expect([...kindOrder].sort()).toEqual([...cardKinds].sort());
    expect(kindFilterOrder.filter((k) => k !== "note")).toEqual(kindOrder);
    expect(kindFilterOrder.indexOf("note")).toBe(kindFilterOrder.indexOf("document") + 1);
    expect([kindLabels.audio, kindPluralLabels.audio, kindPluralLabels.series]).toEqual([
      "Audio",
      "Audio",
      "Series",
    ]);
  });
});

describe("icon paths", () => {
  it.each([
    ["circle", { cx: 12, cy: 12, r: 1 }, "M11 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0"],
    ["line", { x1: 1, y1: 2, x2: 3, y2: 4 }, "M1 2L3 4"],
    ["rect", { x: 3, y: 3, width: 7, height: 7 }, "M3 3h7v7h-7Z"],
    ["polyline", { points: "1,2 3,4 5,6" }, "M1 2L3 4L5 6"],
    ["polygon", { points: "1 2 3 4" }, "M1 2L3 4Z"],
    ["path", { d: "M0 0" }, "M0 0"],
  ])("draws a %s as a path", (tag, attributes, d) => {
    expect(elementPath(tag, attributes)).toBe(d);
  });

  it("turns a rounded rectangle into a closed path", () => {
    expect(elementPath("rect", { x: 3, y: 3, width: 7, height: 7, rx: 1 })).toMatch(
      /^M4 3h5a1 1 .*Z$/,
    );
  });

  it("gives every icon at least one path and joins the canvas icons into one", () => {
    for (const paths of Object.values(iconPaths)) {
      expect(paths.length).toBeGreaterThan(0);
      for (const d of paths) expect(d).toMatch(/^[Mm]/);
    }
    expect(pinIconPath).toBe(iconPaths.pin.join(" "));
  });
});

describe("icon elements", () => {
  it("builds an inline icon hidden from assistive technology", () => {
    const icon = createIcon("grid");
    expect(icon.getAttribute("class")).toBe("icon");
    expect(icon.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(icon.getAttribute("aria-hidden")).toBe("true");
    expect(icon.querySelectorAll("path")).toHaveLength(iconPaths.grid.length);
  });

  it("builds a button that keeps the focus and calls its handler", () => {
    const onClick = vi.fn();
    const button = createIconButton("Zoom in", "zoom", onClick);
    expect([button.type, button.className, button.title]).toEqual([
      "button",
      "close-button",
      "Zoom in",
    ]);
    expect(button.getAttribute("aria-label")).toBe("Zoom in");
    const press = new MouseEvent("mousedown", { cancelable: true });
    button.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    button.click();
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(createCloseButton("Close", onClick).querySelectorAll("path")).toHaveLength(
      iconPaths.close.length,
    );
  });
});
