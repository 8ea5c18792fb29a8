// Every card record a canvas keeps on disk: its cards, and those in its trash and its archive,
// each with the stash it lies in. Read before the program removes or moves a file that some
// card other than the one at hand may list.
import type { Card } from "../model/card";
import { normaliseCard } from "../model/cardRecord";
import type { FileStore } from "./fileStore";
import { parseJsonFile, readTextsTolerantly } from "./jsonFiles";
import { archiveFolder, cardFilePath, cardsFolder, inCanvas, trashFolder } from "./layout";

/** A card read from the canvas's folder, and the stash (canvas-relative) it lies in, if any. */
export interface StoredCard {
  card: Card;
  stash?: string;
}

export interface StoredCards {
  cards: StoredCard[];
  /** The records that are there but give no card: such a card may list anything. */
  unreadable: string[];
}

/**
 * Stash records read in one trip to the host, as many as the canvas's load asks for at once: a
 * record is a few hundred bytes, so a trip stays small however full the trash is.
 */
const recordsPerTrip = 64;

/** The texts of the canvas's card records, in one trip where the store reads whole folders. */
async function placedRecords(fs: FileStore, folder: string): Promise<[string, string | Error][]> {
  if (fs.readFolderTexts !== undefined) {
    const read = await fs.readFolderTexts(folder, ".json");
    return read.map(({ name, text }) => [`${folder}/${name}`, text ?? new Error("gone")]);
  }
  const records: [string, string | Error][] = [];
  for (const name of await fs.list(folder)) {
    if (!name.endsWith(".json")) continue;
    const path = `${folder}/${name}`;
    records.push([path, (await fs.readText(path)) ?? new Error("gone")]);
  }
  return records;
}

function cardOf(text: string | undefined | Error, path: string): Card | undefined {
  return text instanceof Error ? undefined : normaliseCard(parseJsonFile(text, path));
}

/**
 * The canvas's cards on disk: those on it (unless `placed` is false, for a caller that holds
 * them already), then those in its trash and its archive. The canvas's own cards are read first:
 * a card being deleted is in its stash before it leaves the cards, so it is found in one place or
 * the other.
 */
export async function storedCards(
  fs: FileStore,
  canvasId: string,
  { placed }: { placed: boolean },
): Promise<StoredCards> {
  const found: StoredCards = { cards: [], unreadable: [] };
  const take = (text: string | undefined | Error, path: string, stash?: string) => {
    const card = cardOf(text, path);
    if (card === undefined) found.unreadable.push(path);
    else found.cards.push(stash === undefined ? { card } : { card, stash });
  };
  if (placed) {
    for (const [path, text] of await placedRecords(fs, inCanvas(canvasId, cardsFolder))) {
      take(text, path);
    }
  }
  for (const folder of [trashFolder, archiveFolder]) {
    const names = await fs.list(inCanvas(canvasId, folder));
    for (let at = 0; at < names.length; at += recordsPerTrip) {
      const stashes = names.slice(at, at + recordsPerTrip).map((name) => `${folder}/${name}`);
      const paths = stashes.map((stash, i) =>
        inCanvas(canvasId, `${stash}/${cardFilePath(names[at + i]!)}`),
      );
      const texts = await readTextsTolerantly(fs, paths);
      texts.forEach((text, i) => take(text, paths[i]!, stashes[i]));
    }
  }
  return found;
}
