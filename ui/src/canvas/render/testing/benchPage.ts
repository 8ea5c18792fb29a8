// The browser benchmark's page: draws sample canvases with the real renderer on a real
// canvas and times each frame, pixels included (a one-pixel read makes the canvas finish
// painting before the clock stops).
import type { Camera, DetailLevel } from "../../camera";
import { CanvasRenderer } from "../renderer";
import { benchCanvas, BenchFrames, benchViewport, panPath, zoomPath } from "./benchFrames";

export interface PathTimes {
  count: number;
  path: string;
  frames: number;
  medianMs: number;
  p95Ms: number;
  /** Cards drawn at each level, summed over the path's frames. */
  levels: Record<DetailLevel, number>;
}

/** The value at that share of the sorted figures (0.5 the median), rounding up. */
export function percentile(sorted: readonly number[], share: number): number {
  const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil(share * sorted.length) - 1));
  return sorted[index];
}

function timePath(
  renderer: CanvasRenderer,
  ctx: CanvasRenderingContext2D,
  frames: BenchFrames,
  path: readonly Camera[],
): { times: number[]; levels: Record<DetailLevel, number> } {
  const times: number[] = [];
  const levels: Record<DetailLevel, number> = { far: 0, mid: 0, summary: 0, near: 0 };
  for (const camera of path) {
    const frame = frames.frame(camera);
    const counts = frames.levelCounts(frame);
    for (const level of Object.keys(levels) as DetailLevel[]) levels[level] += counts[level];
    const started = performance.now();
    renderer.render(frame);
    ctx.getImageData(0, 0, 1, 1);
    times.push(performance.now() - started);
  }
  return { times, levels };
}

/** Times each frame of a pan and of a zoom through every level, for each card count. */
export function runRenderBench(
  counts: readonly number[],
  framesPerPath: number,
  dpr: number,
): PathTimes[] {
  const element = document.createElement("canvas");
  document.body.append(element);
  const renderer = new CanvasRenderer(element);
  renderer.resize(benchViewport, dpr);
  const ctx = element.getContext("2d") as CanvasRenderingContext2D;
  const results: PathTimes[] = [];
  for (const count of counts) {
    const canvas = benchCanvas(count);
    const paths: [string, Camera[]][] = [
      ["pan", panPath(canvas, framesPerPath)],
      ["zoom", zoomPath(canvas, framesPerPath)],
    ];
    for (const [name, path] of paths) {
      const frames = new BenchFrames(canvas);
      // One pass to fill the outline cache and warm the code, then the timed pass.
      timePath(renderer, ctx, frames, path);
      const { times, levels } = timePath(renderer, ctx, frames, path);
      const sorted = [...times].sort((a, b) => a - b);
      results.push({
        count,
        path: name,
        frames: times.length,
        medianMs: percentile(sorted, 0.5),
        p95Ms: percentile(sorted, 0.95),
        levels,
      });
    }
  }
  element.remove();
  return results;
}
