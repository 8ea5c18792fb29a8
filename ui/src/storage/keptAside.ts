// What waits to be written, kept aside outside the data folder (in the application's own data
// folder) while it waits: the application may end (a quit, a crash) before the data folder
// takes it, and the next start writes it there. Only records are kept: the material itself,
// small, as JSON; a file's copy cannot be kept here. Each data folder's records are kept under
// the time its manifest was made, which stays with the folder when it is moved elsewhere.
import { normaliseCard, isCanvasMeta, isGroup } from "../model/cardRecord";
import { parseInk } from "../model/ink";
import { isRecord } from "../model/read";
import type { DataStore } from "./dataStore";
import type { UnsavedEntry, UnsavedRecord } from "./unsavedWrites";

/** The application's own file that holds what waits, by data folder. */
export const keptAsideFileName = "unsaved.json";

/**
 * The host reads an application file of at most 4 MiB; what is kept stays below, with room for
 * what JSON adds.
 */
export const maxKeptBytes = 4 * 1024 * 1024 - 64 * 1024;

export interface KeptFile {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

export interface KeptRecord {
  canvasId: string;
  record: UnsavedRecord;
}

interface KeptText {
  folders: Record<string, KeptRecord[]>;
}

const encoder = new TextEncoder();

/** A record read back as this program wrote it, or nothing. */
export function parseKeptRecord(value: unknown): KeptRecord | undefined {
  if (!isRecord(value) || typeof value.canvasId !== "string" || value.canvasId === "") {
    return undefined;
  }
  const record = parseRecord(value.record);
  return record === undefined ? undefined : { canvasId: value.canvasId, record };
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

  /** The file's text, asked for as soon as the keeper is made: a start does not wait for it. */
  private readonly earlier: Promise<string | null>;

  constructor(private readonly file: KeptFile) {
    this.earlier = file.read().catch((error: unknown) => {
      console.warn(`${keptAsideFileName} could not be read`, error);
      return null;
    });
  }

  /**
   * The records an earlier run kept for the data folder of this key; the file's other folders
   * stay. What is kept from now on is kept under this key.
   */
  async read(folder: string): Promise<KeptRecord[]> {
    this.folder = folder;
    const { folders } = parseKept(await this.earlier);
    this.others = Object.fromEntries(
      Object.entries(folders).filter(([folder]) => folder !== this.folder),
    ) as Record<string, unknown[]>;
    const mine = folders[this.folder];
    if (!Array.isArray(mine)) return [];
    return mine.flatMap((value) => {
      const record = parseKeptRecord(value);
      return record === undefined ? [] : [record];
    });
  }

  /** Keeps the records of what waits now; the writes run one at a time, the newest last. */
  keep(entries: readonly UnsavedEntry[]): void {
    this.next = entries.flatMap((entry) =>
      entry.record === undefined ? [] : [{ canvasId: entry.canvasId, record: entry.record }],
    );
    this.writing ??= this.writeAll().finally(() => (this.writing = undefined));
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

  private async writeAll(): Promise<void> {
    while (this.next !== undefined) {
      const records = this.next;
      this.next = undefined;
      const mine = withinBound(records);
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
