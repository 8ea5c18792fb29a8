import { describe, expect, it } from "vitest";
import {
  cardAtPoint,
  cardsInRect,
  chooseDetailLevel,
  clampZoom,
  detailAtLeast,
  easeInOutCubic,
  fitCamera,
  flightPath,
  isCloseUpLevel,
  panCamera,
  sanitiseCamera,
  screenToWorld,
  visibleWorldRect,
  worldRectToScreen,
  worldToScreen,
  zoomAt,
} from "./camera";
import type { Camera, DetailLevel, Viewport } from "./camera";
import { makeCard } from "../model/testCards";

const view: Viewport = { widthPx: 800, heightPx: 600 };
const camera: Camera = { x: 10, y: -5, zoom: 40 };

function expectFiniteCamera(c: Camera): void {
  expect(Number.isFinite(c.x) && Number.isFinite(c.y) && Number.isFinite(c.zoom)).toBe(true);
  expect(c.zoom).toBeGreaterThan(0);
}

describe("conversions", () => {
  it("maps world to screen and back", () => {
    expect(worldToScreen(camera, view, { x: 10, y: -5 })).toEqual({ x: 400, y: 300 });
    expect(worldToScreen(camera, view, { x: 11, y: -4 })).toEqual({ x: 440, y: 340 });
    expect(screenToWorld(camera, view, { x: 440, y: 340 })).toEqual({ x: 11, y: -4 });
    expect(worldRectToScreen(camera, view, { x: 11, y: -4, w: 2, h: 0.5 })).toEqual({
      x: 440,
      y: 340,
      w: 80,
      h: 20,
    });
    expect(visibleWorldRect(camera, view)).toEqual({ x: 0, y: -12.5, w: 20, h: 15 });
  });

  it("pans so that the world follows the pointer", () => {
    expect(panCamera(camera, 40, -80)).toEqual({ x: 9, y: -3, zoom: 40 });
    expect(panCamera(camera, NaN, 0)).toBe(camera);
  });

  it.each([
    [0.5, 1.5],
    [40, 40],
    [5000, 1200],
    [Infinity, 1200],
    [NaN, 1.5],
  ])("clamps zoom %s to %s", (zoom, expected) => {
    expect(clampZoom(zoom)).toBe(expected);
  });

  it("zooms about a point, keeping the world point under it", () => {
    const point = { x: 600, y: 100 };
    const before = screenToWorld(camera, view, point);
    const zoomed = zoomAt(camera, view, point, 2);
    expect(zoomed.zoom).toBe(80);
    const after = screenToWorld(zoomed, view, point);
    expect(after.x).toBeCloseTo(before.x, 12);
    expect(after.y).toBeCloseTo(before.y, 12);
  });

  it.each([
    ["at the largest zoom", { x: 0, y: 0, zoom: 1200 }, 1.5],
    ["at the smallest zoom", { x: 0, y: 0, zoom: 1.5 }, 0.5],
    ["with a factor of 0", camera, 0],
    ["with a NaN factor", camera, NaN],
  ])("returns the very same camera %s", (_, start, factor) => {
    expect(zoomAt(start, view, { x: 1, y: 2 }, factor)).toBe(start);
  });

  it("repairs stored cameras that are not finite", () => {
    expect(sanitiseCamera({ x: NaN, y: 3, zoom: Infinity })).toEqual({ x: 0, y: 3, zoom: 40 });
    expect(sanitiseCamera({ x: 1, y: 2, zoom: 0.1 })).toEqual({ x: 1, y: 2, zoom: 1.5 });
    expect(sanitiseCamera(camera)).toBe(camera);
  });
});

