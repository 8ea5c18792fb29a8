// Names for draft files once their writing ends: a note card's text goes to the canvas's
// notes folder, a card's note beside the card's attachments, each named after its title. And
// the cards an earlier run left while they were being written, finished as their writing's end
// would have finished them.
import type { Card } from "../../model/card";
import { titleFromText } from "../../model/markdownText";
import type { ReadingRates } from "../../model/rates";
import { finishLeftDraft } from "../../model/textCards";
import { settledRect, type Placement } from "../../intake/placing";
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

/** A left card settles as a new card made with N does: where it is, when that is clear. */
const leftPlacement: Placement = { kind: "near", spacing: "apart" };

/** The cards whose text is still a draft: being written now, or left so by an earlier run. */
export function draftCards(cards: readonly Card[]): Card[] {
  return cards.filter((card) => card.source.kind === "markdown" && isDraftPath(card.source.path));
}

/** A left card finished with its text: titled, measured and clear of the cards around it. */
export function finishedLeftCard(
  card: Card,
  text: string,
  rates: ReadingRates,
  cards: readonly Card[],
  now: Date,
): Card {
  const finished = finishLeftDraft(card, text, rates, now);
  if (finished.rect === card.rect) return finished;
  return { ...finished, rect: settledRect(finished, leftPlacement, cards) };
}
