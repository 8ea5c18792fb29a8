// A card pasted from a canvas: its copy is made with its files and put on the canvas, also when
// the disk does not take the files. Its text and its notes are the source's newest, also where
// those are not on disk yet. A file that failed waits: a text as the text itself (what the card
// shows meanwhile, kept aside at a quit), any other file to be copied again from its source
// until it lands or the copy is removed.
import type { Card } from "../../model/card";
import { cardReadablePath } from "../../model/cardOpen";
import { cardFilePaths } from "../../model/cardPaths";
import { copyCardFile, planCardCopy, type CopiedFile } from "../../storage/cardFiles";
import type { DataStore } from "../../storage/dataStore";
import {
  namedInNotice,
  recordKey,
  unsavedKey,
  type Unsaved,
  type UnsavedRecord,
  type UnsavedWrites,
} from "../../storage/unsavedWrites";

type PasteStore = Pick<
  DataStore,
  | "fs"
  | "freePath"
  | "freeFilePath"
  | "saveCard"
  | "readContent"
  | "readNote"
  | "writeContent"
  | "writeNote"
  | "landings"
>;

/** A card's own text (by the card's id) or one of its notes (by its path). */
type TextKind = "content" | "note";

export interface PasteTarget {
  store: PasteStore;
  unsaved: UnsavedWrites;
  /** Puts the copy on its canvas (shown, or in that canvas's files). */
  place(canvasId: string, card: Card): Promise<void>;
  /** Whether the copy is still on its canvas: the user may have removed it meanwhile. */
  present(canvasId: string, cardId: string): Promise<boolean>;
  /** A text not on disk yet (typed a moment ago, or waiting): newer than its file. */
  unwritten(canvasId: string, kind: TextKind, id: string): string | undefined;
}

interface Source {
  card: Card;
  canvasId: string;
}

interface FailedCopy {
  file: CopiedFile;
  error: unknown;
}

/** Copies the card from its canvas into the target canvas at the point and puts it there. */
export async function pasteCardCopy(
  target: PasteTarget,
  card: Card,
  sourceId: string,
  targetId: string,
  point: { x: number; y: number },
  now: Date,
): Promise<void> {
  const source = { card, canvasId: sourceId };
  const { card: copy, files } = await planCardCopy(target.store, card, targetId, point, now);
  // The copy's files land before the copy does: it is recorded before they are written.
  await target.store.landings.ahead(targetId, copy, cardFilePaths(copy));
  const failed: FailedCopy[] = [];
  for (const file of files) {
    try {
      await copyFile(target, source, copy, targetId, file);
    } catch (error) {
      failed.push({ file, error });
    }
  }
  try {
    await target.place(targetId, copy);
  } finally {
    // Once the copy is on its canvas: a write tried again asks whether it still is.
    if (failed.length > 0) await waitForFiles(target, source, copy, targetId, failed);
  }
}

/** Copies a file of the card; a text not on disk yet is written from the page. */
async function copyFile(
  target: PasteTarget,
  source: Source,
  copy: Card,
  targetId: string,
  file: CopiedFile,
): Promise<void> {
  const text = textOf(source, copy, file);
  const unwritten = text && target.unwritten(source.canvasId, text.kind, text.id);
  if (unwritten === undefined) {
    await copyCardFile(target.store.fs, source.canvasId, targetId, file);
  } else if (text?.kind === "content") {
    await target.store.writeContent(targetId, copy, unwritten);
  } else {
    await target.store.writeNote(targetId, file.to, unwritten);
  }
}

/** Which text of the source a file of the copy holds: its own, or a note's; else nothing. */
function textOf(
  source: Source,
  copy: Card,
  file: CopiedFile,
): { kind: TextKind; id: string } | undefined {
  if (file.folder) return undefined;
  if (file.to === cardReadablePath(copy)) return { kind: "content", id: source.card.id };
  const isNote = (copy.attachments ?? []).some((a) => a.kind === "note" && a.path === file.to);
  return isNote ? { kind: "note", id: file.from } : undefined;
}

async function waitForFiles(
  target: PasteTarget,
  source: Source,
  copy: Card,
  targetId: string,
  failed: readonly FailedCopy[],
): Promise<void> {
  const left: FailedCopy[] = [];
  for (const failure of failed) {
    const record = await textRecord(target, source, copy, failure.file);
    if (record === undefined) {
      left.push(failure);
      continue;
    }
    const unsaved = { canvasId: targetId, cardId: copy.id, record };
    target.unsaved.failed(recordKey(targetId, record), unsaved, failure.error);
  }
  if (left.length > 0) waitToCopy(target, source.canvasId, targetId, copy, left);
}

/**
 * A text file that failed, to wait as its text: the source's newest. Nothing for any other
 * file, or when the source cannot be read.
 */
async function textRecord(
  target: PasteTarget,
  source: Source,
  copy: Card,
  file: CopiedFile,
): Promise<UnsavedRecord | undefined> {
  const text = textOf(source, copy, file);
  if (text === undefined) return undefined;
  const { store } = target;
  try {
    const newest =
      target.unwritten(source.canvasId, text.kind, text.id) ??
      (text.kind === "content"
        ? await store.readContent(source.canvasId, source.card)
        : await store.readNote(source.canvasId, file.from));
    return text.kind === "content"
      ? { kind: "content", card: copy, text: newest }
      : { kind: "note", path: file.to, text: newest };
  } catch (error) {
    console.error(error);
    return undefined;
  }
}

/** Waits to copy the files again from their source, each once it lands no more. */
function waitToCopy(
  target: PasteTarget,
  sourceId: string,
  targetId: string,
  copy: Card,
  failed: readonly FailedCopy[],
): void {
  const key = unsavedKey("copy", targetId, copy.id);
  let left = failed.map((failure) => failure.file);
  const again = async () => {
    if (!(await target.present(targetId, copy.id))) {
      target.unsaved.forget(key);
      return;
    }
    const still: CopiedFile[] = [];
    let reason: unknown;
    for (const file of left) {
      try {
        await copyCardFile(target.store.fs, sourceId, targetId, file);
      } catch (error) {
        still.push(file);
        reason = error;
      }
    }
    left = still;
    // Forgotten meanwhile (the copy removed): nothing more is waited for.
    if (!target.unsaved.has(key)) return;
    if (left.length === 0) target.unsaved.saved(key);
    else target.unsaved.failed(key, unsaved, reason);
  };
  const unsaved: Unsaved = {
    canvasId: targetId,
    cardId: copy.id,
    what: `the files of ${namedInNotice(copy.title)}`,
    retry: again,
  };
  target.unsaved.failed(key, unsaved, failed[failed.length - 1]!.error);
}
