import { describe, expect, it } from "vitest";
import { allowedLinkAddress, linkBoxOf } from "../documentProcess/linkBoxes";
import { pageAtLine } from "./pdfLayout";

describe("PDF layout", () => {
  it.each([
    ["https://example.org/a", true],
    ["http://example.org", true],
    ["mailto:someone@example.org", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not an address", false],
    [42, false],
  ])("lets %s open outside the app: %s", (address, allowed) => {
    expect(allowedLinkAddress(address) !== undefined).toBe(allowed);
  });

  // A 200 × 100 pt page whose coordinates start at the bottom left, as PDF's do.
  const flip = (x: number, y: number) => [x, 100 - y];

  it("measures a link's box from the page's top-left corner", () => {
    expect(linkBoxOf([20, 70, 120, 90], flip, 200, 100)).toEqual({
      x: 0.1,
      y: 0.1,
      w: 0.5,
      h: 0.2,
    });
  });

  it.each([[[1, 2, 3]], [[1, 2, 3, "4"]], [[0, 0, Number.NaN, 1]], ["box"]])(
    "skips the malformed rectangle %j",
    (rect) => {
      expect(linkBoxOf(rect, flip, 200, 100)).toBeUndefined();
    },
  );

  it("finds the page whose top is the last at or above the line", () => {
    const tops = [0, 812, 1624];
    const topOf = (i: number) => tops[i]!;
    expect(pageAtLine(3, topOf, 400)).toBe(1);
    expect(pageAtLine(3, topOf, 812)).toBe(2);
    expect(pageAtLine(3, topOf, 9000)).toBe(3);
    expect(pageAtLine(3, topOf, -5)).toBe(1);
  });
});
