// Canvas-relative paths that a card owns.
import { isContainedPath } from "./containedPath";

/**
 * The path when it names something inside the canvas folder. A path naming the canvas folder
 * itself ("", "./") or leaving it ("../Other", "/home") is not the card's: moving or deleting
 * a card's files through it would take the whole canvas, or files outside it, with it.
 */
export function ownedPath(path: string | undefined): string | undefined {
  if (typeof path !== "string") return undefined;
  return isContainedPath(path) ? path : undefined;
}

/** The folder part of a path: the text before its last "/", or "" when it has none. */
export function parentFolder(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

const draftsFolder = ".pellory/drafts/";

/** The draft of a new blank or drawn card's text, until it is named. */
export function noteFilePath(cardId: string): string {
  return `${draftsFolder}${cardId}.md`;
}

/** The draft of a new note attachment, until it is named. */
export function attachmentNotePath(cardId: string, noteId: string): string {
  return `${draftsFolder}${cardId}-${noteId}.md`;
}

export function isDraftPath(path: string): boolean {
  return path.startsWith(draftsFolder);
}
