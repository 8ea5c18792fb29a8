// Unzipping outside archives (books, Word documents) within bounds, and only as they are: the
// archive's central directory names each entry with its sizes and checksum, and an entry is read
// only when its bytes are what it declares. Refusing large declarations before anything is decompressed
// keeps a forged or enormous archive from exhausting memory; refusing an entry whose bytes
// make more or less than it declares keeps a lying archive from being read as an empty or
// cut-short one (a chapter of no words, a book with no text) without a word said.
import { Inflate, type Unzipped } from "fflate";

/** Largest size one entry may declare; no chapter, document part or picture comes near it. */
export const maxEntryBytes = 64 * 1024 * 1024;
/**
 * Largest sum of the entries decompressed from one archive. The longest books' text comes to
 * some tens of megabytes; measuring a book holds its entries, its text and the words counted
 * in it, some ten times its size at the peak, so the sum is what bounds the memory a book
 * takes, however many entries it is spread over.
 */
export const maxArchiveBytes = 32 * 1024 * 1024;
/** Most bytes one byte of deflated data can stand for: more is no deflate stream at all. */
const maxDeflateRatio = 1032;
/**
 * Deflated bytes handed to the decompressor at a time: an entry that makes more than it
 * declares is stopped within this much input (at most `maxDeflateRatio` times as much output).
 */
const inflateStepBytes = 32 * 1024;
/** The farthest from its end an archive's directory end may lie: its comment's longest. */
const maxTrailerBytes = 22 + 0xffff;

export const oversizedArchiveText = "The file's contents are too large to open";
/** Why bytes are not read as an archive (callers tell it in words of their own kind of file). */
export const notAnArchiveText = "The bytes are not a ZIP archive";
/** Why an entry is not read: its bytes are not what its headers declare. */
export const damagedEntryText = "An entry of the archive is damaged";

/** One entry as the archive's central directory lists it. */
export interface ArchiveEntry {
  name: string;
  /** 0 stored, 8 deflated; no other is read. */
  method: number;
  flags: number;
  crc: number;
  compressedSize: number;
  /** The size it declares once decompressed. */
  size: number;
  /** Where its local header starts. */
  offset: number;
}

const u16 = (bytes: Uint8Array, at: number) => (bytes[at] ?? 0) | ((bytes[at + 1] ?? 0) << 8);
const u32 = (bytes: Uint8Array, at: number) => (u16(bytes, at) + u16(bytes, at + 2) * 65536) >>> 0;
const u64 = (bytes: Uint8Array, at: number) => u32(bytes, at) + u32(bytes, at + 4) * 2 ** 32;

const endSignature = 0x06054b50;
const zip64LocatorSignature = 0x07064b50;
const zip64EndSignature = 0x06064b50;
const centralSignature = 0x02014b50;
const localSignature = 0x04034b50;
/** A 32-bit field holding this says the true value is in the entry's zip64 extra field. */
const inZip64 = 0xffffffff;
/** The flag of an entry whose name is UTF-8 (else code page 437, read as Latin-1). */
const utf8Name = 0x800;

function refuse(text: string): never {
  throw new Error(text);
}

/** Where the directory starts and how many entries it lists, from the archive's end records. */
function directory(bytes: Uint8Array): { at: number; count: number } {
  let end = bytes.length - 22;
  const last = Math.max(0, bytes.length - maxTrailerBytes);
  while (end >= last && u32(bytes, end) !== endSignature) end--;
  if (end < last) refuse(notAnArchiveText);
  let count = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  const locator = end - 20;
  if (locator >= 0 && u32(bytes, locator) === zip64LocatorSignature) {
    const zip64End = u64(bytes, locator + 8);
    if (u32(bytes, zip64End) === zip64EndSignature) {
      count = u64(bytes, zip64End + 32);
      at = u64(bytes, zip64End + 48);
    }
  }
  return { at, count };
}

/** The sizes and offset an entry leaves to its zip64 extra field, in that field's order. */
function zip64Values(
  bytes: Uint8Array,
  from: number,
  to: number,
  wanted: number,
): number[] | undefined {
  for (let at = from; at + 4 <= to; at += 4 + u16(bytes, at + 2)) {
    if (u16(bytes, at) !== 1) continue;
    return Array.from({ length: wanted }, (_, i) => u64(bytes, at + 4 + i * 8));
  }
  return undefined;
}

function entryName(bytes: Uint8Array, flags: number): string {
  if (flags & utf8Name) return new TextDecoder().decode(bytes);
  let name = "";
  for (const byte of bytes) name += String.fromCharCode(byte);
  return name;
}

/**
 * The entries of the archive's central directory, in its order. Throws `notAnArchiveText` for
 * bytes that have no directory, or one that runs past their end.
 */
export function archiveEntries(bytes: Uint8Array): ArchiveEntry[] {
  const entries: ArchiveEntry[] = [];
  let { at, count } = directory(bytes);
  // Each entry takes at least 46 bytes of the directory: a count the bytes cannot hold ends
  // where they do.
  for (; count > 0; count--) {
    if (at + 46 > bytes.length || u32(bytes, at) !== centralSignature) refuse(notAnArchiveText);
    const flags = u16(bytes, at + 8);
    const nameLength = u16(bytes, at + 28);
    const extraStart = at + 46 + nameLength;
    const extraEnd = extraStart + u16(bytes, at + 30);
    const next = extraEnd + u16(bytes, at + 32);
    if (next > bytes.length) refuse(notAnArchiveText);
    let size = u32(bytes, at + 24);
    let compressedSize = u32(bytes, at + 20);
    let offset = u32(bytes, at + 42);
    const open = [size, compressedSize, offset].filter((value) => value === inZip64).length;
    if (open > 0) {
      const values = zip64Values(bytes, extraStart, extraEnd, open) ?? [];
      if (size === inZip64) size = values.shift() ?? size;
      if (compressedSize === inZip64) compressedSize = values.shift() ?? compressedSize;
      if (offset === inZip64) offset = values.shift() ?? offset;
    }
    entries.push({
      name: entryName(bytes.subarray(at + 46, extraStart), flags),
      method: u16(bytes, at + 10),
      flags,
      crc: u32(bytes, at + 16),
      compressedSize,
      size,
      offset,
    });
    at = next;
  }
  return entries;
}

