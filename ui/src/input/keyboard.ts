// The main window's one key map: a key goes first to the open sheet or view (Settings,
// Progress, Archive, the card reader), then to search, then to the canvas and its ink tool.
// Keys aimed at a text field are left to it, and so are Enter and Space on a focused button.
// Also the short Space tap that fits the card.
import { shellCan } from "../shell";
import { zoomAt } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { commandKey, isSearchKey, isSettingsKey, keyZoomStep, plainKey } from "./keyMatch";
import type { CanvasCommand, KeyFacts } from "./keyMatch";
import type { NavigationMode } from "./navigationMode";
import { targetTakesKey } from "./typingTarget";

/** A Space press shorter than this is a tap that fits the selected card. */
export const spaceTapMs = 250;

export interface KeySheet {
  isOpen(): boolean;
  close(): void;
}

export interface KeyReader {
  isOpen(): boolean;
  undo(): void;
  redo(): void;
  escape(): void;
  togglePlayback(): boolean;
  stepAttachment(step: 1 | -1): boolean;
  turnPage(step: 1 | -1, byArrow?: boolean): boolean;
  toggleAttachments(): void;
}

/** The parts the key map hands keys to; a part not yet built is left out. */
export interface KeyParts {
  controller: CanvasController;
  navigationMode: NavigationMode;
  deleteConfirm: { ask(ids: string[], primary: string): void };
  /** Whether Enter opens the selected card: only when the page has the card reader. */
  opensCards?: boolean;
  search?: { open(): void };
  newCardRow?: { start(): void };
  reader?: KeyReader;
  archive?: KeySheet;
  index?: { toggle(): void };
  settings?: KeySheet & { toggle(): void };
  progress?: { isOpen(): boolean; handleKey(event: KeyboardEvent): void };
  inkTool?: { handleKey(event: KeyboardEvent): boolean };
}

function factsOf(event: KeyboardEvent): KeyFacts {
  return {
    key: event.key,
    command: event.metaKey || event.ctrlKey,
    alt: event.altKey,
    shift: event.shiftKey,
  };
}

function readerKey(reader: KeyReader, event: KeyboardEvent, facts: KeyFacts): void {
  const lower = event.key.toLowerCase();
  if (facts.command && !facts.alt && (lower === "z" || lower === "y")) {
    event.preventDefault();
    if (lower === "y" || facts.shift) reader.redo();
    else reader.undo();
    return;
  }
  if (event.key === "Escape") {
    event.preventDefault();
    reader.escape();
    return;
  }
  const space = event.key === " ";
  const arrow = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
  const pageKey = event.key === "PageUp" || event.key === "PageDown" || space;
  const pageStep = event.key === "PageUp" || (space && facts.shift) ? -1 : 1;
  const used =
    (space && reader.togglePlayback()) ||
    (arrow !== 0 && (reader.stepAttachment(arrow) || reader.turnPage(arrow, true))) ||
    (pageKey && reader.turnPage(pageStep));
  if (used) {
    event.preventDefault();
    return;
  }
  if (lower === "g" && !facts.command && !facts.alt) {
    event.preventDefault();
    reader.toggleAttachments();
  }
}

function runCanvasCommand(parts: KeyParts, command: CanvasCommand): void {
  const { controller, navigationMode } = parts;
  switch (command) {
    case "undo":
      return controller.steps.undo();
    case "redo":
      return controller.steps.redo();
    case "selectAll":
      return controller.view.selectAll();
    case "escape":
      if (navigationMode.current === "draw") navigationMode.release();
      else controller.view.setSelection([]);
      return;
    case "fitAll":
      return controller.motion.fitAll();
    case "zoomIn":
    case "zoomOut": {
      const { widthPx, heightPx } = controller.viewport;
      const factor = command === "zoomIn" ? keyZoomStep : 1 / keyZoomStep;
      const centre = { x: widthPx / 2, y: heightPx / 2 };
      controller.motion.flyTo(zoomAt(controller.camera, controller.viewport, centre, factor));
      return;
    }
    case "open":
      if (parts.opensCards && controller.selectedId !== null) {
        controller.content.openCard(controller.selectedId, "content");
      }
      return;
    case "newCard":
      return parts.newCardRow?.start();
    case "toggleIndex":
      return parts.index?.toggle();
    case "delete":
      if (controller.selectedId !== null) {
        parts.deleteConfirm.ask([...controller.selectedIds], controller.selectedId);
      }
      return;
  }
}

