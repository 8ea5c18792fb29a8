// Files the program writes for a card before the card's own file lists them: a pasted note's
// text, a new card's draft, a draft moved to its name, the files of a pasted card's copy. The
// card is recorded on disk with those files before they are written, so that neither a quit that
// cuts the card's write short nor a crash leaves a file that no card lists, or a card naming a
// file that is not there: at the next start a recorded card whose files are there and that no
// card lists becomes that card again. Once its file lands (or it goes to the trash or the
// archive) what was recorded for it is done. Only a path a record names is ever looked at, so a
// file the user put beside them is never made a card.
import type { Card } from "../model/card";
import { cardFilePaths } from "../model/cardPaths";
import { normaliseCard } from "../model/cardRecord";
import { isDraftPath } from "../model/paths";
import { textHead } from "../model/textHead";
import type { FileStore, TextHead } from "./fileStore";
import { jsonText, parseJsonFile } from "./jsonFiles";
import { archiveFolder, inCanvas, trashFolder } from "./layout";
import { listedOnDisk } from "./pendingPurges";

/** The record of a canvas, relative to its folder. */
export const landingRecordPath = ".pellory/landing-pending.json";

/**
 * The most of a record that is read: it names the cards written between two starts whose own
 * files had not landed yet, a kilobyte or two each; a larger file is no record of ours.
 */
export const maxLandingRecordBytes = 1024 * 1024;

/**
 * How much of a draft is read to tell whether it is blank: a new card's draft that the user
 * typed nothing into is empty, and one that holds this much is not blank.
 */
const blankDraftBytes = 4096;

/** A card recorded before files were written for it, and those files, relative to its canvas. */
export interface LandingEntry {
  card: Card;
  paths: string[];
}

/** An entry this run recorded, with when: a card file written after it lands what it names. */
interface Recorded {
  entry: LandingEntry;
  order: number;
}

/** Every path a card lists, for the one check before a card is made again. */
export interface ListedNow {
  /** Files the running canvas lists besides those on disk: its cards, what waits to be written. */
  now(): Iterable<string>;
}

/** A card's id as a file name: only letters, digits, "-" and "_", as the program makes them. */
const plainId = /^[A-Za-z0-9_-]+$/;

/** The entry a record holds: a card the program made, and files that card lists; else nothing. */
export function entryOf(value: unknown): LandingEntry | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { card: given, paths } = value as { card?: unknown; paths?: unknown };
  const card = normaliseCard(given);
  if (card === undefined || !plainId.test(card.id) || !Array.isArray(paths)) return undefined;
  const listed = cardFilePaths(card);
  const named = paths.filter((path): path is string => listed.includes(path as string));
  return named.length === paths.length && named.length > 0 ? { card, paths: named } : undefined;
}

/** The records of the canvases, each changed one write after another. */
export class PendingLandings {
  /** The last change of each canvas's record, which the next waits for. */
  private readonly lanes = new Map<string, Promise<unknown>>();
  /** What an earlier run left in each canvas's record, once read. */
  private readonly earlier = new Map<string, LandingEntry[]>();
  /** What this run recorded in each canvas's record and has not yet seen land. */
  private readonly ours = new Map<string, Recorded[]>();
  /** The text each canvas's record holds as this run last read or wrote it ("" for none). */
  private readonly written = new Map<string, string>();
  private recorded = 0;

  constructor(private readonly fs: FileStore) {}

  /** Where this run's recording has got to: a card file written from now on lands all of it. */
  mark(): number {
    return this.recorded;
  }

  /**
   * Records the card with the files about to be written for it (those it lists); resolves once
   * the record is written, or could not be (the files are written all the same).
   */
  ahead(canvasId: string, card: Card, paths: readonly string[]): Promise<void> {
    const listed = cardFilePaths(card);
    const named = [...new Set(paths)].filter((path) => listed.includes(path));
    if (named.length === 0) return Promise.resolve();
    const recorded = [...(this.ours.get(canvasId) ?? [])];
    recorded.push({ entry: { card, paths: named }, order: ++this.recorded });
    this.ours.set(canvasId, recorded);
    return this.rewrite(canvasId);
  }

  /**
   * The card's file was written (or the card went to the trash or the archive) after what was
   * recorded for it up to `since`: that is done with.
   */
  landed(canvasId: string, cardId: string, since: number): void {
    const recorded = this.ours.get(canvasId) ?? [];
    const left = recorded.filter(({ entry, order }) => entry.card.id !== cardId || order > since);
    if (left.length === recorded.length) return;
    this.ours.set(canvasId, left);
    void this.rewrite(canvasId);
  }

  /** Resolves once the record changes started so far have been written (or failed). */
  async settled(): Promise<void> {
    await Promise.allSettled([...this.lanes.values()]);
  }

  /** Whether the canvas's record holds cards an earlier run wrote ahead of their own files. */
  hasLeft(canvasId: string): Promise<boolean> {
    return this.inLane(canvasId, async () => (await this.earlierOf(canvasId)).length > 0);
  }

