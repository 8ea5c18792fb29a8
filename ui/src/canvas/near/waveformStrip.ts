// A small canvas that draws an audio waveform with the part played so far; the close-up
// card shows one, and the media player uses one with seeking.
import { clampFraction } from "../../model/progress";
import { palette, onThemeChange } from "../../theme/theme";

/** Bars are at most this wide (px), however few there are. */
const maxBarWidthPx = 3;
/** A bar takes this share of its pitch; the rest is the gap. */
const barShareOfPitch = 0.65;
/** No bar is shorter than this, so silence still shows as a line (px). */
const minHalfHeightPx = 1;
const playheadWidthPx = 1;

export class WaveformStrip {
  readonly element: HTMLCanvasElement;
  slices: readonly number[] = [];
  fraction = 0;
  private readonly observer: ResizeObserver | null = null;
  private readonly stopFollowingTheme: () => void;

  constructor(className: string, onSeek?: (fraction: number) => void) {
    this.element = document.createElement("canvas");
    this.element.className = className;
    if (onSeek !== undefined) {
      this.element.classList.add("is-seekable");
      this.element.addEventListener("click", (event) => {
        const box = this.element.getBoundingClientRect();
        if (box.width <= 0) return;
        onSeek(clampFraction((event.clientX - box.left) / box.width));
      });
    }
    if (typeof ResizeObserver === "function") {
      this.observer = new ResizeObserver(() => this.draw());
      this.observer.observe(this.element);
    }
    this.stopFollowingTheme = onThemeChange(() => this.draw());
  }

  /** Redraws when the bars (by identity) or the fraction changed. */
  set(slices: readonly number[], fraction: number): void {
    const next = clampFraction(fraction);
    if (slices === this.slices && next === this.fraction) return;
    this.slices = slices;
    this.fraction = next;
    this.draw();
  }

  setFraction(fraction: number): void {
    this.set(this.slices, fraction);
  }

  dispose(): void {
    this.observer?.disconnect();
    this.stopFollowingTheme();
  }

  draw(): void {
    const canvas = this.element;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width <= 0 || height <= 0 || this.slices.length === 0) return;
    const ratio = globalThis.devicePixelRatio > 0 ? globalThis.devicePixelRatio : 1;
    const backingWidth = Math.round(width * ratio);
    const backingHeight = Math.round(height * ratio);
    if (canvas.width !== backingWidth) canvas.width = backingWidth;
    if (canvas.height !== backingHeight) canvas.height = backingHeight;
    const ctx = canvas.getContext("2d");
    if (ctx === null) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    const pitch = width / this.slices.length;
    const barWidth = Math.min(maxBarWidthPx, barShareOfPitch * pitch);
    const played = this.fraction * width;
    this.slices.forEach((value, i) => {
      const centre = (i + 0.5) * pitch;
      const half = Math.max(minHalfHeightPx, (value / 100) * (height / 2));
      ctx.fillStyle = centre <= played ? palette.progressLine : palette.line;
      ctx.fillRect(centre - barWidth / 2, height / 2 - half, barWidth, 2 * half);
    });
    if (this.fraction > 0 && this.fraction < 1) {
      ctx.fillStyle = palette.ink;
      ctx.fillRect(played - playheadWidthPx / 2, 0, playheadWidthPx, height);
    }
  }
}
