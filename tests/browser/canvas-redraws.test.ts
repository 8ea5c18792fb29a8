// Shortcuts in drawing the world canvas, in Chromium, against drawing it the long way:
// - while only the camera moves, a move by whole device pixels shifts the last picture and
//   draws the uncovered strips;
// - group outlines are drawn from paths kept in world units rather than traced each frame.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useChromium } from "./harness";

const served = useChromium();

interface Place {
  /** Where the camera starts: the middle of the sample canvas from afar, or close up on its first group. */
  view: "whole" | "group";
  dpr: number;
}

/**
 * A 900 × 600 stage with a controller holding the 400-card sample canvas, an ink label and an
 * arrow, and the hover on a card; every self-copy of the world canvas is counted.
 */
async function pageWithSample(place: Place): Promise<Page> {
  const page = await served.browser.newPage({
    viewport: { width: 900, height: 600 },
    deviceScaleFactor: place.dpr,
  });
  await page.goto(served.site.url + "/");
  await page.waitForLoadState("networkidle");
  // Kept as text: the test runner would otherwise rewrite the dynamic imports for Node.
  await page.evaluate(`(async () => {
    await import("/src/styles/index.css");
    const { CanvasController } = await import("/src/canvas/controller.ts");
    const { sampleScene } = await import("/src/model/sample.ts");
    const { fitCamera } = await import("/src/canvas/camera.ts");
    const { boundsOf } = await import("/src/model/rect.ts");
    const stage = document.createElement("div");
    stage.className = "stage";
    stage.style.cssText = "position: fixed; inset: 0; width: 900px; height: 600px;";
    document.body.replaceChildren(stage);
    const scene = sampleScene(400);
    const cards = [...scene.cards.values()];
    const first = [...scene.groups.values()][0];
    const groupRect = boundsOf(first.cardIds.map((id) => scene.cards.get(id).rect));
    const a = cards[0], b = cards[1];
    scene.ink = {
      labels: [{ id: "l1", text: "Read these first", x: a.rect.x, y: a.rect.y - 0.6, sizeWorld: 0.5, colour: "clay" }],
      arrows: [{ id: "a1", from: { kind: "card", cardId: a.id }, to: { kind: "card", cardId: b.id }, widthWorld: 0.08, colour: "teal" }],
    };
    const viewport = { widthPx: 900, heightPx: 600 };
    const whole = fitCamera(boundsOf(cards.map((card) => card.rect)), viewport);
    const camera = ${JSON.stringify(place.view)} === "whole"
      ? { ...whole, zoom: whole.zoom * 2 }
      : fitCamera(groupRect, viewport, 0.1);
    const controller = new CanvasController(stage);
    controller.loadScene(scene, camera);
    controller.view.setHover(first.cardIds[0]);
    const canvas = stage.querySelector(".world-layer");
    const ctx = canvas.getContext("2d");
    const drawImage = ctx.drawImage;
    window.selfCopies = 0;
    ctx.drawImage = function (source, ...rest) {
      if (source === canvas) window.selfCopies += 1;
      return drawImage.call(this, source, ...rest);
    };
    window.nextFrame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    window.pixels = () => {
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      return Array.from(new Uint32Array(data.buffer));
    };
    Object.assign(window, { controller });
  })()`);
  await page.evaluate("nextFrame()");
  return page;
}

/**
 * Skia's rasterising is not exactly the same under every whole-pixel shift: coordinates
 * carry float rounding, text snaps to quarter pixels and blurs are cut at the canvas's edge.
 * Those differences stay within a few levels on a few pixels; a strip left undrawn or a
 * state drawn stale changes thousands of pixels by far more.
 */
const roundingLevels = 2;
const maxDifferingShare = 1 / 5000;
const maxLevels = 48;

/**
 * Source of a function for the page comparing two pictures' pixels (32-bit words): how many
 * differ by more than rounding, and the largest difference of one colour channel.
 */
const comparePixels = `(expected, actual) => {
  let differing = 0;
  let largest = 0;
  for (let i = 0; i < expected.length; i++) {
    if (expected[i] === actual[i]) continue;
    let most = 0;
    for (let shift = 0; shift < 32; shift += 8) {
      most = Math.max(most, Math.abs(((expected[i] >>> shift) & 255) - ((actual[i] >>> shift) & 255)));
    }
    largest = Math.max(largest, most);
    if (most > ${roundingLevels}) differing++;
  }
  return { differing, largest, pixels: expected.length };
}`;

interface Comparison {
  /** Pixels of the moved picture that differ from a whole drawing by more than rounding. */
  differing: number;
  /** The largest difference of one colour channel, out of 255. */
  largest: number;
  pixels: number;
  /** Frames that moved the last picture rather than drawing the whole view. */
  selfCopies: number;
}

/**
 * Pans by each move in turn, one frame each, the way a drag does (from the camera where the
 * drag began), and compares the canvas with a whole drawing of the same view.
 */
async function panAndCompare(page: Page, moves: [number, number][]): Promise<Comparison> {
  return page.evaluate(`(async () => {
    const { panCamera } = await import("/src/canvas/camera.ts");
    const start = controller.camera;
    let dx = 0, dy = 0;
    window.selfCopies = 0;
    for (const [x, y] of ${JSON.stringify(moves)}) {
      dx += x; dy += y;
      controller.motion.setCamera(panCamera(start, dx, dy));
      await nextFrame();
    }
    const moved = pixels();
    const selfCopies = window.selfCopies;
    controller.view.loop.invalidate();
    await nextFrame();
    const whole = pixels();
    return { ...(${comparePixels})(whole, moved), selfCopies };
  })()`);
}