const crcTable = Int32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

/** The bytes' CRC-32, by an indexed loop: an iterator over tens of megabytes costs seconds. */
function crc32(bytes: Uint8Array): number {
  let crc = -1;
  for (let at = 0; at < bytes.length; at++)
    crc = crcTable[(crc ^ bytes[at]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

/** The entry's stored or deflated bytes; nothing when they do not lie within the archive. */
function entryData(bytes: Uint8Array, entry: ArchiveEntry): Uint8Array | undefined {
  const at = entry.offset;
  if (at + 30 > bytes.length || u32(bytes, at) !== localSignature) return undefined;
  const start = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
  const end = start + entry.compressedSize;
  return end > bytes.length ? undefined : bytes.subarray(start, end);
}

/** Deflated data decompressed into exactly `size` bytes; nothing when it makes more or fewer. */
function inflated(data: Uint8Array, size: number): Uint8Array<ArrayBuffer> | undefined {
  const out = new Uint8Array(size);
  let made = 0;
  const inflater = new Inflate((chunk) => {
    if (made + chunk.length <= size) out.set(chunk, made);
    made += chunk.length;
  });
  try {
    for (let at = 0; at < data.length || at === 0; at += inflateStepBytes) {
      const last = at + inflateStepBytes >= data.length;
      inflater.push(data.subarray(at, at + inflateStepBytes), last);
      if (made > size) return undefined;
    }
  } catch {
    // Data that breaks off or is no deflate stream.
    return undefined;
  }
  return made === size ? out : undefined;
}

/**
 * An entry decompressed, checked against what the directory declares: its stored or deflated
 * bytes must make exactly its size, with its checksum. A stored entry has nothing else to tell
 * where it ends, and a local header may declare other sizes than the directory: the checksum
 * tells the bytes that are the entry from a lie about them. Throws `damagedEntryText`
 * otherwise; the caller checks the declared size against its bounds first.
 */
export function entryBytes(bytes: Uint8Array, entry: ArchiveEntry): Uint8Array<ArrayBuffer> {
  const data = entryData(bytes, entry);
  let content: Uint8Array<ArrayBuffer> | undefined;
  if (data === undefined) {
    content = undefined;
  } else if (entry.method === 0) {
    content = data.length === entry.size ? data.slice() : undefined;
  } else if (entry.method === 8 && entry.size <= data.length * maxDeflateRatio) {
    content = inflated(data, entry.size);
  }
  if (content === undefined || crc32(content) !== entry.crc) refuse(damagedEntryText);
  return content;
}

/**
 * At most the first `length` bytes of an entry, as a picture's header is read: nothing when
 * they cannot be read. Only as much of a deflated entry is decompressed as gives them.
 */
export function entryStart(
  bytes: Uint8Array,
  entry: ArchiveEntry,
  length: number,
): Uint8Array | undefined {
  const data = entryData(bytes, entry);
  if (data === undefined) return undefined;
  if (entry.method === 0) return data.slice(0, length);
  if (entry.method !== 8) return undefined;
  const chunks: Uint8Array[] = [];
  let made = 0;
  const inflater = new Inflate((chunk) => {
    if (made < length) chunks.push(chunk.subarray(0, length - made));
    made += chunk.length;
  });
  // Small steps, as only the start is wanted: each makes at most `maxDeflateRatio` times itself.
  const step = Math.max(64, Math.ceil(length / 4));
  try {
    for (let at = 0; at < data.length && made < length; at += step) {
      inflater.push(data.subarray(at, at + step), at + step >= data.length);
    }
  } catch {
    return undefined;
  }
  const start = new Uint8Array(Math.min(made, length));
  let at = 0;
  for (const chunk of chunks) {
    start.set(chunk, at);
    at += chunk.length;
  }
  return start;
}

/**
 * Throws `oversizedArchiveText` when the entries, decompressed, would pass the bounds: one
 * larger than `maxEntryBytes`, or all together larger than `maxArchiveBytes`.
 */
export function checkBounds(entries: readonly ArchiveEntry[]): void {
  let total = 0;
  for (const entry of entries) {
    total += entry.size;
    if (entry.size > maxEntryBytes || total > maxArchiveBytes) refuse(oversizedArchiveText);
  }
}

/**
 * The entries `keep` accepts, decompressed; every other entry is only seen. Throws
 * `notAnArchiveText` for bytes that are not an archive, `oversizedArchiveText` when the kept
 * entries declare more than the bounds (before any of them is decompressed), and
 * `damagedEntryText` for a kept entry that is not what it declares.
 */
export function unzipBounded(
  bytes: Uint8Array,
  keep: (name: string) => boolean,
  seen?: (name: string) => void,
): Unzipped {
  // The declarations are read first, all of them: an archive of many entries would otherwise
  // hold most of its sum before it is refused.
  const kept = archiveEntries(bytes).filter((entry) => {
    seen?.(entry.name);
    return keep(entry.name);
  });
  checkBounds(kept);
  const files: Unzipped = {};
  for (const entry of kept) files[entry.name] = entryBytes(bytes, entry);
  return files;
}
