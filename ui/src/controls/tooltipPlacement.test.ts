import { describe, expect, it } from "vitest";
import { placeTooltip } from "./tooltipPlacement";

const viewport = { width: 800, height: 600 };
const size = { width: 100, height: 30 };

describe("placeTooltip", () => {
  it.each([
    [
      "above an element with room",
      { left: 350, top: 300, width: 100, height: 40 },
      "top",
      "top",
      350,
      262,
    ],
    [
      "below an element at the top edge",
      { left: 350, top: 10, width: 100, height: 40 },
      "top",
      "bottom",
      350,
      58,
    ],
    [
      "above an element at the bottom edge",
      { left: 350, top: 560, width: 100, height: 30 },
      "bottom",
      "top",
      350,
      522,
    ],
    [
      "on the asked side when neither fits",
      { left: 0, top: 0, width: 800, height: 600 },
      "top",
      "top",
      350,
      -38,
    ],
    [
      "clamped at the left edge",
      { left: 0, top: 300, width: 20, height: 20 },
      "top",
      "top",
      8,
      262,
    ],
    [
      "clamped at the right edge",
      { left: 790, top: 300, width: 10, height: 20 },
      "bottom",
      "bottom",
      692,
      328,
    ],
    [
      "to the right, centred vertically",
      { left: 100, top: 100, width: 50, height: 50 },
      "right",
      "right",
      158,
      110,
    ],
    [
      "to the right when the left has no room",
      { left: 20, top: 100, width: 50, height: 50 },
      "left",
      "right",
      78,
      110,
    ],
    [
      "to the left when the right has no room",
      { left: 700, top: 0, width: 50, height: 10 },
      "right",
      "left",
      592,
      8,
    ],
  ] as const)("%s", (_name, box, asked, side, x, y) => {
    expect(placeTooltip(box, size, viewport, asked)).toEqual({ side, x, y });
  });

  it("keeps the gap when the tooltip is wider than the viewport", () => {
    const wide = { width: 900, height: 30 };
    expect(
      placeTooltip({ left: 400, top: 300, width: 10, height: 10 }, wide, viewport, "top").x,
    ).toBe(8);
  });
});
