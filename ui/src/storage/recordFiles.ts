// The file each record of material that waits writes whole, and what a file holds, told in
// short: what is kept aside carries what its file held when its write first failed, so that the
// next start can tell a file that changed since (another program's edit, a synced copy) from
// one that still holds what this program last wrote there.
import { cardReadablePath } from "../model/cardOpen";
import { isInkEmpty } from "../model/ink";
import type { FileStore } from "./fileStore";
import { jsonText } from "./jsonFiles";
import { canvasMetaPath, cardFilePath, groupFilePath, inCanvas, inkPath, nowPath } from "./layout";
import type { UnsavedRecord } from "./unsavedWrites";

/** What a file holds, in short: the SHA-256 of its text, in hexadecimal. */
export type Fingerprint = string;

/** The file a record writes whole: its path in the data folder, and its text (none: removed). */
export interface RecordFile {
  path: string;
  text: string | null;
}

/**
 * The file the record writes whole, with the text the store writes there; nothing for a
 * progress log, which is only ever added to, and for a card's text that has no file.
 */
export function recordFile(canvasId: string, record: UnsavedRecord): RecordFile | undefined {
  const at = (path: string, text: string | null) => ({ path: inCanvas(canvasId, path), text });
  switch (record.kind) {
    case "card":
      return at(cardFilePath(record.card.id), jsonText(record.card));
    case "content": {
      const path = cardReadablePath(record.card);
      return path === undefined ? undefined : at(path, record.text);
    }
    case "note":
    case "aside":
      return at(record.path, record.text);
    case "group":
      return at(groupFilePath(record.group.id), jsonText(record.group));
    case "ink":
      return at(inkPath, isInkEmpty(record.ink) ? null : jsonText(record.ink));
    case "focus":
      return at(nowPath, record.ids.length === 0 ? null : jsonText({ cardIds: record.ids }));
    case "canvas":
      return { path: inCanvas(record.meta.id, canvasMetaPath), text: jsonText(record.meta) };
    case "progress":
      return undefined;
  }
}

const encoder = new TextEncoder();

/** The fingerprint of a text. */
export async function textFingerprint(text: string): Promise<Fingerprint> {
  const digest = await crypto.subtle.digest("SHA-256", encoder.encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** The fingerprint of what the file holds now; null when there is no file. */
export async function fingerprintOf(fs: FileStore, path: string): Promise<Fingerprint | null> {
  const text = await fs.readText(path);
  return text === undefined ? null : textFingerprint(text);
}

/** The fingerprint of what the record's file holds once the record is written. */
export async function writtenFingerprint(file: RecordFile): Promise<Fingerprint | null> {
  return file.text === null ? null : textFingerprint(file.text);
}
