// Archives with forged entry sizes, for tests of the unzipping bounds.

/** The archive with one entry's declared (uncompressed) size in the central directory replaced. */
export function withDeclaredSize(archive: Uint8Array, name: string, size: number): Uint8Array {
  const bytes = archive.slice();
  const view = new DataView(bytes.buffer);
  const wanted = new TextEncoder().encode(name);
  for (let at = bytes.length - 22; at >= 0; at--) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    const nameLength = view.getUint16(at + 28, true);
    const entryName = bytes.subarray(at + 46, at + 46 + nameLength);
    if (nameLength === wanted.length && entryName.every((b, i) => b === wanted[i])) {
      view.setUint32(at + 24, size, true);
    }
  }
  return bytes;
}

/** Bytes that do not compress, so that a forged size still looks like a plausible ratio. */
export const incompressible = (length: number) =>
  new Uint8Array(length).map((_, i) => (i * 7919 + ((i * i) >> 3)) % 251);

/**
 * The archive with one entry's compressed data made invalid (its first block of an unknown
 * kind): decompressing that entry fails.
 */
export function withBrokenData(archive: Uint8Array, name: string): Uint8Array {
  const bytes = archive.slice();
  const view = new DataView(bytes.buffer);
  const wanted = new TextEncoder().encode(name);
  for (let at = 0; at + 30 <= bytes.length; at++) {
    if (view.getUint32(at, true) !== 0x04034b50) continue;
    const nameLength = view.getUint16(at + 26, true);
    const extraLength = view.getUint16(at + 28, true);
    const entryName = bytes.subarray(at + 30, at + 30 + nameLength);
    if (nameLength === wanted.length && entryName.every((b, i) => b === wanted[i])) {
      bytes[at + 30 + nameLength + extraLength] = 0xff;
    }
  }
  return bytes;
}

/** What an entry's header declares: its sizes and checksum, each left as it is when not given. */
export interface DeclaredSizes {
  compressed?: number;
  size?: number;
  crc?: number;
}

/**
 * The archive with what one entry's headers declare replaced: in the central directory, the
 * local header before its data, or both; its bytes stay as they are.
 */
export function withSizes(
  archive: Uint8Array,
  name: string,
  lies: { directory?: DeclaredSizes; local?: DeclaredSizes },
): Uint8Array {
  const bytes = archive.slice();
  const view = new DataView(bytes.buffer);
  const wanted = new TextEncoder().encode(name);
  const named = (at: number, length: number) =>
    length === wanted.length && bytes.subarray(at, at + length).every((b, i) => b === wanted[i]);
  const declare = (at: number, declared: DeclaredSizes | undefined) => {
    if (declared?.crc !== undefined) view.setUint32(at, declared.crc, true);
    if (declared?.compressed !== undefined) view.setUint32(at + 4, declared.compressed, true);
    if (declared?.size !== undefined) view.setUint32(at + 8, declared.size, true);
  };
  for (let at = 0; at + 46 <= bytes.length; at++) {
    const signature = view.getUint32(at, true);
    if (signature === 0x02014b50 && named(at + 46, view.getUint16(at + 28, true))) {
      declare(at + 16, lies.directory);
    }
    if (signature === 0x04034b50 && named(at + 30, view.getUint16(at + 26, true))) {
      declare(at + 14, lies.local);
    }
  }
  return bytes;
}
