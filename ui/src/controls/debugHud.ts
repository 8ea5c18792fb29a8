// The canvas's debug statistics overlay: what was drawn, at what zoom, how long it took and
// how many frames a second are drawn.

/** Frames per second are recomputed at most this often, in ms. */
const fpsIntervalMs = 500;

/** What the overlay reads of the canvas controller. */
export interface HudController {
  readonly scene: { readonly cards: { readonly size: number } };
  readonly camera: { readonly zoom: number };
  readonly lastStats: { cardsDrawn: number; groupsDrawn: number; drawMs: number } | null;
  onFrame(listener: () => void): void;
}

export function hudText(
  stats: { cardsDrawn: number; groupsDrawn: number; drawMs: number } | null,
  cardsInScene: number,
  zoom: number,
  fps: number,
): string {
  const drawn = stats ?? { cardsDrawn: 0, groupsDrawn: 0, drawMs: 0 };
  return (
    `${drawn.cardsDrawn} of ${cardsInScene} cards · ${drawn.groupsDrawn} groups · ` +
    `zoom ${zoom.toFixed(1)} px/unit · draw ${drawn.drawMs.toFixed(1)} ms · ${fps} fps`
  );
}

export function createDebugHud(
  stage: HTMLElement,
  controller: HudController,
  shown: boolean,
  now: () => number = () => performance.now(),
): HTMLDivElement {
  const hud = document.createElement("div");
  hud.className = "hud";
  hud.hidden = !shown;
  stage.append(hud);
  let frames = 0;
  let since = now();
  let fps = 0;
  controller.onFrame(() => {
    frames += 1;
    const at = now();
    const elapsed = at - since;
    if (elapsed >= fpsIntervalMs) {
      fps = Math.round((frames * 1000) / elapsed);
      frames = 0;
      since = at;
    }
    if (hud.hidden) return;
    hud.textContent = hudText(
      controller.lastStats,
      controller.scene.cards.size,
      controller.camera.zoom,
      fps,
    );
  });
  return hud;
}
