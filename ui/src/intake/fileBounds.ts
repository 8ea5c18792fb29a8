// How large a dropped or picked file may be. A file the desktop app copies itself (one dropped
// from another application or chosen in its dialog) never passes through the page: a recording
// of any size is copied and measured by its parts. A document is still read whole by the page,
// to measure it and later in the reader, so it keeps its bound whichever way it came. A file the
// page holds itself (pasted, or dropped in a browser) is copied from the page's memory, so a
// recording keeps a bound there too. Past these sizes the file is not copied, and its card
// fails with a sentence saying why.
import type { FileType } from "../model/card";
import { productName } from "../model/identity";

const mb = 1024 * 1024;

/**
 * Documents: the most the reader reads of one data-folder file (the host's bound on a whole
 * read), so a document copied is one the reader can open.
 */
export const maxDocumentBytes = 256 * mb;
/**
 * Recordings the page holds itself: their copy passes through the page's memory whole, and a
 * gigabyte is a long recording at ordinary quality.
 */
export const maxRecordingBytes = 1024 * mb;

export const isRecording = (type: FileType) => type === "audio" || type === "video";

/** The bound of a file of this type; none for a recording the host copies. */
export function maxFileBytes(type: FileType, hostCopies = false): number {
  if (!isRecording(type)) return maxDocumentBytes;
  return hostCopies ? Number.POSITIVE_INFINITY : maxRecordingBytes;
}

export function fileTooLargeText(type: FileType): string {
  const kind = isRecording(type) ? "a recording" : "a document";
  return `The file is larger than ${maxFileBytes(type) / mb} MB, the most ${productName} copies for ${kind}, so it was not copied`;
}

/** Fails with `fileTooLargeText` when the file's size is known and past its bound. */
export function checkFileSize(size: number | undefined, type: FileType, hostCopies = false): void {
  if (size !== undefined && size > maxFileBytes(type, hostCopies)) {
    throw new Error(fileTooLargeText(type));
  }
}
