// What waits to be written, kept aside outside the data folder (in the application's own data
// folder) while it waits: the application may end (a quit, a crash) before the data folder
// takes it, and the next start writes it there. Only records are kept: the material itself,
// small, as JSON; a file's copy cannot be kept here. Each data folder's records are kept under
// the time its manifest was made, which stays with the folder when it is moved elsewhere. Each
// record carries what its file held when its write first failed (its fingerprint), so that the
// next start can tell whether the file changed since; a record this program would not have
// written (a damaged file) is dropped, with a warning, rather than tried again for ever. A file
// that cannot be read at all (cut short, not text, not JSON) is set aside under a name of its
// own before anything is kept anew, and the user told; one that cannot be set aside either is
// never written over.
import { isRecord } from "../model/read";
import type { FileStore } from "./fileStore";
import { keptAsideFileName } from "./keptAsideFile";
import { parseKeptRecord, type KeptBase, type KeptRecord } from "./keptRecords";
import { fingerprintOf, recordFile } from "./recordFiles";
import type { UnsavedEntry } from "./unsavedWrites";

export { keptAsideFileName } from "./keptAsideFile";
export {
  LogCutShort,
  parseKeptRecord,
  writeRecord,
  type KeptBase,
  type KeptRecord,
} from "./keptRecords";

/**
 * The host reads an application file of at most 4 MiB; what is kept stays below, with room for
 * what JSON adds.
 */
export const maxKeptBytes = 4 * 1024 * 1024 - 64 * 1024;

export interface KeptFile {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
  /** Renames the file aside, beside it; answers where it now is, or null when there was none. */
  setAside?(): Promise<string | null>;
}

interface KeptText {
  folders: Record<string, KeptRecord[]>;
}

/** The file's text when it could not be read at all. */
const unreadable = Symbol("unreadable");

const encoder = new TextEncoder();

/** What the file holds; nothing when it cannot be read as this program writes it. */
function parseKept(text: string | null): KeptText | undefined {
  if (text === null) return { folders: {} };
  try {
    const value: unknown = JSON.parse(text);
    if (isRecord(value) && isRecord(value.folders))
      return { folders: { ...value.folders } } as KeptText;
  } catch {
    // a damaged file: what it held cannot be read back
  }
  return undefined;
}

/** The records that fit the bound, oldest first; the others are logged as not kept. */
function withinBound(records: KeptRecord[]): KeptRecord[] {
  const kept: KeptRecord[] = [];
  let bytes = 0;
  for (const record of records) {
    const size = encoder.encode(JSON.stringify(record)).length + 1;
    if (bytes + size > maxKeptBytes) {
      console.warn(`Too large to keep aside: ${record.record.kind} of ${record.canvasId}`);
      continue;
    }
    bytes += size;
    kept.push(record);
  }
  return kept;
}

export class KeptAside {
  /** The data folder's key: when its manifest was made. */
  private folder = "";
  /** What the file holds for other data folders, kept as it is. */
  private others: Record<string, unknown[]> = {};
  private written = "";
  private writing: Promise<void> | undefined;
  private next: KeptRecord[] | undefined;
  /** Whether the newest records asked for were written. */
  private keptAll = true;
  private readonly listeners = new Set<() => void>();
  /** The data folder's files, read to take what a record's file holds when it is first kept. */
  private files: FileStore | undefined;
  /** What each kept record's file held when it was first kept aside, by the file's path. */
  private readonly bases = new Map<string, Promise<KeptBase | undefined>>();

  /** The file's text: read as soon as the keeper is made unless given, so a start never waits. */
  private readonly earlier: Promise<string | null | typeof unreadable>;
  /** Where a file that could not be read was set aside, for the user to be told. */
  setAsideAs: string | undefined;
  /** A file that could not be read nor set aside: what it holds is not written over. */
  private held = false;

  constructor(
    private readonly file: KeptFile,
    earlier: Promise<string | null> = file.read(),
  ) {
    this.earlier = earlier.catch((error: unknown) => {
      console.warn(`${keptAsideFileName} could not be read`, error);
      return unreadable;
    });
  }

  /** What the file holds; a file that cannot be read is set aside first, and holds nothing. */
  private async readKept(): Promise<KeptText> {
    const text = await this.earlier;
    const kept = text === unreadable ? undefined : parseKept(text);
    if (kept !== undefined) return kept;
    try {
      if (this.file.setAside === undefined) throw new Error("it cannot be renamed here");
      this.setAsideAs = (await this.file.setAside()) ?? undefined;
      console.warn(`${keptAsideFileName} could not be read; it was kept as ${this.setAsideAs}`);
    } catch (error) {
      this.held = true;
      console.error(
        `${keptAsideFileName} could not be read, nor set aside: it is kept as it is`,
        error,
      );
    }
    return { folders: {} };
  }

