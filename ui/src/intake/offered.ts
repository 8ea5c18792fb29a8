// Which of the files a drop or a choice hands the page the desktop app holds: the host keeps a
// record of what the user dropped on the window from another application or chose in its
// dialog, and copies those files itself, by the record's id, so that the page never holds them.
import type { IncomingFile } from "../model/files";
import type { Point } from "../model/rect";

/** A file of the host's record: its id, its own name and its size. */
export interface OfferedRecord {
  id: number;
  name: string;
  size: number;
  /** A folder the host names but never copies. */
  folder?: boolean;
}

export const offeredBytesText = "The file is copied by the desktop app, not read by the page";

/** The host's file of the record, which the host copies by its id. */
export function offeredFile(record: OfferedRecord): IncomingFile {
  return {
    name: record.name,
    size: record.size,
    offeredId: record.id,
    ...(record.folder === true ? { folder: true } : {}),
    arrayBuffer: () => Promise.reject(new Error(offeredBytesText)),
  };
}

/**
 * The files the page was given, each the host's copy where the host's record of the drop or
 * choice holds a file of its name and size. A drop from another application gives the page no
 * files of its own in the desktop app: then it is the record's files.
 */
export async function withOffered(
  given: readonly IncomingFile[],
  take: () => Promise<readonly OfferedRecord[]>,
): Promise<IncomingFile[]> {
  const offered = [...(await take())];
  if (given.length === 0) return offered.map(offeredFile);
  return given.map((file) => {
    const at = offered.findIndex(
      (record) => record.name === file.name && record.size === file.size,
    );
    if (at < 0) return file;
    const [record] = offered.splice(at, 1);
    return offeredFile(record);
  });
}

/** A drop of the host's record that the page had not taken, as the host gives it. */
export interface PendingRecord {
  at: Point;
  files: readonly OfferedRecord[];
}

/** What a closing page takes of the host's record, as the host gives it. */
export interface PendingRecords {
  offers: readonly PendingRecord[];
  dragOver: boolean;
}

/**
 * The drops the page had not heard of, each file the host's copy, and whether a drag is over
 * the window.
 */
export async function unheardDrops(
  take: () => Promise<PendingRecords>,
): Promise<{ drops: { at: Point; files: IncomingFile[] }[]; dragOver: boolean }> {
  const { offers, dragOver } = await take();
  const drops = offers.map(({ at, files }) => ({ at, files: files.map(offeredFile) }));
  return { drops, dragOver };
}
