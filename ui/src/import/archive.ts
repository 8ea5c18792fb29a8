// Unzipping outside archives (books, Word documents) within bounds: the unzipper allocates
// what an entry declares and never writes past it, so refusing large declarations before
// anything is decompressed keeps a forged or enormous archive from exhausting memory.
import { unzipSync, type Unzipped } from "fflate";

/** Largest size one entry may declare; no chapter, document part or picture comes near it. */
export const maxEntryBytes = 64 * 1024 * 1024;
/** Largest sum of the entries decompressed from one archive. */
export const maxArchiveBytes = 256 * 1024 * 1024;

export const oversizedArchiveText = "The file's contents are too large to open";

/**
 * The entries `keep` accepts, decompressed; every other entry is only seen. Throws the
 * unzipper's error for bytes that are not an archive and `oversizedArchiveText` when the
 * kept entries declare more than the bounds.
 */
export function unzipBounded(
  bytes: Uint8Array,
  keep: (name: string) => boolean,
  seen?: (name: string) => void,
): Unzipped {
  let total = 0;
  return unzipSync(bytes, {
    filter: (file) => {
      seen?.(file.name);
      if (!keep(file.name)) return false;
      total += file.originalSize;
      if (file.originalSize > maxEntryBytes || total > maxArchiveBytes) {
        throw new Error(oversizedArchiveText);
      }
      return true;
    },
  });
}