describe("fitCamera", () => {
  const wide: Viewport = { widthPx: 1280, heightPx: 800 };

  it("centres the rect with the margin free on each side", () => {
    const fitted = fitCamera({ x: 0, y: 0, w: 10, h: 5 }, wide, 0.18);
    expect(fitted.zoom).toBeCloseTo((1280 * 0.64) / 10, 9);
    expect(fitted.x).toBeCloseTo(5, 9);
    expect(fitted.y).toBeCloseTo(2.5, 9);
  });

  it("centres the rect in the band right of a left panel", () => {
    const rect = { x: 0, y: 0, w: 4, h: 4 };
    const fitted = fitCamera(rect, wide, 0.18, { leftPx: 320, rightPx: 0 });
    const centre = worldToScreen(fitted, wide, { x: 2, y: 2 });
    expect(centre.x).toBeCloseTo(320 + 960 / 2, 9);
    expect(centre.y).toBeCloseTo(400, 9);
  });

  it("leaves 40% of the width when the panels cover more, placed by their widths", () => {
    const rect = { x: 0, y: 0, w: 1, h: 1 };
    const insets = { leftPx: 600, rightPx: 200 };
    const fitted = fitCamera(rect, wide, 0.18, insets);
    const usable = 1280 * 0.4;
    const bandLeft = (600 * (1280 - usable)) / 800;
    const centre = worldToScreen(fitted, wide, { x: 0.5, y: 0.5 });
    expect(centre.x).toBeCloseTo(bandLeft + usable / 2, 9);
    expect(fitted.zoom).toBeCloseTo(Math.min(usable * 0.64, 800 * 0.64), 9);
  });

  it.each([
    ["a zero-size rect", { x: 3, y: 4, w: 0, h: 0 }, wide],
    ["a zero-size viewport", { x: 3, y: 4, w: 2, h: 2 }, { widthPx: 0, heightPx: 0 }],
    ["both at once", { x: 3, y: 4, w: 0, h: 0 }, { widthPx: 0, heightPx: 0 }],
    ["a NaN rect", { x: NaN, y: 4, w: NaN, h: 1 }, wide],
    ["a NaN viewport", { x: 3, y: 4, w: 2, h: 2 }, { widthPx: NaN, heightPx: NaN }],
  ])("gives a finite camera for %s", (_, rect, viewport) => {
    expectFiniteCamera(fitCamera(rect, viewport));
  });
});

describe("hit tests", () => {
  const a = makeCard({ id: "a", rect: { x: 0, y: 0, w: 2, h: 2 } });
  const b = makeCard({ id: "b", rect: { x: 1, y: 1, w: 2, h: 2 } });

  it("finds overlapping cards in order, touching ones excluded", () => {
    expect(cardsInRect([a, b], { x: 2, y: 2, w: 1, h: 1 }).map((c) => c.id)).toEqual(["b"]);
    expect(cardsInRect([a, b], { x: 1.5, y: 1.5, w: 1, h: 1 }).map((c) => c.id)).toEqual([
      "a",
      "b",
    ]);
  });

  it("picks the last card containing the point, edges included", () => {
    expect(cardAtPoint([a, b], { x: 1.5, y: 1.5 })?.id).toBe("b");
    expect(cardAtPoint([a, b], { x: 0, y: 0 })?.id).toBe("a");
    expect(cardAtPoint([a, b], { x: 5, y: 5 })).toBeUndefined();
  });
});

describe("detail levels", () => {
  // A one-hour card at the 4:3 aspect.
  const hourCard = { x: 0, y: 0, w: Math.sqrt(4 / 3), h: 1 / Math.sqrt(4 / 3) };

  it.each<[number, DetailLevel | undefined, DetailLevel]>([
    [40, undefined, "far"],
    [60, undefined, "mid"],
    [46, "mid", "mid"],
    [44, "mid", "far"],
    [51, "far", "far"],
    [55, "far", "mid"],
    [300, undefined, "near"],
    [300, "far", "summary"],
    [400, "far", "near"],
    [1, "near", "far"],
  ])("at zoom %s after %s the card is %s", (zoom, previous, expected) => {
    expect(chooseDetailLevel(hourCard, zoom, previous)).toBe(expected);
  });

  it("keeps a wide thin card below summary while its short side is under 100 px", () => {
    const strip = { x: 0, y: 0, w: 100, h: 0.2 };
    expect(chooseDetailLevel(strip, 400)).toBe("mid");
    expect(chooseDetailLevel(strip, 500)).toBe("summary");
  });

  it("orders levels", () => {
    expect(detailAtLeast("summary", "mid")).toBe(true);
    expect(detailAtLeast("mid", "summary")).toBe(false);
    expect(detailAtLeast(undefined, "far")).toBe(false);
    expect(isCloseUpLevel("near")).toBe(true);
    expect(isCloseUpLevel("mid")).toBe(false);
  });
});

