// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { ScaleLegend, scaleLabel, scaleStepFor, scaleSteps } from "./legend";

describe("scaleStepFor", () => {
  it.each([
    [40, "2 hours", 56.57],
    [100, "30 min", 70.71],
    [400, "2 min", 73.03],
    [1200, "15 sec", 77.46],
    [1.5, "2000 hours", 67.08],
    [80, "1 hour", 80],
    [5000, "15 sec", 322.75],
  ])("zoom %d shows %s", (zoom, label, side) => {
    const step = scaleStepFor(zoom);
    expect(step.label).toBe(label);
    expect(step.sidePx).toBeCloseTo(side, 2);
  });
});

describe("scaleLabel", () => {
  it("names every step", () => {
    expect(scaleSteps.map(scaleLabel)).toEqual([
      "15 sec",
      "30 sec",
      "1 min",
      "2 min",
      "5 min",
      "10 min",
      "15 min",
      "30 min",
      "1 hour",
      "2 hours",
      "5 hours",
      "10 hours",
      "20 hours",
      "50 hours",
      "100 hours",
      "200 hours",
      "500 hours",
      "1000 hours",
      "2000 hours",
    ]);
  });
});

describe("ScaleLegend", () => {
  it("builds its elements and updates them only when the zoom changes", () => {
    const stage = document.createElement("div");
    const frames: (() => void)[] = [];
    const controller = {
      camera: { x: 0, y: 0, zoom: 40 },
      onFrame: (f: () => void) => frames.push(f),
    };
    const legend = new ScaleLegend(stage, controller);
    expect(stage.querySelector(".scale > .scale-square > .scale-bar")).not.toBeNull();
    const label = stage.querySelector(".scale-label")!;
    const square = stage.querySelector<HTMLElement>(".scale-square")!;

    frames.forEach((f) => f());
    expect(label.textContent).toBe("2 hours");
    expect(parseFloat(square.style.width)).toBeCloseTo(56.57, 2);

    label.textContent = "touched";
    frames.forEach((f) => f());
    expect(label.textContent).toBe("touched");

    controller.camera = { x: 0, y: 0, zoom: 100 };
    legend.update();
    expect(label.textContent).toBe("30 min");
  });
});
