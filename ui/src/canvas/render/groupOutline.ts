// The dashed outline around a proximity group: its rounded path on screen and its paint in
// each state. Also drawn by the settings' outline preview.
import type { OutlineShape } from "../../model/groupOutline";
import type { Point } from "../../model/rect";
import { palette } from "../../theme/theme";
import { canvasMetrics as m } from "../view/metrics";

export type GroupOutlineState = "rest" | "hover" | "active";

/** A loop needs this many corners to enclose anything. */
const minLoopPoints = 3;

function middle(a: Point, b: Point): Point {
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

/** One path of all the outline's loops, each corner rounded as far as its edges allow. */
export function traceGroupOutline(
  ctx: CanvasRenderingContext2D,
  outline: OutlineShape,
  zoom: number,
  toScreen: (point: Point) => Point,
): void {
  ctx.beginPath();
  addOutlineLoops(ctx, outline, zoom, toScreen);
}

/**
 * The outline as a path in world units from `origin`, to be drawn at any zoom through the
 * context's transform (see `paintGroupOutline`).
 */
export function groupOutlinePath(outline: OutlineShape, origin: Point): Path2D {
  const path = new Path2D();
  addOutlineLoops(path, outline, 1, (p) => ({ x: p.x - origin.x, y: p.y - origin.y }));
  return path;
}

function addOutlineLoops(
  ctx: CanvasPath,
  outline: OutlineShape,
  zoom: number,
  toScreen: (point: Point) => Point,
): void {
  const cornerRadius = outline.cornerRadiusWorld * zoom;
  for (const loop of outline.loops) {
    if (loop.length < minLoopPoints) continue;
    const points = loop.map(toScreen);
    const n = points.length;
    const start = middle(points[n - 1], points[0]);
    ctx.moveTo(start.x, start.y);
    for (let i = 0; i < n; i++) {
      const previous = points[(i + n - 1) % n];
      const point = points[i];
      const next = points[(i + 1) % n];
      const shorterEdge = Math.min(
        Math.hypot(point.x - previous.x, point.y - previous.y),
        Math.hypot(next.x - point.x, next.y - point.y),
      );
      const towards = middle(point, next);
      ctx.arcTo(point.x, point.y, towards.x, towards.y, Math.min(cornerRadius, shorterEdge / 2));
    }
    ctx.closePath();
  }
}

const fills: Record<GroupOutlineState, "groupFill" | "groupFillHover" | "selectionTintSoft"> = {
  rest: "groupFill",
  hover: "groupFillHover",
  active: "selectionTintSoft",
};

const lines: Record<GroupOutlineState, "lineStrong" | "groupLineHover" | "selection"> = {
  rest: "lineStrong",
  hover: "groupLineHover",
  active: "selection",
};

/** An outline path kept in world units, drawn through a transform of `scale` px per unit. */
export interface KeptOutline {
  path: Path2D;
  scale: number;
}

/**
 * Fills and strokes the traced outline, or a kept one: dashed, thicker when hovered or
 * dragged. A kept outline's dashes and line are given in its units, so that they come out at
 * their sizes in px.
 */
export function paintGroupOutline(
  ctx: CanvasRenderingContext2D,
  state: GroupOutlineState,
  kept?: KeptOutline,
): void {
  const scale = kept?.scale ?? 1;
  ctx.fillStyle = palette[fills[state]];
  if (kept === undefined) ctx.fill();
  else ctx.fill(kept.path);
  ctx.setLineDash(m.groupDash.map((length) => length / scale));
  ctx.lineWidth = (state === "rest" ? m.groupOutlineWidth : m.groupOutlineWidthActive) / scale;
  ctx.strokeStyle = palette[lines[state]];
  if (kept === undefined) ctx.stroke();
  else ctx.stroke(kept.path);
  ctx.setLineDash([]);
}
