// Files the program put in a canvas's folder for a card (attachments and their previews) that a
// change took off their card. Each is recorded on disk at once, so that neither a quit nor a
// crash forgets it. While an undo step may bring it back it stays; at the next start, one that
// no card lists (on the canvas, in its trash or in its archive, or waiting to be written) is
// removed. Nothing else is ever removed here: only a path this record names, inside the folders
// the program fills itself, only a plain file (a folder the user made in its place stays), and
// only once every card of the canvas has been read; then the card's own attachment or preview
// folder, when that is left empty.
import { cardFilePaths } from "../model/cardPaths";
import { textHead } from "../model/textHead";
import { storedCards } from "./canvasCards";
import { isLeftInPlace, type FileStore, type TextHead } from "./fileStore";
import { productName } from "../model/identity";
import { parseJsonFile } from "./jsonFiles";
import { inCanvas } from "./layout";
import { parentPath } from "./paths";

/** The record of a canvas, relative to its folder. */
export const purgeRecordPath = ".pellory/purge-pending.json";

/** The folders whose files a purge may remove, relative to the canvas: the program fills them. */
export const purgeableFolders: readonly string[] = ["Attachments/", "Files/", ".pellory/previews/"];

/**
 * The folders whose folders the program makes, one for each card (its attachments, their
 * previews): one left empty by a purge goes too. "Files/" has none: its files lie in it.
 */
const cardFolders: readonly string[] = ["Attachments/", ".pellory/previews/"];

/**
 * The most of a record that is read: it names the files taken off cards between two starts, a
 * few dozen bytes each; a larger file is no record of ours and is left alone.
 */
export const maxPurgeRecordBytes = 4 * 1024 * 1024;

/** Whether the path is one a record may name: a plain relative path inside those folders. */
export function isPurgeablePath(path: unknown): path is string {
  if (typeof path !== "string" || path.includes("\\") || path.includes("\0")) return false;
  const folder = purgeableFolders.find((prefix) => path.startsWith(prefix));
  if (folder === undefined) return false;
  const parts = path.slice(folder.length).split("/");
  return parts.every((part) => part !== "" && part !== "." && part !== "..");
}

/** Whether one path is the other or lies inside it, case ignored as the free names ignore it. */
function overlaps(a: string, b: string): boolean {
  const [x, y] = [a.toLowerCase(), b.toLowerCase()];
  return x === y || x.startsWith(y + "/") || y.startsWith(x + "/");
}

/** Every path any card lists, for the one check before a removal. */
export interface ListedPaths {
  /** The cards' files as read from the disk when the settling began. */
  onDisk: readonly string[];
  /**
   * Files the running canvas lists now (its cards in memory, and the material of the canvas
   * that waits to be written): asked again before each removal.
   */
  now(): Iterable<string>;
  /** Files an undo step of this run may still bring back. */
  stillNamed(path: string): boolean;
}

/**
 * The files every card of the canvas lists: those on it, in its trash and in its archive.
 * Nothing when any card record cannot be read, for that card may list anything.
 */
export async function listedOnDisk(fs: FileStore, canvasId: string): Promise<string[] | undefined> {
  const stored = await storedCards(fs, canvasId, { placed: true });
  if (stored.unreadable.length > 0) return undefined;
  return stored.cards.flatMap(({ card }) => cardFilePaths(card));
}

/** The purge records of the canvases, each changed one write after another. */
export class PendingPurges {
  /** The last write of each canvas's record, which the next waits for. */
  private readonly lanes = new Map<string, Promise<unknown>>();
  /** Files taken off their cards while a copy is made from them: recorded once it is made. */
  private readonly held = new Set<string>();
  /** Files recorded in this run: an undo step may bring them back, so this run removes none. */
  private readonly recordedNow = new Set<string>();

  constructor(private readonly fs: FileStore) {}

  /** Files taken off their cards: recorded as pending, unless a copy is being made from one. */
  unlisted(canvasId: string, paths: readonly string[]): Promise<void> {
    const pending = paths.filter(
      (path) => isPurgeablePath(path) && !this.held.has(keyOf(canvasId, path)),
    );
    if (pending.length === 0) return Promise.resolve();
    for (const path of pending) this.recordedNow.add(keyOf(canvasId, path));
    return this.change(canvasId, (record) => [...new Set([...record, ...pending])]);
  }

  /** Files this run removed itself: pending no more. */
  purged(canvasId: string, paths: readonly string[]): Promise<void> {
    const gone = new Set(paths);
    if (!paths.some((path) => isPurgeablePath(path))) return Promise.resolve();
    return this.change(canvasId, (record) => record.filter((path) => !gone.has(path)));
  }

  /**
   * Keeps the file's being taken off its card out of the record while a copy is made from it:
   * a copy cut short by the end of the run must find its source at the next start. `letGo`
   * with `copied` records it, as taken off, once the copy is whole.
   */
  hold(canvasId: string, path: string): void {
    this.held.add(keyOf(canvasId, path));
  }

