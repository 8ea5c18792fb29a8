// Files and web addresses dragged in from other applications: dropped on empty canvas they
// become new material at the point, dropped on a card they are attached to it.
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import type { IncomingFile } from "../model/files";
import { findUrls, isOnlyUrls } from "../model/links";
import type { Point } from "../model/rect";
import { ellipsize } from "../model/text";
import { prepareHostMeasuring } from "../shell/readerDocuments";

/** The label stands this far right of and below the pointer. */
export const dropLabelOffsetPx = 16;
/** Card titles in the label are cut to this many characters. */
export const dropTitleLimit = 32;

/** What a drop is handed to; a hook not yet supplied leaves the drop to the next rule. */
export interface DropHooks {
  targetAt(point: Point): Card | undefined;
  isBlankNewCard?(cardId: string): boolean;
  attachFiles?(cardId: string, files: readonly IncomingFile[]): void;
  attachUrls?(cardId: string, urls: string[]): void;
  newCardFromFiles?(files: readonly IncomingFile[]): void;
  newCardFromUrl?(url: string): void;
  onFiles?(files: readonly IncomingFile[], point: Point): void;
  onText(text: string, point: Point): void;
}

/** Hands a drop on a card to its hook; false when that hook is not supplied. */
function dropOnCard(
  hooks: DropHooks,
  card: Card,
  files: readonly IncomingFile[],
  action: DropAction,
): boolean {
  switch (action.kind) {
    case "newCardFromFiles":
      return call(hooks.newCardFromFiles, files);
    case "attachFiles":
      return call(hooks.attachFiles, card.id, files);
    case "newCardFromUrl":
      return call(hooks.newCardFromUrl, action.url);
    case "attachUrls":
      return call(hooks.attachUrls, card.id, action.urls);
    case "material":
      return false;
  }
}

function call<A extends unknown[]>(hook: ((...args: A) => void) | undefined, ...args: A): boolean {
  if (hook === undefined) return false;
  hook(...args);
  return true;
}

/** The label's text over a target card. */
export function dropLabelText(card: Card, blankNewCard: boolean): string {
  if (blankNewCard) return "Drop to create a card";
  return `Drop to attach to “${ellipsize(card.title.trim() || "card", dropTitleLimit)}”`;
}

export type DropAction =
  | { kind: "newCardFromFiles" }
  | { kind: "attachFiles" }
  | { kind: "newCardFromUrl"; url: string }
  | { kind: "attachUrls"; urls: string[] }
  | { kind: "material" };

/** What a drop on a card does with what was dropped. */
export function dropAction(hasFiles: boolean, text: string, blankNewCard: boolean): DropAction {
  if (hasFiles) return { kind: blankNewCard ? "newCardFromFiles" : "attachFiles" };
  if (text !== "" && isOnlyUrls(text)) {
    const urls = findUrls(text);
    if (blankNewCard) return { kind: "newCardFromUrl", url: urls[0] };
    return { kind: "attachUrls", urls };
  }
  return { kind: "material" };
}

function droppedText(data: DataTransfer | null): string {
  if (data === null) return "";
  return data.getData("text/uri-list") || data.getData("text/plain");
}

/** A bound drop target. */
export interface DropTarget {
  /**
   * Hands files let go at a point of the window (in its client coordinates) on by the rules of
   * a drop: the ones the desktop app recorded before the page heard of the drop.
   */
  dropFilesAt(files: readonly IncomingFile[], client: Point): void;
}

/**
 * Whether a drag that enters may bring files: a file manager's drag shows as files, or (in
 * WebKitGTK until it is let go) as a list of addresses.
 */
export function mayBeFiles(data: DataTransfer | null): boolean {
  const types = data?.types ?? [];
  return types.includes("Files") || types.includes("text/uri-list");
}

export function bindDropTarget(
  stage: HTMLElement,
  controller: CanvasController,
  hooks: DropHooks,
): DropTarget {
  const label = document.createElement("div");
  label.className = "drop-label";
  label.hidden = true;
  stage.append(label);
  const pointOf = (client: Point): Point => {
    const box = stage.getBoundingClientRect();
    return { x: client.x - box.left, y: client.y - box.top };
  };
  const clientOf = (event: DragEvent): Point => ({ x: event.clientX, y: event.clientY });
  const clear = () => {
    controller.view.setDropTarget(null);
    label.hidden = true;
  };
  // A move that brings the pointer onto another element is answered by that element's
  // dragenter alone (WebKit sends it no dragover), and the drop is refused unless the enter was
  // accepted: a drop let go as the pointer crosses into a part row, a box or a cover of a card
  // would never reach the page. So the stage accepts every enter as it does every move.
  const follow = (event: DragEvent) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    const point = pointOf(clientOf(event));
    const card = hooks.targetAt(point);
    controller.view.setDropTarget(card?.id ?? null);
    if (card === undefined) {
      label.hidden = true;
      return;
    }
    label.textContent = dropLabelText(card, hooks.isBlankNewCard?.(card.id) ?? false);
    const x = point.x + dropLabelOffsetPx;
    const y = point.y + dropLabelOffsetPx;
    label.style.transform = `translate(${Math.round(x)}px, ${Math.round(y)}px)`;
    label.hidden = false;
  };
  // Elements inside the stage the drag has entered and not yet left. Crossing from one to the
  // next enters the new one before leaving the old, and WebKit names no related target on the
  // leave, so only the leave of the last one is the drag leaving the stage.
  let entered = 0;
  stage.addEventListener("dragenter", (event) => {
    // Files on their way in are measured in a process of their own, which takes a moment to
    // start: it starts as soon as the drag enters, rather than when the files land.
    if (entered === 0 && mayBeFiles(event.dataTransfer)) prepareHostMeasuring();
    entered++;
    follow(event);
  });
  stage.addEventListener("dragover", follow);
  stage.addEventListener("dragleave", (event) => {
    entered = Math.max(0, entered - 1);
    const next = event.relatedTarget;
    if (entered > 0 || (next instanceof Node && stage.contains(next))) return;
    clear();
  });
  const drop = (client: Point, files: readonly IncomingFile[], text: string, hasFiles: boolean) => {
    const point = pointOf(client);
    const card = hooks.targetAt(point);
    entered = 0;
    clear();
    if (card !== undefined) {
      const blank = hooks.isBlankNewCard?.(card.id) ?? false;
      if (dropOnCard(hooks, card, files, dropAction(hasFiles, text, blank))) return;
    }
    controller.motion.notePointer(point);
    const at = controller.placementPoint;
    if (hasFiles) hooks.onFiles?.(files, at);
    else if (text.trim() !== "") hooks.onText(text, at);
  };
  stage.addEventListener("drop", (event) => {
    event.preventDefault();
    const files = [...(event.dataTransfer?.files ?? [])];
    const text = droppedText(event.dataTransfer);
    // The desktop app's web view shows the page no files of a drop from a file manager, only an
    // address list it keeps to itself: the files are the host's (the hooks ask it for them).
    const hidden =
      files.length === 0 &&
      text === "" &&
      [...(event.dataTransfer?.types ?? [])].includes("text/uri-list");
    drop(clientOf(event), files, text, files.length > 0 || hidden);
  });
  return { dropFilesAt: (files, client) => drop(client, files, "", true) };
}
