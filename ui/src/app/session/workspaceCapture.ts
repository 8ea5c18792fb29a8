// What the canvas session hands new material to. The routes a capture does not offer are
// left out, so that the session can tell them apart from routes that ran and failed.
import type { Card } from "../../model/card";
import type { IncomingFiles } from "../../model/files";
import type { Point } from "../../model/rect";
import type { DataStore } from "../../storage/dataStore";
import { notesFolder } from "../../intake/captureController";
import { titleFromText, untitled } from "../../model/markdownText";
import { fileNameFromTitle } from "../../storage/names";

export interface WorkspaceCapture {
  /** A new note card from Markdown text, centred on the point; one undo step. */
  addMarkdown(text: string, point: Point): Promise<void>;
  /** Link cards for the addresses, packed around the point. */
  fromUrls?(urls: string[], point: Point): void;
  /** Whether the end of writing a card's own text was the end of a fresh new card. */
  endNewCard?(card: Card, text: string): boolean;
  /** Resolves once the new card being made, if any, is on its canvas. */
  newCardMade?(): Promise<void>;
  /** The new card being written on the open canvas, and the text typed into it so far. */
  newCardId?(): string | undefined;
  newCardText?(): string;
  /** File cards for the files, packed around the point. */
  fromFiles?(files: IncomingFiles, point: Point): Promise<void>;
  attachFiles?(cardId: string, files: IncomingFiles): Promise<void>;
  attachUrls?(cardId: string, urls: readonly string[]): void;
  makeCard?(cardId: string, attachmentId: string): Promise<void>;
  /** Background passes over a canvas's cards once they are loaded. */
  fillDetails?(canvasId: string, cards: readonly Card[]): Promise<void>;
  refreshYouTube?(canvasId: string, cards: readonly Card[]): Promise<void>;
  /** Measures again the cards an earlier run left pending. */
  resumePending?(canvasId: string, cards: readonly Card[]): Promise<void>;
  /** Resolves once the new material that has arrived is on its canvas, cards and attachments. */
  recorded?(): Promise<void>;
  /** Resolves once the writes of new material under way have ended. */
  settled?(): Promise<void>;
  /** The page closes cleanly: measurings it cuts short are measured again at the next start. */
  closing?(): Promise<void>;
}

/** A free Markdown path in the canvas's notes folder, named after the text's title. */
export function notePath(
  store: Pick<DataStore, "freePath">,
  canvasId: string,
  text: string,
): Promise<string> {
  return store.freePath(
    canvasId,
    notesFolder,
    fileNameFromTitle(titleFromText(text), untitled),
    ".md",
  );
}