  letGo(canvasId: string, path: string, copied: boolean): Promise<void> {
    this.held.delete(keyOf(canvasId, path));
    return copied ? this.unlisted(canvasId, [path]) : Promise.resolve();
  }

  /** Resolves once the record writes started so far have landed (or failed). */
  async settled(): Promise<void> {
    await Promise.allSettled([...this.lanes.values()]);
  }

  /**
   * Removes the files an earlier run recorded that no card lists now, and forgets those that
   * are gone or listed again (a later change records them anew). Whatever cannot be checked
   * or removed stays recorded for the next start.
   */
  async settle(canvasId: string, listed: Omit<ListedPaths, "onDisk">): Promise<void> {
    const removeFile = this.fs.removeFile?.bind(this.fs);
    if (removeFile === undefined) return;
    const recorded = await this.inLane(canvasId, () => this.read(canvasId));
    const earlier = recorded.filter((path) => !this.recordedNow.has(keyOf(canvasId, path)));
    if (earlier.length === 0) return;
    const onDisk = await listedOnDisk(this.fs, canvasId).catch((error: unknown) => {
      console.warn(`Could not read every card of ${canvasId}: ${String(error)}`);
      return undefined;
    });
    if (onDisk === undefined) return;
    const done: string[] = [];
    for (const path of earlier) {
      const full = inCanvas(canvasId, path);
      if (!(await this.fs.exists(full).catch(() => true))) {
        done.push(path);
        continue;
      }
      const key = keyOf(canvasId, path);
      if (this.recordedNow.has(key) || this.held.has(key) || listed.stillNamed(path)) continue;
      if ([...onDisk, ...listed.now()].some((named) => overlaps(named, path))) {
        done.push(path);
        continue;
      }
      try {
        await removeFile(full);
        done.push(path);
        await this.removeEmptyFolder(canvasId, parentPath(path));
      } catch (error) {
        if (isLeftInPlace(error)) {
          // Not the file the program put there (a folder of the user's, say): never its to remove.
          console.warn(`${full} is not a file ${productName} put there, so it stays`);
          done.push(path);
        } else {
          console.warn(`Could not remove ${full}, which no card lists: ${String(error)}`);
        }
      }
    }
    if (done.length > 0) {
      const settled = new Set(done);
      await this.change(canvasId, (record) => record.filter((path) => !settled.has(path)));
    }
  }

  /** A card's attachment or preview folder left empty goes too; one holding anything stays. */
  private async removeEmptyFolder(canvasId: string, folder: string): Promise<void> {
    const cardFolder = cardFolders.find((prefix) => folder.startsWith(prefix));
    if (cardFolder === undefined || !isPurgeablePath(folder)) return;
    if (folder.slice(cardFolder.length).includes("/")) return;
    const full = inCanvas(canvasId, folder);
    if (!(await this.fs.exists(full).catch(() => false))) return;
    await this.fs.removeFile?.(full, true).catch(() => undefined);
  }

  /** The canvas's recorded paths: none when there is no record or it is not one. */
  private async read(canvasId: string): Promise<string[]> {
    const path = inCanvas(canvasId, purgeRecordPath);
    let head: TextHead | undefined;
    try {
      head = this.fs.readTextHead
        ? await this.fs.readTextHead(path, maxPurgeRecordBytes)
        : headOf(await this.fs.readText(path));
    } catch (error) {
      console.warn(`Could not read ${path}: ${String(error)}`);
      return [];
    }
    if (head === undefined) return [];
    if (!head.whole) {
      console.warn(`${path} is larger than a record of files to remove, so it is not read`);
      return [];
    }
    const value = parseJsonFile(head.text, path) as { paths?: unknown } | undefined;
    const paths = Array.isArray(value?.paths) ? value.paths : [];
    return paths.filter(isPurgeablePath);
  }

  /** Rewrites the canvas's record with `edit` applied, after the writes before it. */
  private change(canvasId: string, edit: (record: string[]) => string[]): Promise<void> {
    return this.inLane(canvasId, async () => {
      const record = await this.read(canvasId);
      const next = edit(record);
      if (next.length === record.length && next.every((path, at) => path === record[at])) return;
      const path = inCanvas(canvasId, purgeRecordPath);
      if (next.length === 0) await this.fs.remove(path);
      else await this.fs.writeText(path, JSON.stringify({ paths: next }, null, 2) + "\n");
    });
  }

  private inLane<T>(canvasId: string, work: () => Promise<T>): Promise<T> {
    const before = this.lanes.get(canvasId) ?? Promise.resolve();
    const run = before.catch(() => undefined).then(work);
    this.lanes.set(canvasId, run);
    return run;
  }
}

function headOf(text: string | undefined): TextHead | undefined {
  return text === undefined ? undefined : textHead(text, maxPurgeRecordBytes);
}

function keyOf(canvasId: string, path: string): string {
  return `${canvasId}\0${path}`;
}
