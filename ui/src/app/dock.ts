// The dock floating at the bottom of the canvas (how the wheel acts, new card, draw a card,
// text label, arrow, undo and redo, zoom) and the one-line hint of what the pointer does now.
import { zoomAt, type Camera, type Viewport } from "../canvas/camera";
import {
  SwitchControl,
  createKeyButton,
  setKeyPressed,
  watchHintCrowding,
  type SwitchHandle,
} from "../controls";
import { createIconButton } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import type { WheelAction } from "../model/settings";
import {
  historyTitle,
  standingHint,
  zoomReadout,
  type InkToolName,
  type NavigationModeName,
} from "./dockText";
import { modifierKeyName } from "../controls/shortcutText";

/** Each click on Zoom in or Zoom out changes the zoom by this factor. */
export const zoomStep = 1.4;

/** A flashed hint stays this long before the standing hint comes back. */
export const hintFlashMs = 3000;

/** What the dock reads of and asks of the canvas controller. */
export interface DockController {
  readonly camera: Camera;
  readonly viewport: Viewport;
  readonly steps: {
    readonly undoLabel: string | undefined;
    readonly redoLabel: string | undefined;
    undo(): void;
    redo(): void;
  };
  readonly motion: { flyTo(camera: Camera): void; fitAll(): void };
  onFrame(listener: () => void): void;
}

export interface DockNewCardRow {
  start(): void;
}

export interface DockNavigationMode {
  readonly current: NavigationModeName;
  set(mode: NavigationModeName): void;
  onChange(listener: (mode: NavigationModeName) => void): void;
}

export interface DockInkTool {
  readonly tool: InkToolName | null;
  setTool(tool: InkToolName | null): void;
  onToolChange(listener: (tool: InkToolName | null) => void): void;
}

export interface WheelSetting {
  current(): WheelAction;
  set(wheel: WheelAction): void;
}

/**
 * The parts the dock drives. The keys of a part that is not given are left out, so that the
 * dock never offers a key that would do nothing.
 */
export interface DockParts {
  controller: DockController;
  wheel: WheelSetting;
  newCardRow?: DockNewCardRow;
  navigationMode?: DockNavigationMode;
  inkTool?: DockInkTool;
}

export interface Dock {
  element: HTMLElement;
  hint: HTMLElement;
  /**
   * Shows a short text on the hint line for a while (the usual flash time unless given); it
   * shows at every width. Failures and longer notices go to the notice board instead.
   */
  flashHint(text: string, ms?: number): void;
}

function flatButton(text: string, icon: IconName, onClick: () => void): HTMLButtonElement {
  const button = createIconButton(text, icon, onClick);
  button.className = "flat";
  return button;
}

function separator(): HTMLSpanElement {
  const span = document.createElement("span");
  span.className = "dock-separator";
  span.setAttribute("aria-hidden", "true");
  return span;
}

function group(...children: HTMLElement[]): HTMLDivElement {
  const div = document.createElement("div");
  div.className = "dock-group";
  div.append(...children);
  return div;
}

function keyGroup(...keys: HTMLElement[]): HTMLDivElement {
  const div = group(...keys);
  div.classList.add("is-keys");
  return div;
}

function setNamed(button: HTMLElement, text: string): void {
  button.title = text;
  button.setAttribute("aria-label", text);
}

function wheelSwitch(wheel: WheelSetting, chosen: () => void): SwitchHandle<WheelAction> {
  return SwitchControl<WheelAction>({
    name: "Mouse wheel",
    size: "dock",
    choices: [
      { value: "zoom", icon: "zoom", title: "Wheel zooms" },
      { value: "pan", icon: "scroll", title: "Wheel scrolls" },
    ],
    value: wheel.current(),
    onChoose: (value) => {
      wheel.set(value);
      chosen();
    },
  });
}

function creationKeys(parts: DockParts): HTMLElement | undefined {
  const keys: HTMLElement[] = [];
  const row = parts.newCardRow;
  if (row) {
    keys.push(
      createKeyButton({
        kind: "primary",
        icon: "plus",
        label: "New card",
        title: "New card (N)",
        onClick: () => row.start(),
      }),
    );
  }
  const mode = parts.navigationMode;
  if (mode) {
    const draw = createKeyButton({
      icon: "draw",
      title: "Drag on an empty area to set the size of a new card",
      active: mode.current === "draw",
      onClick: () => mode.set(mode.current === "draw" ? "pan" : "draw"),
    });
    mode.onChange((now) => setKeyPressed(draw, now === "draw"));
    keys.push(draw);
  }
  return keys.length > 0 ? keyGroup(...keys) : undefined;
}

