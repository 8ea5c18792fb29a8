// The scale legend: a square whose area stands for a round amount of time at the current
// zoom (one hour is one square canvas unit), with that amount written under it.
import type { Camera } from "../camera";

/** Amounts the legend can show, in hours, ascending: 15 s up to 2000 hours. */
export const scaleSteps: readonly number[] = Object.freeze([
  1 / 240,
  1 / 120,
  1 / 60,
  2 / 60,
  5 / 60,
  10 / 60,
  15 / 60,
  30 / 60,
  1,
  2,
  5,
  10,
  20,
  50,
  100,
  200,
  500,
  1000,
  2000,
]);

/** Largest side of the legend square, in px. */
export const maxLegendSidePx = 80;

export interface ScaleStep {
  hours: number;
  sidePx: number;
  label: string;
}

export function scaleLabel(hours: number): string {
  if (hours < 1 / 60) return `${Math.round(hours * 3600)} sec`;
  if (hours < 1) return `${Math.round(hours * 60)} min`;
  if (hours === 1) return "1 hour";
  return `${hours} hours`;
}

/** The largest step whose square is at most 80 px on a side; the first step when none is. */
export function scaleStepFor(zoom: number): ScaleStep {
  let hours = scaleSteps[0];
  for (const step of scaleSteps) {
    if (Math.sqrt(step) * zoom > maxLegendSidePx) break;
    hours = step;
  }
  return { hours, sidePx: Math.sqrt(hours) * zoom, label: scaleLabel(hours) };
}

/** What the legend needs of the canvas controller. */
export interface LegendController {
  readonly camera: Camera;
  onFrame(listener: () => void): void;
}

export class ScaleLegend {
  readonly element: HTMLDivElement;
  private readonly square: HTMLDivElement;
  private readonly label: HTMLDivElement;
  private shownZoom: number | undefined;

  constructor(
    stage: HTMLElement,
    private readonly controller: LegendController,
  ) {
    this.element = document.createElement("div");
    this.element.className = "scale";
    this.square = document.createElement("div");
    this.square.className = "scale-square";
    const bar = document.createElement("div");
    bar.className = "scale-bar";
    this.square.append(bar);
    this.label = document.createElement("div");
    this.label.className = "scale-label";
    this.element.append(this.square, this.label);
    stage.append(this.element);
    controller.onFrame(() => this.update());
  }

  /** Touches the page only when the zoom changed since it was last shown. */
  update(): void {
    const zoom = this.controller.camera.zoom;
    if (zoom === this.shownZoom) return;
    this.shownZoom = zoom;
    const step = scaleStepFor(zoom);
    this.square.style.width = `${step.sidePx}px`;
    this.square.style.height = `${step.sidePx}px`;
    this.label.textContent = step.label;
  }
}