  /**
   * The records an earlier run kept for the data folder of this key, whose files are read
   * through `files`; the file's other folders stay. What is kept from now on is kept under this
   * key. A record that could never be written where it belongs is dropped with a warning.
   */
  async read(folder: string, files?: FileStore): Promise<KeptRecord[]> {
    this.folder = folder;
    this.files = files;
    const { folders } = await this.readKept();
    this.others = Object.fromEntries(
      Object.entries(folders).filter(([folder]) => folder !== this.folder),
    ) as Record<string, unknown[]>;
    const mine = folders[this.folder];
    if (!Array.isArray(mine)) return [];
    const records = mine.flatMap((value) => {
      const record = parseKeptRecord(value);
      return record === undefined ? [] : [record];
    });
    if (records.length < mine.length) {
      console.warn(
        `${mine.length - records.length} record(s) of ${keptAsideFileName} are not material ` +
          `this program could write back, so they were dropped`,
      );
    }
    for (const { canvasId, record, base, since } of records) {
      const path = recordFile(canvasId, record)?.path;
      if (path !== undefined && base !== undefined && since !== undefined)
        this.bases.set(path, Promise.resolve({ base, since }));
    }
    // Dropped from the file too, so that no later start reads them again.
    if (records.length < mine.length) this.write(records);
    return records;
  }

  /**
   * Keeps the records of what waits now, each with what its file held when it was first kept;
   * the writes run one at a time, the newest last.
   */
  keep(entries: readonly UnsavedEntry[]): void {
    const records = entries.flatMap((entry) =>
      entry.record === undefined ? [] : [{ canvasId: entry.canvasId, record: entry.record }],
    );
    const paths = new Set<string>();
    for (const { canvasId, record } of records) {
      const path = recordFile(canvasId, record)?.path;
      if (path === undefined) continue;
      paths.add(path);
      if (!this.bases.has(path)) this.bases.set(path, this.baseOf(path));
    }
    for (const path of [...this.bases.keys()]) if (!paths.has(path)) this.bases.delete(path);
    this.write(records);
  }

  private write(records: KeptRecord[]): void {
    this.next = records;
    this.writing ??= this.writeAll().finally(() => (this.writing = undefined));
  }

  /** What the file holds now, as the record's base: its write has just failed. */
  private async baseOf(path: string): Promise<KeptBase | undefined> {
    const since = new Date().toISOString();
    if (this.files === undefined) return undefined;
    try {
      return { base: await fingerprintOf(this.files, path), since };
    } catch (error) {
      console.warn(`What ${path} holds could not be read`, error);
      return undefined;
    }
  }

  /** Resolves once what was asked is written; answers whether all of it was. */
  async settled(): Promise<boolean> {
    while (this.writing !== undefined) await this.writing;
    return this.keptAll;
  }

  /** Whether everything asked for last was kept aside. */
  get kept(): boolean {
    return this.keptAll;
  }

  /** Calls the listener whenever whether everything is kept aside changes. */
  onKeptChange(listener: () => void): void {
    this.listeners.add(listener);
  }

  private setKept(kept: boolean): void {
    if (kept === this.keptAll) return;
    this.keptAll = kept;
    for (const listener of [...this.listeners]) listener();
  }

  /** The records with what their files held when first kept. */
  private async withBases(records: KeptRecord[]): Promise<KeptRecord[]> {
    return Promise.all(
      records.map(async (kept) => {
        const path = recordFile(kept.canvasId, kept.record)?.path;
        const base = path === undefined ? undefined : await this.bases.get(path);
        return base === undefined ? kept : { ...kept, ...base };
      }),
    );
  }

  private async writeAll(): Promise<void> {
    while (this.next !== undefined) {
      const records = this.next;
      this.next = undefined;
      const mine = withinBound(await this.withBases(records));
      const folders: Record<string, unknown[]> = { ...this.others };
      if (mine.length > 0) folders[this.folder] = mine;
      const text = JSON.stringify({ folders }) + "\n";
      if (text === this.written) {
        this.setKept(mine.length === records.length);
        continue;
      }
      if (this.held) {
        this.setKept(records.length === 0);
        continue;
      }
      try {
        await this.file.write(text);
        this.written = text;
        this.setKept(mine.length === records.length);
      } catch (error) {
        this.setKept(false);
        console.error(`What waits to be saved could not be kept aside`, error);
      }
    }
  }
}
