// Files the user dropped on the window from another application or chose in its file dialog:
// the host records them as they come, and copies one into the data folder by its record's id,
// so the page never holds a file's bytes and can never name a file of its own choosing.
import { invoke } from "./bridge";
import type { OfferedFileInfo, PendingOffersInfo } from "./commandTable";
import { progressFraction } from "./dataFolder";
import { listen } from "./events";

/** The host event that tells how far the copy of an offered file is. */
export const fileImportProgressEvent = "file-import-progress";

/**
 * The host's refusals of an offered file's copy, as it words them: the file was not offered to
 * this window (or its record of it is gone), was copied once already, was offered too long ago,
 * or is a folder. A copy refused so can never be made from that offer, however often it is tried.
 */
export const offerRefusalTexts = [
  "the file was not dropped on or chosen in this window",
  "the file was copied once already from its drop or choice",
  "the file was dropped or chosen too long ago; drop or choose it again",
  "a folder is not copied, only the files in it",
] as const;

/** Whether the failure of an offered file's copy is the host's refusal to copy it at all. */
export function isOfferRefusal(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return offerRefusalTexts.some((refusal) => text.includes(refusal));
}

export type OfferedFile = OfferedFileInfo;
export type PendingOffers = PendingOffersInfo;

/** The files of the drop or choice the page has just heard of; each drop's files come once. */
export function takeOfferedFiles(): Promise<OfferedFile[]> {
  return invoke("offered_files");
}

/**
 * Every fresh drop the page has not taken yet, with where on the window it was let go, and
 * whether a drag is over the window: a closing page takes them at once rather than wait for
 * news of them.
 */
export function takePendingOffers(): Promise<PendingOffers> {
  return invoke("pending_offered_files");
}

/**
 * Copies the offered file `id` to the absolute data-folder path, which must be free;
 * `onProgress` hears the share copied until the command answers.
 */
export function importOfferedFile(
  id: number,
  path: string,
  onProgress?: (fraction: number) => void,
): Promise<void> {
  return withCopyProgress(path, onProgress, () => invoke("import_offered_file", { id, path }));
}

/**
 * Has the host copy the data-folder file `from` to the absolute data-folder path, which must be
 * free, within the folder (an attachment becoming a card of its own); `onProgress` hears the
 * share copied until the command answers.
 */
export function copyDataFile(
  from: string,
  path: string,
  onProgress?: (fraction: number) => void,
): Promise<void> {
  return withCopyProgress(path, onProgress, () => invoke("copy_data_file", { from, path }));
}

/** Runs a copy to `path`, passing the host's progress events about it to `onProgress`. */
async function withCopyProgress(
  path: string,
  onProgress: ((fraction: number) => void) | undefined,
  copy: () => Promise<unknown>,
): Promise<void> {
  const stop =
    onProgress === undefined
      ? undefined
      : await listen(fileImportProgressEvent, (message) => {
          const payload = message.payload as { path?: unknown } | null;
          if (payload?.path === path) onProgress(progressFraction(payload));
        });
  try {
    await copy();
  } finally {
    stop?.().catch((error: unknown) => console.error("unlistening failed", error));
  }
}
