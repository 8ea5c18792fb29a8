// Names for draft files once their writing ends: a note card's text goes to the canvas's
// notes folder, a card's note beside the card's attachments, each named after its title.
import type { Card } from "../../model/card";
import { titleFromText } from "../../model/markdownText";
import type { DataStore } from "../../storage/dataStore";
import { isDraftPath } from "../../storage/layout";
import { fileNameFromTitle } from "../../storage/names";
import { notePath } from "./workspaceCapture";

/** The fallback name of a note whose text has no title. */
const untitledNote = "Note";

export interface DraftMove {
  from: string;
  to: string;
}

type DraftStore = Pick<DataStore, "freePath" | "attachmentFolderFor">;

/** Where a markdown card's draft text goes; nothing for a named card or a blank text. */
export async function nameContentPath(
  store: DraftStore,
  canvasId: string,
  card: Card,
  text: string,
): Promise<DraftMove | undefined> {
  if (card.source.kind !== "markdown" || !isDraftPath(card.source.path)) return undefined;
  if (text.trim() === "") return undefined;
  return { from: card.source.path, to: await notePath(store, canvasId, text) };
}

/** Where a card's draft note goes: beside the card's attachments. */
export async function nameNotePath(
  store: DraftStore,
  canvasId: string,
  card: Card,
  path: string,
  text: string,
): Promise<DraftMove | undefined> {
  if (!isDraftPath(path)) return undefined;
  const folder = await store.attachmentFolderFor(canvasId, card);
  const stem = fileNameFromTitle(titleFromText(text), untitledNote);
  return { from: path, to: await store.freePath(canvasId, folder, stem, ".md") };
}