function canvasKey(parts: KeyParts, event: KeyboardEvent, facts: KeyFacts): void {
  if (targetTakesKey(event)) return;
  const withCommand = commandKey(facts);
  if (withCommand !== undefined) {
    event.preventDefault();
    runCanvasCommand(parts, withCommand);
    return;
  }
  if (facts.command || facts.alt) return;
  if (parts.inkTool?.handleKey(event)) {
    event.preventDefault();
    return;
  }
  const plain = plainKey(facts);
  if (plain === undefined) return;
  event.preventDefault();
  runCanvasCommand(parts, plain);
}

/** Hands one key press to the first part that takes it. */
export function routeKey(parts: KeyParts, event: KeyboardEvent): void {
  const facts = factsOf(event);
  const typing = targetTakesKey(event);
  const { settings, progress, archive, reader } = parts;
  if (isSettingsKey(facts)) {
    event.preventDefault();
    settings?.toggle();
    return;
  }
  if (settings?.isOpen()) {
    if (event.key === "Escape") {
      event.preventDefault();
      settings.close();
    }
    return;
  }
  const readerOpen = reader?.isOpen() ?? false;
  if (progress?.isOpen() && !readerOpen) {
    if (!typing) progress.handleKey(event);
    return;
  }
  if (archive?.isOpen()) {
    if (event.key === "Escape" && !typing) {
      event.preventDefault();
      archive.close();
    }
    return;
  }
  if (reader && readerOpen) {
    if (!typing) readerKey(reader, event, facts);
    return;
  }
  if (isSearchKey(facts, typing)) {
    if (!parts.search) return;
    event.preventDefault();
    parts.search.open();
    return;
  }
  canvasKey(parts, event, facts);
}

/** The short Space tap: a quick press and release fits the selected card in view. */
function bindSpaceTap(parts: KeyParts): void {
  let pressedAt = 0;
  // The reader or the Progress view covers the canvas: a tap would move a canvas out of sight.
  const covered = () => (parts.reader?.isOpen() ?? false) || (parts.progress?.isOpen() ?? false);
  window.addEventListener("keydown", (event) => {
    if (event.code !== "Space" || event.repeat || targetTakesKey(event) || covered()) return;
    pressedAt = performance.now();
  });
  window.addEventListener("pointerdown", () => (pressedAt = 0), true);
  window.addEventListener("keyup", (event) => {
    if (event.code !== "Space" || pressedAt === 0) return;
    const elapsed = performance.now() - pressedAt;
    pressedAt = 0;
    const id = parts.controller.selectedId;
    if (elapsed < spaceTapMs && id !== null && !covered()) parts.controller.motion.fitCard(id);
  });
}

/** Where the page is the window's frame (not on macOS), a bare Alt would open the window's menu. */
function bindBareAlt(): void {
  if (!shellCan("windowFrame")) return;
  const swallow = (event: KeyboardEvent) => {
    if (event.key === "Alt" && !event.ctrlKey && !event.shiftKey) event.preventDefault();
  };
  window.addEventListener("keydown", swallow);
  window.addEventListener("keyup", swallow);
}

/** Binds the window's key listeners for the page's life. */
export function keyboardShortcuts(parts: KeyParts): void {
  window.addEventListener("keydown", (event) => routeKey(parts, event));
  bindSpaceTap(parts);
  bindBareAlt();
}
