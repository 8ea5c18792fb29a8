// The records of material that waits, as they are kept aside: their shape, reading them back
// as this program wrote them (and no others: a record that could never be written where it
// belongs is refused), and writing each through the store.
import { cardReadablePath } from "../model/cardOpen";
import { normaliseCard, isCanvasMeta, isGroup } from "../model/cardRecord";
import type { Card } from "../model/card";
import { isContainedPath } from "../model/containedPath";
import { parseInk } from "../model/ink";
import { isRecord } from "../model/read";
import type { DataStore } from "./dataStore";
import type { Fingerprint } from "./recordFiles";
import type { UnsavedRecord } from "./unsavedWrites";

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
