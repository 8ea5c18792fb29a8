// Time of the renderer's own work per frame (layout, culling, text fitting, paths), drawing
// into a context that paints nothing, on sample canvases of 1000, 5000 and 20000 cards while
// panning at the default zoom and while zooming from the whole canvas to one card close up.
// Pixels are not painted here: bench/render-browser.mjs measures frames in Chromium.
// Run: npx vitest bench --run bench/render.bench.ts
import { describe } from "vitest";
import type { Camera } from "../ui/src/canvas/camera";
import { CanvasRenderer, type RenderCanvas } from "../ui/src/canvas/render/renderer";
import {
  benchCanvas,
  BenchFrames,
  benchViewport,
  panPath,
  zoomPath,
} from "../ui/src/canvas/render/testing/benchFrames";
import { installPath2D } from "../ui/src/canvas/render/testing/recordingContext";
import { bench, sizes } from "./quick";

/** Frames along each camera path; the benchmark cycles through them. */
const pathFrames = 240;
/** Width per character of the null context's text, in px (a 12 px font's). */
const charWidthPx = 6;

const noop = () => undefined;

/** A 2D context that accepts every call and paints nothing. */
function nullContext(): CanvasRenderingContext2D {
  const measureText = (text: string) =>
    ({
      width: text.length * charWidthPx,
      fontBoundingBoxAscent: 9,
      fontBoundingBoxDescent: 3,
    }) as TextMetrics;
  return new Proxy({ measureText } as Record<string | symbol, unknown>, {
    get: (target, key) => (key in target ? target[key] : noop),
    set: (target, key, value) => {
      target[key] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

function nullCanvas(): RenderCanvas {
  const ctx = nullContext();
  return { width: 0, height: 0, style: { width: "", height: "" }, getContext: () => ctx };
}

installPath2D();

for (const count of sizes([1000, 5000, 20000])) {
  describe(`${count} cards`, () => {
    const canvas = benchCanvas(count);
    const paths: [string, Camera[]][] = [
      ["pan at zoom 40", panPath(canvas, pathFrames)],
      ["zoom from the whole canvas to one card", zoomPath(canvas, pathFrames)],
    ];
    for (const [name, path] of paths) {
      const frames = new BenchFrames(canvas);
      const built = path.map((camera) => frames.frame(camera));
      const renderer = new CanvasRenderer(nullCanvas());
      renderer.resize(benchViewport, 2);
      let step = 0;
      bench(`render a frame: ${name}`, () => {
        renderer.render(built[step++ % built.length]);
      });
    }
  });
}
