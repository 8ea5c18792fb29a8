// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { fitTextToBox, fittedFontPx } from "./fitText";

describe("fittedFontPx", () => {
  it.each([
    ["width decides", 2, 1, 100, 1000, 40],
    ["height decides", 1, 1, 1000, 100, 70],
    ["a very small box still gets 12 px", 2, 1, 10, 10, 12],
  ])("%s", (_name, wpp, hpp, w, h, size) => {
    expect(fittedFontPx(wpp, hpp, w, h)).toBeCloseTo(size);
  });
});

describe("fitTextToBox", () => {
  /** An element that lays its text out at 0.6 em per character and 1.2 em high. */
  function laidOut(shown = true) {
    const element = document.createElement("div");
    const measure = vi.fn(() => {
      const size = parseFloat(element.style.fontSize);
      const chars = (element.textContent ?? "").length;
      return shown
        ? ({ width: chars * 0.6 * size, height: 1.2 * size } as DOMRect)
        : ({ width: 0, height: 0 } as DOMRect);
    });
    element.getBoundingClientRect = measure;
    return { element, measure };
  }

  it("measures a text once and refits it to new boxes", () => {
    const { element, measure } = laidOut();
    fitTextToBox(element, "2h", 120, 1000);
    expect(element.textContent).toBe("2h");
    expect(parseFloat(element.style.fontSize)).toBeCloseTo(80);
    fitTextToBox(element, "2h", 60, 1000);
    expect(parseFloat(element.style.fontSize)).toBeCloseTo(40);
    expect(measure).toHaveBeenCalledTimes(1);
    fitTextToBox(element, "2.5h", 60, 1000);
    expect(measure).toHaveBeenCalledTimes(2);
  });

  it("leaves a hidden element's size alone and measures again once it shows", () => {
    const { element } = laidOut(false);
    element.style.fontSize = "20px";
    fitTextToBox(element, "3h", 120, 1000);
    expect(element.style.fontSize).toBe("20px");
    const shown = laidOut();
    element.getBoundingClientRect = shown.element.getBoundingClientRect;
    shown.element.remove();
    element.getBoundingClientRect = () =>
      ({ width: 2 * 0.6 * parseFloat(element.style.fontSize), height: 10 }) as DOMRect;
    fitTextToBox(element, "3h", 120, 1000);
    expect(parseFloat(element.style.fontSize)).toBeCloseTo(80);
  });
});