describe("flights", () => {
  it("eases in and out", () => {
    expect(easeInOutCubic(0)).toBe(0);
    expect(easeInOutCubic(0.25)).toBeCloseTo(0.0625, 12);
    expect(easeInOutCubic(0.5)).toBe(0.5);
    expect(easeInOutCubic(1)).toBe(1);
  });

  it("ends exactly at both cameras", () => {
    const from = { x: 0, y: 0, zoom: 40 };
    const to = { x: 30, y: -20, zoom: 90 };
    const flight = flightPath(from, to, view);
    expect(flight.at(0)).toEqual(from);
    expect(flight.at(-1)).toEqual(from);
    expect(flight.at(1)).toEqual(to);
    expect(flight.at(2)).toEqual(to);
    const middle = flight.at(0.5);
    expect(middle.zoom).toBeLessThan(40);
    expect(middle.x).toBeGreaterThan(0);
    expect(middle.x).toBeLessThan(30);
  });

  it("zooms out and back in between distant cameras (the van Wijk-Nuij path)", () => {
    const from = { x: 0, y: 0, zoom: 40 };
    const to = { x: 1000, y: 0, zoom: 40 };
    const flight = flightPath(from, to, view);
    const samples = [0.1, 0.3, 0.5, 0.7, 0.9].map((t) => flight.at(t));
    const zooms = samples.map((c) => c.zoom);
    expect(Math.min(...zooms)).toBe(zooms[2]);
    expect(samples[2].x).toBeCloseTo(500, 6);
    samples.slice(1).forEach((c, i) => expect(c.x).toBeGreaterThan(samples[i].x));
  });

  it("is a pure exponential zoom between cameras with the same centre", () => {
    const flight = flightPath({ x: 2, y: 3, zoom: 10 }, { x: 2, y: 3, zoom: 160 }, view);
    expect(flight.at(0.5).zoom).toBeCloseTo(40, 9);
    expect(flight.at(0.25).zoom).toBeCloseTo(20, 9);
    expect(flight.at(0.5).x).toBe(2);
    expect(flight.durationMs).toBeCloseTo((Math.log(16) / Math.SQRT2) * 380, 9);
  });

  it("lasts 320 ms to the same camera and at most 1100 ms however far", () => {
    expect(flightPath(camera, camera, view).durationMs).toBe(320);
    const far = flightPath(camera, { x: 1e9, y: 1e9, zoom: 1.5 }, view);
    expect(far.durationMs).toBe(1100);
  });

  it.each([
    ["a far target", { x: 1e12, y: -1e12, zoom: 1200 }],
    ["a target beyond squaring range", { x: 1e200, y: 1e200, zoom: 40 }],
    ["a tiny hop", { x: 10 + 1e-7, y: -5, zoom: 40 }],
  ])("stays finite on the way to %s", (_, to) => {
    const flight = flightPath(camera, to, view);
    expect(Number.isFinite(flight.durationMs)).toBe(true);
    for (let t = 0; t <= 1; t += 0.05) expectFiniteCamera(flight.at(t));
  });

  it("stays finite with a zero-size viewport or broken cameras", () => {
    const zero = flightPath(camera, { x: 5, y: 5, zoom: 20 }, { widthPx: 0, heightPx: 0 });
    for (let t = 0; t <= 1; t += 0.1) expectFiniteCamera(zero.at(t));
    const broken = flightPath({ x: NaN, y: 0, zoom: 0 }, { x: 1, y: 1, zoom: Infinity }, view);
    for (let t = 0; t <= 1; t += 0.1) expectFiniteCamera(broken.at(t));
  });
});
