// What waits to be written, kept aside outside the data folder (in the application's own data
// folder) while it waits: the application may end (a quit, a crash) before the data folder
// takes it, and the next start writes it there. Only records are kept: the material itself,
// small, as JSON; a file's copy cannot be kept here. Each data folder's records are kept under
// the time its manifest was made, which stays with the folder when it is moved elsewhere. Each
// record carries what its file held when its write first failed (its fingerprint), so that the
// next start can tell whether the file changed since; a record this program would not have
// written (a damaged file) is dropped, with a warning, rather than tried again for ever.
import { cardReadablePath } from "../model/cardOpen";
import { normaliseCard, isCanvasMeta, isGroup } from "../model/cardRecord";
import type { Card } from "../model/card";
import { isContainedPath } from "../model/containedPath";
import { parseInk } from "../model/ink";
import { isRecord } from "../model/read";
import type { DataStore } from "./dataStore";
import type { FileStore } from "./fileStore";
import { fingerprintOf, recordFile, type Fingerprint } from "./recordFiles";
import type { UnsavedEntry, UnsavedRecord } from "./unsavedWrites";
import { keptAsideFileName } from "./keptAsideFile";

export { keptAsideFileName } from "./keptAsideFile";

/**
 * The host reads an application file of at most 4 MiB; what is kept stays below, with room for
 * what JSON adds.
 */
export const maxKeptBytes = 4 * 1024 * 1024 - 64 * 1024;

