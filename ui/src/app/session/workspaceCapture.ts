// What the canvas session hands new material to: pasted notes now, and links, plans and
// files once their importers exist. The routes an importer does not offer are left out,
// so that the session can tell them apart from routes that ran and failed.
import type { Card } from "../../model/card";
import { titleFromText, untitled } from "../../model/markdownText";
import type { ReadingRates } from "../../model/rates";
import type { Point } from "../../model/rect";
import { createTextCard } from "../../model/textCards";
import type { DataStore } from "../../storage/dataStore";
import { fileNameFromTitle } from "../../storage/names";

/** The folder of a canvas that notes made from text are written into. */
export const notesFolder = "Notes";

export interface WorkspaceCapture {
  /** A new note card from Markdown text, centred on the point; one undo step. */
  addMarkdown(text: string, point: Point): Promise<void>;
  /** Link cards for the addresses, packed around the point. */
  fromUrls?(urls: string[], point: Point): void;
  /** Whether the end of writing a card's own text was the end of a fresh new card. */
  endNewCard?(card: Card, text: string): boolean;
}

/** What the note capture needs of the canvas session and the canvas controller. */
export interface NoteCaptureHost {
  store: Pick<DataStore, "freePath" | "writeContent">;
  openCanvasId(): string;
  /** Puts the finished card on its canvas, whichever canvas is shown by then. */
  place(canvasId: string, card: Card): Promise<void>;
  rates(): ReadingRates;
  reportError(error: unknown): void;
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

/** The capture of pasted text as note cards. */
export function noteCapture(host: NoteCaptureHost): WorkspaceCapture {
  return {
    async addMarkdown(text, point) {
      const canvasId = host.openCanvasId();
      try {
        const path = await notePath(host.store, canvasId, text);
        const card = createTextCard(text, point, { rates: host.rates(), contentPath: () => path });
        await host.store.writeContent(canvasId, card, text);
        await host.place(canvasId, card);
      } catch (error) {
        host.reportError(error);
      }
    },
  };
}