/** Brisk moves in every direction, long enough to carry cards, groups and ink across the edges. */
const drag: [number, number][] = [
  ...Array.from({ length: 12 }, () => [9, 4] as [number, number]),
  ...Array.from({ length: 12 }, () => [-13, 2] as [number, number]),
  ...Array.from({ length: 12 }, () => [3, -11] as [number, number]),
  ...Array.from({ length: 12 }, () => [-1, 0] as [number, number]),
];

describe("the world canvas under a moving camera in Chromium", () => {
  it.each([
    { view: "whole", dpr: 1 },
    { view: "group", dpr: 1 },
    { view: "group", dpr: 2 },
  ] satisfies Place[])(
    "moves the picture and leaves what a whole drawing gives ($view, dpr $dpr)",
    async (place) => {
      const page = await pageWithSample(place);
      const result = await panAndCompare(page, drag);
      expect(result.selfCopies).toBe(drag.length);
      expect(result.differing).toBeLessThan(result.pixels * maxDifferingShare);
      expect(result.largest).toBeLessThanOrEqual(maxLevels);
      await page.close();
    },
  );

  it("draws the whole frame for a move by part of a pixel, or after anything else changed", async () => {
    const page = await pageWithSample({ view: "group", dpr: 1 });
    expect(
      (
        await panAndCompare(page, [
          [0.5, 0],
          [0.25, 0.25],
        ])
      ).selfCopies,
    ).toBe(0);
    const changed = await page.evaluate(`(async () => {
      const { panCamera } = await import("/src/canvas/camera.ts");
      window.selfCopies = 0;
      controller.view.setHover(null);
      controller.motion.setCamera(panCamera(controller.camera, 5, 0));
      await nextFrame();
      return window.selfCopies;
    })()`);
    expect(changed).toBe(0);
    await page.close();
  });
});

describe("group outlines from kept paths in Chromium", () => {
  it.each([
    { zoom: 3, dpr: 1 },
    { zoom: 40, dpr: 1 },
    { zoom: 40, dpr: 2 },
  ])(
    "draw what tracing each corner on screen draws (zoom $zoom, dpr $dpr)",
    async ({ zoom, dpr }) => {
      const page = await served.browser.newPage({
        viewport: { width: 900, height: 600 },
        deviceScaleFactor: dpr,
      });
      await page.goto(served.site.url + "/");
      await page.waitForLoadState("networkidle");
      const result: Omit<Comparison, "selfCopies"> & { drawn: number } =
        await page.evaluate(`(async () => {
      const { sampleScene } = await import("/src/model/sample.ts");
      const { groupOutlineShape } = await import("/src/model/groupOutline.ts");
      const outlines = await import("/src/canvas/render/groupOutline.ts");
      const scene = sampleScene(400);
      const shapes = [...scene.groups.values()].map((group) =>
        groupOutlineShape(group.cardIds.map((id) => scene.cards.get(id).rect), "contour"));
      const first = shapes[0].bounds;
      // The first group's corner sits 30 px in from the top left; the rest lie where they fall.
      const toScreen = (p) => ({ x: (p.x - first.x) * ${zoom} + 30.3, y: (p.y - first.y) * ${zoom} + 30.6 });
      const states = ["rest", "hover", "active"];
      const canvases = [0, 1].map(() => {
        const canvas = document.createElement("canvas");
        canvas.width = 900 * ${dpr};
        canvas.height = 600 * ${dpr};
        const ctx = canvas.getContext("2d", { alpha: false });
        ctx.fillStyle = "#f6f3ec";
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.setTransform(${dpr}, 0, 0, ${dpr}, 0, 0);
        return ctx;
      });
      shapes.forEach((shape, i) => {
        const state = states[i % 3];
        outlines.traceGroupOutline(canvases[0], shape, ${zoom}, toScreen);
        outlines.paintGroupOutline(canvases[0], state);
        const path = outlines.groupOutlinePath(shape, shape.bounds);
        const at = toScreen(shape.bounds);
        canvases[1].setTransform(${dpr * zoom}, 0, 0, ${dpr * zoom}, ${dpr} * at.x, ${dpr} * at.y);
        outlines.paintGroupOutline(canvases[1], state, { path, scale: ${zoom} });
        canvases[1].setTransform(${dpr}, 0, 0, ${dpr}, 0, 0);
      });
      const [traced, kept] = canvases.map((ctx) =>
        new Uint32Array(ctx.getImageData(0, 0, 900 * ${dpr}, 600 * ${dpr}).data.buffer));
      const drawn = traced.filter((pixel) => pixel !== traced[0]).length;
      return { ...(${comparePixels})(traced, kept), drawn };
    })()`);
      expect(result.drawn).toBeGreaterThan(result.pixels / 100);
      expect(result.differing).toBeLessThan(result.pixels * maxDifferingShare);
      expect(result.largest).toBeLessThanOrEqual(maxLevels);
      await page.close();
    },
  );
});
