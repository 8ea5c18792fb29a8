// What an earlier run kept aside, taken back at the start. A record is written where it belongs
// only when its file still holds what it held when the write first failed (told by the file's
// fingerprint then and now). A file that changed since (another program's edit, a synced copy)
// is newer and stays; so does one that cannot be read now, as it may be. The kept material is
// saved beside it, under a name that says it was kept aside and when, and the user is told
// where. A record whose file already holds it (it landed just before the end) is done.
import type { Card } from "../model/card";
import type { DataStore } from "./dataStore";
import type { KeptRecord } from "./keptAside";
import { inCanvas, isVisiblePath } from "./layout";
import { fileNameFromTitle, splitFileName, stemWithSuffix } from "./names";
import { baseName, childPath, parentPath } from "./paths";
import { isPathRefusal } from "../shell";
import {
  fingerprintOf,
  recordFile,
  writtenFingerprint,
  type Fingerprint,
  type RecordFile,
} from "./recordFiles";
import { recordWhat, type UnsavedRecord } from "./unsavedWrites";

/** The canvas's folder that holds kept copies of its hidden records (cards, groups, its list). */
export const keptAsideFolder = "Kept aside";

/** Material saved beside a file that changed since it was kept aside. */
export interface KeptBeside {
  /** What it is, as the notice names it. */
  what: string;
  /** Where it was saved, relative to the data folder. */
  path: string;
  /** Why it was not written where it belongs: its file changed since, or cannot be read. */
  why: BesideWhy;
}

export type BesideWhy = "changed" | "unreadable";

export interface TakenBack {
  /** What waits to be written again, where it belongs or beside it. */
  records: KeptRecord[];
  /** What goes beside a file that changed since, for the user to be told where. */
  beside: KeptBeside[];
}

/** How a time shows in a name: the local date, hours and minutes, without colons. */
export function nameTime(at: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return `${date} ${two(at.getHours())}.${two(at.getMinutes())}`;
}

/** The stem a kept copy of a hidden record is named after: what the user knows it by. */
function hiddenStem(record: UnsavedRecord, path: string): string {
  const title = (card: Card) => fileNameFromTitle(card.title, "Card");
  switch (record.kind) {
    case "card":
    case "content":
      return title(record.card);
    case "group":
      return fileNameFromTitle(record.group.title, "Group");
    case "ink":
      return "Labels and arrows";
    case "focus":
      return "Focus list";
    case "canvas":
      return "Canvas";
    default:
      return splitFileName(baseName(path), "File").stem;
  }
}

/**
 * A free path, relative to the canvas, for a kept copy of the record's file: beside it for a
 * file the user sees, in the canvas's kept-aside folder for a record of the hidden folder. A
 * folder that cannot be listed gets the name as it is: the time in it makes it a new one.
 */
async function besidePath(
  store: DataStore,
  kept: KeptRecord,
  file: RecordFile,
  since: Date,
): Promise<string> {
  const relative = file.path.slice(inCanvas(kept.canvasId, "").length + 1);
  const { stem, extension } = splitFileName(baseName(relative), "File");
  const suffix = ` (kept aside ${nameTime(since)})`;
  const visible = isVisiblePath(relative);
  const folder = visible ? parentPath(relative) : keptAsideFolder;
  const named = stemWithSuffix(visible ? stem : hiddenStem(kept.record, relative), suffix);
  return store.freePath(kept.canvasId, folder, named, extension).catch((error: unknown) => {
    console.warn(`The folder of ${file.path} could not be listed`, error);
    return childPath(folder, named + extension);
  });
}

type Taken =
  { back: KeptRecord } | { beside: KeptRecord; what: string; why: BesideWhy } | undefined;

/**
 * What the record's file holds now, in short; "unreadable" when it cannot be read. A path the
 * host refuses to read it refuses to write as well: its record goes back to be refused, and
 * dropped, as any write there is.
 */
async function fingerprintNow(store: DataStore, path: string, base: Fingerprint | null) {
  try {
    return await fingerprintOf(store.fs, path);
  } catch (error) {
    if (isPathRefusal(error)) return base;
    console.warn(
      `What ${path} holds could not be read, so what was kept aside goes beside it`,
      error,
    );
    return "unreadable" as const;
  }
}

/** What becomes of one kept record: written back, saved beside, or nothing (done, or moot). */
async function takeOne(store: DataStore, kept: KeptRecord): Promise<Taken> {
  const file = recordFile(kept.canvasId, kept.record);
  // A log is only added to; and without what the file held then, it cannot be told.
  if (file === undefined || kept.base === undefined || kept.since === undefined) {
    return { back: kept };
  }
  const now = await fingerprintNow(store, file.path, kept.base);
  if (now === kept.base) return { back: kept };
  if (now === (await writtenFingerprint(file))) return undefined;
  const why: BesideWhy = now === "unreadable" ? "unreadable" : "changed";
  const what = recordWhat(kept.record);
  if (file.text === null) {
    const since = why === "changed" ? "changed since" : "could not be read after";
    console.warn(`${file.path} ${since} ${what} was kept aside emptied; it stays`);
    return undefined;
  }
  if (!(await store.fs.exists(inCanvas(kept.canvasId, "")).catch(() => true))) {
    console.warn(`The canvas of ${what}, kept aside, was removed since; it is not made again`);
    return undefined;
  }
  const path = await besidePath(store, kept, file, new Date(kept.since));
  const record = { kind: "aside" as const, path, text: file.text, of: what };
  return { beside: { canvasId: kept.canvasId, record }, what, why };
}

/** Decides, record by record, how what an earlier run kept aside goes back. */
export async function takeBack(store: DataStore, kept: readonly KeptRecord[]): Promise<TakenBack> {
  const taken: TakenBack = { records: [], beside: [] };
  for (const record of kept) {
    const one = await takeOne(store, record);
    if (one === undefined) continue;
    if ("back" in one) {
      taken.records.push(one.back);
      continue;
    }
    taken.records.push(one.beside);
    const path = one.beside.record.kind === "aside" ? one.beside.record.path : "";
    taken.beside.push({ what: one.what, path: inCanvas(one.beside.canvasId, path), why: one.why });
  }
  return taken;
}