function inkKeys(ink: DockInkTool): HTMLElement {
  const key = (tool: InkToolName, title: string, icon: IconName) => {
    const button = createKeyButton({
      icon,
      title,
      active: ink.tool === tool,
      onClick: () => ink.setTool(ink.tool === tool ? null : tool),
    });
    ink.onToolChange((now) => setKeyPressed(button, now === tool));
    return button;
  };
  return keyGroup(
    key("label", "Add a text label (T)", "label"),
    key("arrow", "Draw an arrow (A)", "arrow"),
  );
}

/** The flat history and zoom buttons, kept in step with the controller on every frame. */
function historyAndZoom(controller: DockController) {
  const undo = flatButton("Undo", "undo", () => controller.steps.undo());
  const redo = flatButton("Redo", "redo", () => controller.steps.redo());
  const zoomBy = (factor: number) => {
    const { camera, viewport } = controller;
    const centre = { x: viewport.widthPx / 2, y: viewport.heightPx / 2 };
    controller.motion.flyTo(zoomAt(camera, viewport, centre, factor));
  };
  const readout = document.createElement("span");
  readout.className = "dock-readout";
  readout.title = "Zoom";
  const zoom = group(
    flatButton("Zoom out", "minus", () => zoomBy(1 / zoomStep)),
    readout,
    flatButton("Zoom in", "plus", () => zoomBy(zoomStep)),
    flatButton("Fit everything (F)", "fit", () => controller.motion.fitAll()),
  );
  let shown: { zoom?: number; undo?: string | null; redo?: string | null } = {};
  const sync = () => {
    const { zoom: z } = controller.camera;
    if (shown.zoom !== z) readout.textContent = zoomReadout(z);
    for (const [button, direction, label] of [
      [undo, "Undo", controller.steps.undoLabel],
      [redo, "Redo", controller.steps.redoLabel],
    ] as const) {
      const key = direction === "Undo" ? "undo" : "redo";
      if (shown[key] === (label ?? null)) continue;
      button.disabled = label === undefined;
      setNamed(button, historyTitle(direction, label));
    }
    shown = {
      zoom: z,
      undo: controller.steps.undoLabel ?? null,
      redo: controller.steps.redoLabel ?? null,
    };
  };
  return { history: group(undo, redo), zoom, sync };
}

export function createDock(stage: HTMLElement, parts: DockParts): Dock {
  const { controller, wheel, navigationMode, inkTool } = parts;
  const modifier = modifierKeyName();
  const hint = document.createElement("div");
  hint.className = "hint";
  let flashTimer: ReturnType<typeof setTimeout> | undefined;
  const showStanding = () => {
    clearTimeout(flashTimer);
    flashTimer = undefined;
    hint.classList.remove("is-flashed");
    hint.textContent = standingHint({
      tool: inkTool?.tool ?? null,
      mode: navigationMode?.current ?? "pan",
      wheel: wheel.current(),
      modifier,
    });
  };
  let shownWheel = wheel.current();
  const showWheel = () => {
    shownWheel = wheel.current();
    switcher.set(shownWheel);
    showStanding();
  };
  const switcher = wheelSwitch(wheel, showWheel);
  const dock = document.createElement("div");
  dock.className = "dock";
  dock.setAttribute("role", "toolbar");
  dock.setAttribute("aria-label", "Canvas tools");
  dock.append(switcher.element);
  const creation = creationKeys(parts);
  if (creation) dock.append(separator(), creation);
  if (inkTool) dock.append(separator(), inkKeys(inkTool));
  const { history, zoom, sync } = historyAndZoom(controller);
  dock.append(separator(), history, zoom);
  navigationMode?.onChange(showStanding);
  inkTool?.onToolChange(showStanding);
  controller.onFrame(() => {
    if (wheel.current() !== shownWheel) showWheel();
    sync();
  });
  stage.append(dock, hint);
  showStanding();
  sync();
  watchHintCrowding(stage, hint, dock);
  return {
    element: dock,
    hint,
    flashHint(text, ms = hintFlashMs) {
      clearTimeout(flashTimer);
      hint.textContent = text;
      // A flashed hint answers what the user just did: where the dock crowds the line, the
      // stylesheet lifts it clear of the dock rather than hiding it.
      hint.classList.add("is-flashed");
      flashTimer = setTimeout(showStanding, ms);
    },
  };
}
