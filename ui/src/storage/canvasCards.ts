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

/** The record of the card a stash holds, named after the stash's folder. */
function stashRecord(canvasId: string, stash: string): string {
  return inCanvas(canvasId, `${stash}/${cardFilePath(stash.slice(stash.lastIndexOf("/") + 1))}`);
}

/**
 * The canvas's cards on disk: those on it (unless `placed` is false, for a caller that holds
 * them already), then those in its trash and its archive (unless `stashed` is false). The
 * canvas's own cards are read first: a card being deleted is in its stash before it leaves the
 * cards, so it is found in one place or the other.
 */
export async function storedCards(
  fs: FileStore,
  canvasId: string,
  { placed, stashed = true }: { placed: boolean; stashed?: boolean },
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
  for (const folder of stashed ? [trashFolder, archiveFolder] : []) {
    const names = await fs.list(inCanvas(canvasId, folder));
    for (let at = 0; at < names.length; at += recordsPerTrip) {
      const stashes = names.slice(at, at + recordsPerTrip).map((name) => `${folder}/${name}`);
      const paths = stashes.map((stash) => stashRecord(canvasId, stash));
      const texts = await readTextsTolerantly(fs, paths);
      texts.forEach((text, i) => take(text, paths[i]!, stashes[i]));
    }
  }
  return found;
}

/**
 * The cards in each canvas's trash and archive, read from the disk once and kept up to date as
 * the moves change a stash: a deletion asks who else lists a file, and so a large trash or
 * archive is not read again for each card deleted. Only this page moves cards into and out of
 * the stashes.
 */
export class StashedCards {
  private readonly canvases = new Map<string, Promise<Map<string, Card>>>();

  constructor(private readonly fs: FileStore) {}

  async of(canvasId: string): Promise<StoredCard[]> {
    let read = this.canvases.get(canvasId);
    if (read === undefined) {
      read = this.readAll(canvasId);
      this.canvases.set(canvasId, read);
      // A read that failed is tried again at the next question.
      read.catch(() => this.canvases.delete(canvasId));
    }
    return [...(await read)].map(([stash, card]) => ({ card, stash }));
  }

  /** Reads the stash's record again once a move changed the stash (or failed part way). */
  async changed(canvasId: string, stash: string): Promise<void> {
    const read = this.canvases.get(canvasId);
    if (read === undefined) return;
    const stashes = await read.catch(() => undefined);
    if (stashes === undefined) return;
    const path = stashRecord(canvasId, stash);
    const [text] = await readTextsTolerantly(this.fs, [path]);
    const card = cardOf(text, path);
    if (card === undefined) stashes.delete(stash);
    else stashes.set(stash, card);
  }

  private async readAll(canvasId: string): Promise<Map<string, Card>> {
    const stored = await storedCards(this.fs, canvasId, { placed: false });
    return new Map(stored.cards.map(({ card, stash }) => [stash!, card]));
  }
}