  /**
   * Makes the cards an earlier run recorded ahead of their files into cards again, where their
   * files are there and no card lists them (one that is on disk, in the trash or the archive,
   * or in `listed`), through `save`; answers those cards, in the order they were recorded. A
   * new card whose draft is all it left and is blank is not made again, and its draft goes.
   * Whatever cannot be told now stays recorded for the next start.
   */
  settle(
    canvasId: string,
    listed: ListedNow,
    save: (card: Card) => Promise<void>,
  ): Promise<Card[]> {
    return this.inLane(canvasId, async () => {
      const earlier = await this.earlierOf(canvasId);
      if (earlier.length === 0) return [];
      let named: string[];
      let stashed: Set<string>;
      try {
        const onDisk = await listedOnDisk(this.fs, canvasId);
        if (onDisk === undefined) return [];
        named = [...onDisk, ...listed.now()];
        stashed = await this.stashedIds(canvasId);
      } catch (error) {
        console.warn(`Could not read every card of ${canvasId}: ${String(error)}`);
        return [];
      }
      const made: Card[] = [];
      const left: LandingEntry[] = [];
      for (const entry of earlier) {
        try {
          const card = await this.landLeft(canvasId, entry, named, stashed, save);
          if (card === undefined) continue;
          made.push(card);
          named.push(...cardFilePaths(card));
        } catch (error) {
          console.warn(`Could not make the card ${entry.card.id} of ${canvasId}: ${String(error)}`);
          left.push(entry);
        }
      }
      this.earlier.set(canvasId, left);
      await this.store(canvasId);
      return made;
    });
  }

  /** One card an earlier run recorded: made again and answered, or done with (nothing). */
  private async landLeft(
    canvasId: string,
    entry: LandingEntry,
    named: readonly string[],
    stashed: ReadonlySet<string>,
    save: (card: Card) => Promise<void>,
  ): Promise<Card | undefined> {
    // A card the user deleted or archived since is not brought back.
    if (stashed.has(entry.card.id)) return undefined;
    const there: string[] = [];
    for (const path of entry.paths) {
      if (await this.fs.exists(inCanvas(canvasId, path))) there.push(path);
    }
    if (there.every((path) => named.includes(path))) return undefined;
    if (there.every(isDraftPath) && (await this.blank(canvasId, there))) {
      for (const path of there) await this.removeDraft(canvasId, path);
      return undefined;
    }
    await save(entry.card);
    return entry.card;
  }

  /** Whether every one of the drafts holds nothing but white space. */
  private async blank(canvasId: string, drafts: readonly string[]): Promise<boolean> {
    for (const path of drafts) {
      const full = inCanvas(canvasId, path);
      const head = this.fs.readTextHead
        ? await this.fs.readTextHead(full, blankDraftBytes)
        : headOf(await this.fs.readText(full), blankDraftBytes);
      if (head === undefined || !head.whole || head.text.trim() !== "") return false;
    }
    return true;
  }

  private async removeDraft(canvasId: string, path: string): Promise<void> {
    const full = inCanvas(canvasId, path);
    await (this.fs.removeFile ? this.fs.removeFile(full) : this.fs.remove(full));
  }

  /** The ids of the cards in the canvas's trash and archive. */
  private async stashedIds(canvasId: string): Promise<Set<string>> {
    const ids = new Set<string>();
    for (const folder of [trashFolder, archiveFolder]) {
      for (const name of await this.fs.list(inCanvas(canvasId, folder))) ids.add(name);
    }
    return ids;
  }

  /** What an earlier run left in the record, read once: nothing when there is no record. */
  private async earlierOf(canvasId: string): Promise<LandingEntry[]> {
    const known = this.earlier.get(canvasId);
    if (known !== undefined) return known;
    const { entries, text } = await this.read(canvasId);
    this.earlier.set(canvasId, entries);
    this.written.set(canvasId, text);
    return entries;
  }

  private async read(canvasId: string): Promise<{ entries: LandingEntry[]; text: string }> {
    const path = inCanvas(canvasId, landingRecordPath);
    let head: TextHead | undefined;
    try {
      head = this.fs.readTextHead
        ? await this.fs.readTextHead(path, maxLandingRecordBytes)
        : headOf(await this.fs.readText(path), maxLandingRecordBytes);
    } catch (error) {
      console.warn(`Could not read ${path}: ${String(error)}`);
      return { entries: [], text: "" };
    }
    if (head === undefined) return { entries: [], text: "" };
    if (!head.whole) {
      console.warn(`${path} is larger than a record of cards written ahead, so it is not read`);
      return { entries: [], text: "" };
    }
    const value = parseJsonFile(head.text, path) as { cards?: unknown } | undefined;
    const given = Array.isArray(value?.cards) ? value.cards : [];
    const entries = given.flatMap((item) => {
      const entry = entryOf(item);
      if (entry === undefined)
        console.warn(`Skipping an entry of ${path} that names no card of ours`);
      return entry === undefined ? [] : [entry];
    });
    return { entries, text: head.text };
  }

  /** Writes the canvas's record as it stands now, after the changes before it. */
  private rewrite(canvasId: string): Promise<void> {
    return this.inLane(canvasId, () => this.store(canvasId)).catch((error: unknown) => {
      console.warn(`Could not write the record of cards written ahead: ${String(error)}`);
    });
  }

  /** Writes the record (or removes it once empty) unless it holds that already. */
  private async store(canvasId: string): Promise<void> {
    const earlier = await this.earlierOf(canvasId);
    const ours = (this.ours.get(canvasId) ?? []).map(({ entry }) => entry);
    const cards = [...earlier, ...ours];
    const text = cards.length === 0 ? "" : jsonText({ cards });
    if (text === this.written.get(canvasId)) return;
    const path = inCanvas(canvasId, landingRecordPath);
    if (text === "") await this.fs.remove(path);
    else await this.fs.writeText(path, text);
    this.written.set(canvasId, text);
  }

  private inLane<T>(canvasId: string, work: () => Promise<T>): Promise<T> {
    const before = this.lanes.get(canvasId) ?? Promise.resolve();
    const run = before.catch(() => undefined).then(work);
    this.lanes.set(canvasId, run);
    return run;
  }
}

function headOf(text: string | undefined, maxBytes: number): TextHead | undefined {
  return text === undefined ? undefined : textHead(text, maxBytes);
}
