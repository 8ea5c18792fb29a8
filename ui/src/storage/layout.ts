// Where each thing lives in the data folder. Paths stored inside records are relative to
// the canvas's folder; the store joins them to the canvas folder itself.

// Draft paths are chosen by the canvas when a note is made, so they live with the card's paths.
export { attachmentNotePath, isDraftPath, noteFilePath } from "../model/paths";

export const canvasesFolder = "canvases";

/** The canvas's hidden folder, relative to the canvas folder. */
export const hiddenFolder = ".pellory";

/** The canvas's folder, relative to the data-folder root. */
export function canvasFolder(canvasId: string): string {
  return `${canvasesFolder}/${canvasId}`;
}

/** A canvas-relative path made relative to the data-folder root; "" is the canvas folder. */
export function inCanvas(canvasId: string, path: string): string {
  return path === "" ? canvasFolder(canvasId) : `${canvasFolder(canvasId)}/${path}`;
}

/** The folder of a canvas that files added as cards are copied into. */
export const filesFolder = "Files";
/** The folder of a canvas that note cards' texts are written into. */
export const notesFolder = "Notes";
/** The folder of a canvas that captured pages are written into, each in a folder of its own. */
export const pagesFolder = "Pages";
/** The folder of a canvas that holds each card's attachment folder. */
export const attachmentsFolder = "Attachments";

export const canvasMetaPath = ".pellory/canvas.json";
export const cardsFolder = ".pellory/cards";
export const groupsFolder = ".pellory/groups";
export const nowPath = ".pellory/now.json";
export const inkPath = ".pellory/ink.json";
/** The cards whose files are being measured now (see the intake's measuring record). */
export const measuringPath = ".pellory/measuring.json";
export const logFolder = ".pellory/log";
export const trashFolder = ".pellory/trash";
export const archiveFolder = ".pellory/archive";

export function cardFilePath(cardId: string): string {
  return `${cardsFolder}/${cardId}.json`;
}

export function groupFilePath(groupId: string): string {
  return `${groupsFolder}/${groupId}.json`;
}

export function textCopyPath(cardId: string): string {
  return `.pellory/text/${cardId}.txt`;
}

export function coverFilePath(cardId: string, extension: string): string {
  return `.pellory/covers/${cardId}.${extension}`;
}

export function previewFilePath(cardId: string, attachmentId: string, extension: string): string {
  return `.pellory/previews/${cardId}/${attachmentId}.${extension}`;
}

/** A path the user sees in the canvas folder: anything outside the hidden folder. */
export function isVisiblePath(path: string): boolean {
  return !path.startsWith(hiddenFolder + "/");
}

/** The month file of a progress line: its UTC year and month, such as "2026-10.jsonl". */
export function logFileName(at: string): string {
  return new Date(at).toISOString().slice(0, 7) + ".jsonl";
}
