// A card pasted from a canvas: its copy is made with its files and put on the canvas, also when
// the disk does not take the files. A file that failed waits: the card's text and its notes as
// the text itself (what the card shows meanwhile, kept aside at a quit), any other file to be
// copied again from its source until it lands or the copy is removed.
import type { Card } from "../../model/card";
import { cardReadablePath } from "../../model/cardOpen";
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
  "fs" | "freePath" | "freeFilePath" | "saveCard" | "readContent" | "readNote"
>;

export interface PasteTarget {
  store: PasteStore;
  unsaved: UnsavedWrites;
  /** Puts the copy on its canvas (shown, or in that canvas's files). */
  place(canvasId: string, card: Card): Promise<void>;
  /** Whether the copy is still on its canvas: the user may have removed it meanwhile. */
  present(canvasId: string, cardId: string): Promise<boolean>;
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
  const { card: copy, files } = await planCardCopy(target.store, card, targetId, point, now);
  const failed: FailedCopy[] = [];
  for (const file of files) {
    try {
      await copyCardFile(target.store.fs, sourceId, targetId, file);
    } catch (error) {
      failed.push({ file, error });
    }
  }
  try {
    await target.place(targetId, copy);
  } finally {
    // Once the copy is on its canvas: a write tried again asks whether it still is.
    if (failed.length > 0) await waitForFiles(target, { card, sourceId }, copy, targetId, failed);
  }
}

async function waitForFiles(
  target: PasteTarget,
  source: { card: Card; sourceId: string },
  copy: Card,
  targetId: string,
  failed: readonly FailedCopy[],
): Promise<void> {
  const left: FailedCopy[] = [];
  for (const failure of failed) {
    const record = await textRecord(target.store, source, copy, failure.file);
    if (record === undefined) {
      left.push(failure);
      continue;
    }
    const unsaved = { canvasId: targetId, cardId: copy.id, record };
    target.unsaved.failed(recordKey(targetId, record), unsaved, failure.error);
  }
  if (left.length > 0) waitToCopy(target, source.sourceId, targetId, copy, left);
}

/**
 * The text a file that failed holds, to wait as text: the copy's own text or one of its notes.
 * Nothing for any other file, or when the source cannot be read.
 */
async function textRecord(
  store: PasteStore,
  { card, sourceId }: { card: Card; sourceId: string },
  copy: Card,
  file: CopiedFile,
): Promise<UnsavedRecord | undefined> {
  if (file.folder) return undefined;
  try {
    if (file.to === cardReadablePath(copy)) {
      return { kind: "content", card: copy, text: await store.readContent(sourceId, card) };
    }
    const isNote = (copy.attachments ?? []).some((a) => a.kind === "note" && a.path === file.to);
    if (isNote) {
      return { kind: "note", path: file.to, text: await store.readNote(sourceId, file.from) };
    }
  } catch (error) {
    console.error(error);
  }
  return undefined;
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