export interface KeptFile {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

/** What a record's file held when its write first failed, and when that was. */
export interface KeptBase {
  /** The file's fingerprint then; null when there was no file. */
  base: Fingerprint | null;
  /** When it was taken, as an ISO time. */
  since: string;
}

export interface KeptRecord extends Partial<KeptBase> {
  canvasId: string;
  record: UnsavedRecord;
}

interface KeptText {
  folders: Record<string, KeptRecord[]>;
}

const encoder = new TextEncoder();

/** A single name of a folder or file: what an id of the data folder's files must be. */
function isPlainName(name: string): boolean {
  return isContainedPath(name) && !name.includes("/");
}

function isValidTime(at: string): boolean {
  return Number.isFinite(Date.parse(at));
}

const plainCard = (card: Card) => isPlainName(card.id);

/**
 * Whether the store can write the record where it belongs: the names it writes under stay
 * single names and its paths stay inside the canvas, and a log line says when it was made.
 */
function isWritable(canvasId: string, record: UnsavedRecord): boolean {
  if (!isPlainName(canvasId)) return false;
  switch (record.kind) {
    case "card":
      return plainCard(record.card);
    case "content": {
      const path = cardReadablePath(record.card);
      return plainCard(record.card) && path !== undefined && isContainedPath(path);
    }
    case "note":
    case "aside":
      return isContainedPath(record.path);
    case "group":
      return isPlainName(record.group.id);
    case "progress":
      return record.lines.every((line) => isValidTime(line.at));
    case "canvas":
      return record.meta.id === canvasId;
    case "ink":
    case "focus":
      return true;
  }
}

/** What a kept record says its file held, when it says it as this program writes it. */
function parseBase(value: Record<string, unknown>): Partial<KeptBase> {
  const { base, since } = value;
  const known =
    (base === null || typeof base === "string") && typeof since === "string" && isValidTime(since);
  return known ? { base, since } : {};
}

/** A record read back as this program wrote it, or nothing. */
export function parseKeptRecord(value: unknown): KeptRecord | undefined {
  if (!isRecord(value) || typeof value.canvasId !== "string" || value.canvasId === "") {
    return undefined;
  }
  const record = parseRecord(value.record);
  if (record === undefined || !isWritable(value.canvasId, record)) return undefined;
  return { canvasId: value.canvasId, record, ...parseBase(value) };
}

function isTexts(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

function parseRecord(value: unknown): UnsavedRecord | undefined {
  if (!isRecord(value)) return undefined;
  switch (value.kind) {
    case "card": {
      const card = normaliseCard(value.card);
      return card && { kind: "card", card };
    }
    case "content": {
      const card = normaliseCard(value.card);
      return card && typeof value.text === "string"
        ? { kind: "content", card, text: value.text }
        : undefined;
    }
    case "note":
      return typeof value.path === "string" && typeof value.text === "string"
        ? { kind: "note", path: value.path, text: value.text }
        : undefined;
    case "group":
      return isGroup(value.group) ? { kind: "group", group: value.group } : undefined;
    case "ink":
      return { kind: "ink", ink: parseInk(value.ink) };
    case "focus":
      return isTexts(value.ids) ? { kind: "focus", ids: value.ids } : undefined;
    case "progress":
      return Array.isArray(value.lines) &&
        value.lines.every((line) => isRecord(line) && typeof line.at === "string")
        ? { kind: "progress", lines: value.lines as { at: string }[] }
        : undefined;
    case "canvas":
      return isCanvasMeta(value.meta) ? { kind: "canvas", meta: value.meta } : undefined;
    case "aside":
      return typeof value.path === "string" &&
        typeof value.text === "string" &&
        typeof value.of === "string"
        ? { kind: "aside", path: value.path, text: value.text, of: value.of }
        : undefined;
    default:
      return undefined;
  }
}

function parseKept(text: string | null): KeptText {
  if (text === null) return { folders: {} };
  try {
    const value: unknown = JSON.parse(text);
    if (isRecord(value) && isRecord(value.folders))
      return { folders: { ...value.folders } } as KeptText;
  } catch {
    // a damaged file: what it held cannot be read back
  }
  console.warn(`${keptAsideFileName} could not be read; starting without it`);
  return { folders: {} };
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
  private readonly earlier: Promise<string | null>;

  constructor(
    private readonly file: KeptFile,
    earlier: Promise<string | null> = file.read(),
  ) {
    this.earlier = earlier.catch((error: unknown) => {
      console.warn(`${keptAsideFileName} could not be read`, error);
      return null;
    });
  }

  /**
   * The records an earlier run kept for the data folder of this key, whose files are read
   * through `files`; the file's other folders stay. What is kept from now on is kept under this
   * key. A record that could never be written where it belongs is dropped with a warning.
   */
  async read(folder: string, files?: FileStore): Promise<KeptRecord[]> {
    this.folder = folder;
    this.files = files;
    const { folders } = parseKept(await this.earlier);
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

/** Writes a record through the store; a log that failed part-way answers the lines left. */
export async function writeRecord(
  store: DataStore,
  canvasId: string,
  record: UnsavedRecord,
): Promise<void> {
  switch (record.kind) {
    case "card":
      return store.saveCard(canvasId, record.card);
    case "content":
      return store.writeContent(canvasId, record.card, record.text);
    case "note":
      return store.writeNote(canvasId, record.path, record.text);
    case "group":
      return store.saveGroup(canvasId, record.group);
    case "ink":
      return store.saveInk(canvasId, record.ink);
    case "focus":
      return store.saveNow(canvasId, record.ids);
    case "canvas":
      return store.saveCanvasMeta(record.meta);
    case "aside":
      // A plain text of the canvas's folder, as a note is.
      return store.writeNote(canvasId, record.path, record.text);
    case "progress":
      for (let at = 0; at < record.lines.length; at++) {
        try {
          await store.appendProgress(canvasId, record.lines[at]!);
        } catch (error) {
          throw new LogCutShort(record.lines.slice(at), error);
        }
      }
  }
}

/** A log written part-way: the lines that are left, and why. */
export class LogCutShort extends Error {
  constructor(
    readonly left: { at: string }[],
    readonly reason: unknown,
  ) {
    super(reason instanceof Error ? reason.message : String(reason), { cause: reason });
    this.name = "LogCutShort";
  }
}
