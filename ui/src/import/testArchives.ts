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
