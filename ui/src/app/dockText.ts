// The dock's texts: the standing hint, the zoom readout and the undo and redo titles.
import type { WheelAction } from "../model/settings";
import { defaultCamera } from "../canvas/camera";
import type { NavigationModeName } from "../input/navigationMode";
import { shortcutText } from "../controls/shortcutText";

export type { NavigationModeName };
export type InkToolName = "label" | "arrow";

export interface HintState {
  tool: InkToolName | null;
  mode: NavigationModeName;
  wheel: WheelAction;
  /** The command modifier's name as it was when the dock was built. */
  modifier: string;
}

/** The first row of the hint table that applies. */
export function standingHint(state: HintState): string {
  if (state.tool === "label") return "Click to place a label, then type · Esc to stop";
  if (state.tool === "arrow") {
    return "Drag from a card or an empty area to draw an arrow · Esc to stop";
  }
  if (state.mode === "draw") return "Drag on an empty area to draw a card · Esc to stop";
  const m = state.modifier;
  if (state.wheel === "zoom") {
    return `Wheel to zoom · Shift + wheel to scroll · ${m} + drag to select`;
  }
  return `Wheel to scroll · ${m} + wheel to zoom · ${m} + drag to select`;
}

/** The readout counts the default zoom (pixels per canvas unit) as 100 %. */
export function zoomReadout(zoom: number): string {
  return `${Math.round((100 * zoom) / defaultCamera.zoom)}%`;
}

export type HistoryDirection = "Undo" | "Redo";

const historyKeys: Record<HistoryDirection, readonly string[]> = {
  Undo: ["Mod", "Z"],
  Redo: ["Mod", "Shift", "Z"],
};

/** "Undo moving 3 cards (Ctrl+Z)", or "Undo (Ctrl+Z)" with nothing to undo. */
export function historyTitle(
  direction: HistoryDirection,
  label: string | undefined,
  userAgent?: string,
): string {
  const named = label ? `${direction} ${label}` : direction;
  return `${named} (${shortcutText(historyKeys[direction], userAgent)})`;
}
