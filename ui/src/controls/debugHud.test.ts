// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { createDebugHud, type HudController } from "./debugHud";

describe("debug overlay", () => {
  it("reports the last frame's statistics and the frame rate", () => {
    let time = 0;
    const frames: (() => void)[] = [];
    const controller: HudController = {
      scene: {
        cards: new Map([
          ["a", 1],
          ["b", 2],
          ["c", 3],
        ]),
      },
      camera: { zoom: 41.26 },
      lastStats: { cardsDrawn: 2, groupsDrawn: 1, drawMs: 3.14 },
      onFrame: (f) => frames.push(f),
    };
    const stage = document.createElement("div");
    const hud = createDebugHud(stage, controller, true, () => time);
    for (let i = 0; i < 30; i++) {
      time += 20;
      frames.forEach((f) => f());
    }
    expect(hud.className).toBe("hud");
    expect(hud.textContent).toBe(
      "2 of 3 cards · 1 groups · zoom 41.3 px/unit · draw 3.1 ms · 50 fps",
    );
  });

  it("is built hidden unless asked and then writes nothing", () => {
    const controller: HudController = {
      scene: { cards: new Map() },
      camera: { zoom: 40 },
      lastStats: null,
      onFrame: (f) => f(),
    };
    const hud = createDebugHud(document.createElement("div"), controller, false);
    expect(hud.hidden).toBe(true);
    expect(hud.textContent).toBe("");
  });
});
