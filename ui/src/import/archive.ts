// Unzipping outside archives (books, Word documents) within bounds: the unzipper allocates
// what an entry declares and never writes past it, so refusing large declarations before
// anything is decompressed keeps a forged or enormous archive from exhausting memory.
import { unzipSync, type Unzipped } from "fflate";

/** Largest size one entry may declare; no chapter, document part or picture comes near it. */
export const maxEntryBytes = 64 * 1024 * 1024;
/**
 * Largest sum of the entries decompressed from one archive. The longest books' text comes to
 * some tens of megabytes; measuring a book holds its entries, its text and the words counted
 * in it, some ten times its size at the peak, so the sum is what bounds the memory a book
 * takes, however many entries it is spread over.
 */
export const maxArchiveBytes = 32 * 1024 * 1024;

export const oversizedArchiveText = "The file's contents are too large to open";

/**
 * The entries `keep` accepts, decompressed; every other entry is only seen. Throws the
 * unzipper's error for bytes that are not an archive and `oversizedArchiveText` when the
 * kept entries declare more than the bounds, before any of them is decompressed.
 */
export function unzipBounded(
  bytes: Uint8Array,
  keep: (name: string) => boolean,
  seen?: (name: string) => void,
): Unzipped {
  // The declarations are read first, all of them: entries are decompressed as they are met,
  // and an archive of many entries would otherwise hold most of its sum before it is refused.
  let total = 0;
  unzipSync(bytes, {
    filter: (file) => {
      seen?.(file.name);
      if (!keep(file.name)) return false;
      total += file.originalSize;
      if (file.originalSize > maxEntryBytes || total > maxArchiveBytes) {
        throw new Error(oversizedArchiveText);
      }
      return false;
    },
  });
  return unzipSync(bytes, { filter: (file) => keep(file.name) });
}
