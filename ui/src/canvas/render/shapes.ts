// Small drawing helpers shared by the card, caption and ink drawers.
import type { Rect } from "../../model/rect";

/** Adds a rounded rectangle to the current path; a negative radius counts as square. */
export function addRoundRect(ctx: CanvasRenderingContext2D, r: Rect, radius: number): void {
  ctx.roundRect(r.x, r.y, r.w, r.h, Math.max(0, radius));
}

/** Starts a new path holding one rounded rectangle. */
export function roundRectPath(ctx: CanvasRenderingContext2D, r: Rect, radius: number): void {
  ctx.beginPath();
  addRoundRect(ctx, r, radius);
}

export function shifted(r: Rect, dx: number, dy: number): Rect {
  return { x: r.x + dx, y: r.y + dy, w: r.w, h: r.h };
}

/** Rectangles that share any part of their area or an edge. */
export function touches(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

/** The smallest rectangle holding both. */
export function union(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return {
    x,
    y,
    w: Math.max(a.x + a.w, b.x + b.w) - x,
    h: Math.max(a.y + a.h, b.y + b.h) - y,
  };
}

interface Sized {
  width: number;
  height: number;
}

/** The size an image is drawn at: a video's frame size, an SVG image's box, else its own size. */
export function imageSize(image: CanvasImageSource): Sized {
  if (typeof HTMLVideoElement !== "undefined" && image instanceof HTMLVideoElement) {
    return { width: image.videoWidth, height: image.videoHeight };
  }
  if (typeof VideoFrame !== "undefined" && image instanceof VideoFrame) {
    return { width: image.displayWidth, height: image.displayHeight };
  }
  if (typeof SVGImageElement !== "undefined" && image instanceof SVGImageElement) {
    return { width: image.width.baseVal.value, height: image.height.baseVal.value };
  }
  const { width, height } = image as Sized;
  return { width: Number(width), height: Number(height) };
}

/** Whether the image can be drawn: a released (evicted) cover has no size. */
export function isDrawableImage(image: CanvasImageSource | undefined): image is CanvasImageSource {
  if (image === undefined) return false;
  const { width, height } = imageSize(image);
  return width > 0 && height > 0;
}

/** Draws the image cropped from its centre to fill the rectangle; nothing for an image without size. */
export function drawCoverFit(
  ctx: CanvasRenderingContext2D,
  image: CanvasImageSource,
  r: Rect,
): boolean {
  const { width, height } = imageSize(image);
  if (!(width > 0 && height > 0) || !(r.w > 0 && r.h > 0)) return false;
  const scale = Math.max(r.w / width, r.h / height);
  const sw = r.w / scale;
  const sh = r.h / scale;
  ctx.drawImage(image, (width - sw) / 2, (height - sh) / 2, sw, sh, r.x, r.y, r.w, r.h);
  return true;
}
