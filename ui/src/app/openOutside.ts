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

/** Why an opener failed: an error's message, or the value written as text, without a final stop. */
export function reasonOf(error: unknown): string {
  return (error instanceof Error ? error.message : String(error)).replace(/\.$/, "");
}

/** The card as a notice names it. */
function named(card: Card): string {
  return `“${card.title.trim() || "Untitled card"}”`;
}

/** The card's file is not where the card says it is. */
export function missingFileText(card: Card): string {
  const name = card.source.kind === "file" ? ` (${card.source.assetPath})` : "";
  return `Pellory can't find the file of ${named(card)} in its canvas's folder${name}.`;
}

/** The card's address is not one the browser is given. */
export function notWebText(card: Card, url: string): string {
  return `Pellory opens only web addresses in the browser, and the address of ${named(card)} is not one: ${url}`;
}

/** The system could not open the card's address. */
export function urlFailureText(url: string, error: unknown): string {
  return `Pellory couldn't open ${url} in the browser: ${reasonOf(error)}`;
}

/** Opening or showing the card's file failed; the text names the file by its path. */
export function fileFailureText(
  card: Card,
  how: "open" | "reveal",
  path: string,
  error: unknown,
): string {
  const what =
    how === "open"
      ? `open the file of ${named(card)} in its default app`
      : `show the file of ${named(card)} in the file manager`;
  return `Pellory couldn't ${what}: ${reasonOf(error)}. The file is ${path}`;
}

export async function openOutside(card: Card, openers: OutsideOpeners): Promise<void> {
  const mode = openModeOf(card);
  if (mode === "browser") {
    const url = browserUrl(card);
    if (url === undefined) return;
    if (!isWebAddress(url)) {
      openers.report(notWebText(card, url));
      return;
    }
    await openers.openUrl(url).catch((error: unknown) => {
      openers.report(urlFailureText(url, error));
    });
  } else if (mode === "system") {
    await withFile(card, openers, "open", openers.openFile);
  }
}

export async function revealOutside(card: Card, openers: OutsideOpeners): Promise<void> {
  await withFile(card, openers, "reveal", openers.revealFile);
}

async function withFile(
  card: Card,
  openers: OutsideOpeners,
  how: "open" | "reveal",
  use: (path: string) => Promise<void>,
): Promise<void> {
  let path: string | undefined;
  try {
    path = await openers.filePathOf(card);
  } catch (error) {
    openers.report(`Pellory couldn't find the file of ${named(card)}: ${reasonOf(error)}`);
    return;
  }
  if (path === undefined) {
    openers.report(missingFileText(card));
    return;
  }
  const found = path;
  await use(found).catch((error: unknown) =>
    openers.report(fileFailureText(card, how, found, error)),
  );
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
 * Tells a failure where the user is looking: in the open reader, which covers the canvas, else
 * on the notice board.
 */
export function tellWhereSeen(
  reader: NoticeReader,
  notify: (text: string) => void,
): (message: string) => void {
  return (message) => (reader.isOpen ? reader.tell(message) : notify(message));
}
