// What the main page opens outside the app for the canvas: a card that opens in the browser
// goes to the system's browser, a file card that opens with the system goes to its default
// application, and "Show in folder" shows a file card's file in the file manager.
import type { CanvasController } from "../canvas/controller";
import { isWebAddress, openExternalUrl, openInDataFolder, revealInDataFolder } from "../shell";
import type { Card } from "../model/card";
import { browserUrl, openModeOf } from "../model/cardOpen";

export interface OutsideOpeners {
  /** The absolute path of a file card's file, when the card has one on disk. */
  filePathOf(card: Card): Promise<string | undefined>;
  openUrl(url: string): Promise<void>;
  openFile(path: string): Promise<void>;
  revealFile(path: string): Promise<void>;
  /** Tells the user why a card could not be opened. */
  report(message: string): void;
}

export const missingFileText = "The card's file is not in the data folder";
export const notWebText = "Only web addresses open in the browser";

function failureText(what: string, error: unknown): string {
  const reason = error instanceof Error ? error.message : String(error);
  return `${what}: ${reason}`;
}

export async function openOutside(card: Card, openers: OutsideOpeners): Promise<void> {
  const mode = openModeOf(card);
  if (mode === "browser") {
    const url = browserUrl(card);
    if (url === undefined) return;
    if (!isWebAddress(url)) {
      openers.report(notWebText);
      return;
    }
    await openers.openUrl(url).catch((error: unknown) => {
      openers.report(failureText("The address could not be opened", error));
    });
  } else if (mode === "system") {
    await withFile(card, openers, "The file could not be opened", openers.openFile);
  }
}

export async function revealOutside(card: Card, openers: OutsideOpeners): Promise<void> {
  await withFile(card, openers, "The file could not be shown", openers.revealFile);
}

async function withFile(
  card: Card,
  openers: OutsideOpeners,
  what: string,
  use: (path: string) => Promise<void>,
): Promise<void> {
  try {
    const path = await openers.filePathOf(card);
    if (path === undefined) openers.report(missingFileText);
    else await use(path);
  } catch (error) {
    openers.report(failureText(what, error));
  }
}

/** Listens for the controller's open-content and reveal requests that go outside the app. */
export function bindOpenOutside(
  controller: CanvasController,
  openers: Omit<OutsideOpeners, "openUrl" | "openFile" | "revealFile">,
): void {
  const all: OutsideOpeners = {
    ...openers,
    openUrl: openExternalUrl,
    openFile: openInDataFolder,
    revealFile: revealInDataFolder,
  };
  controller.onOpenContent((id) => {
    const card = controller.scene.cards.get(id);
    if (card !== undefined) void openOutside(card, all);
  });
  controller.onRevealCard((id) => {
    const card = controller.scene.cards.get(id);
    if (card !== undefined) void revealOutside(card, all);
  });
}

/** Where a notice can be told: the reader, while it is open. */
export interface NoticeReader {
  readonly isOpen: boolean;
  tell(text: string): void;
}

/**
 * Tells a failure where the user is looking: in the open reader, which covers the dock's hint
 * line, else in that hint line.
 */
export function tellWhereSeen(
  reader: NoticeReader,
  flashHint: (text: string) => void,
): (message: string) => void {
  return (message) => (reader.isOpen ? reader.tell(message) : flashHint(message));
}
