// How large a dropped or picked file may be. A new file is read whole into the page's memory,
// copied into the data folder through one host call and measured from those bytes, and the
// reader later reads documents whole from the data folder; past these sizes the file is not
// copied, and its card fails with a sentence saying why.
import type { FileType } from "../model/card";
import { productName } from "../model/identity";

const mb = 1024 * 1024;

/**
 * Documents: the most the reader reads of one data-folder file (the host's bound on a whole
 * read), so a document copied is one the reader can open.
 */
export const maxDocumentBytes = 256 * mb;
/**
 * Recordings are played from the data folder by ranges, but the copy still passes through the
 * page's memory whole: a gigabyte is a long recording at ordinary quality.
 */
export const maxRecordingBytes = 1024 * mb;

export function maxFileBytes(type: FileType): number {
  return type === "audio" || type === "video" ? maxRecordingBytes : maxDocumentBytes;
}

export function fileTooLargeText(type: FileType): string {
  const kind = type === "audio" || type === "video" ? "a recording" : "a document";
  return `The file is larger than ${maxFileBytes(type) / mb} MB, the most ${productName} copies for ${kind}, so it was not copied`;
}

/** Fails with `fileTooLargeText` when the file's size is known and past its type's bound. */
export function checkFileSize(size: number | undefined, type: FileType): void {
  if (size !== undefined && size > maxFileBytes(type)) throw new Error(fileTooLargeText(type));
}
