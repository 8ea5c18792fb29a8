// The size a picture's own data claims, read from its headers before any of it is decoded:
// pdf.js's decoders (and the platform's) make their buffers by these sizes, whatever the
// picture's dictionary says. A JPEG's frame header, and a JBIG2 stream's page information and
// regions; JPX pictures are sized by pdf.js itself, and CCITT ones by their parameters.

/** Width and height in pixels. */
export interface PictureSize {
  width: number;
  height: number;
}

const u16 = (bytes: Uint8Array, at: number) => ((bytes[at] ?? 0) << 8) | (bytes[at + 1] ?? 0);
const u32 = (bytes: Uint8Array, at: number) => u16(bytes, at) * 65536 + u16(bytes, at + 2);

/** Frame markers (SOF0 to SOF15, less DHT, JPG and DAC), whose segment gives the size. */
const isFrameMarker = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

/** Lines a DNL marker gives after the first scan, for a frame that leaves its height at 0. */
function dnlLines(bytes: Uint8Array, from: number): number {
  for (let at = from; at + 5 < bytes.length; at++) {
    if (bytes[at] === 0xff && bytes[at + 1] === 0xdc && u16(bytes, at + 2) === 4) {
      return u16(bytes, at + 4);
    }
  }
  return 0;
}

/**
 * The size a JPEG's frame header claims (its height from a DNL marker when the frame leaves
 * it at 0), or nothing when no frame header comes before the first scan.
 */
export function jpegSize(bytes: Uint8Array): PictureSize | undefined {
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return undefined;
    const marker = bytes[at + 1]!;
    // Fill bytes, and markers without a segment (RSTn, SOI, TEM).
    if (marker === 0xff) {
      at++;
      continue;
    }
    if ((marker >= 0xd0 && marker <= 0xd8) || marker === 0x01) {
      at += 2;
      continue;
    }
    if (marker === 0xda || marker === 0xd9) return undefined;
    const length = u16(bytes, at + 2);
    if (isFrameMarker(marker)) {
      const height = u16(bytes, at + 5);
      const width = u16(bytes, at + 7);
      return { width, height: height || dnlLines(bytes, at + 2 + length) };
    }
    at += 2 + length;
  }
  return undefined;
}

/** JBIG2 segment types whose data starts with a region's size. */
const regionTypes = new Set([4, 6, 7, 20, 22, 23, 36, 38, 39, 40, 42, 43]);
const pageInformation = 48;

/**
 * The largest bitmap a JBIG2 stream claims, as pdf.js embeds them (segment after segment, each
 * header before its data): its page information's, or a region's. Nothing when the stream
 * claims none before a segment whose length it leaves open.
 */
export function jbig2Size(...streams: (Uint8Array | null | undefined)[]): PictureSize | undefined {
  let largest: PictureSize | undefined;
  const consider = (size: PictureSize) => {
    if (!largest || size.width * size.height > largest.width * largest.height) largest = size;
  };
  for (const bytes of streams) {
    if (!bytes) continue;
    let at = 0;
    while (at + 11 <= bytes.length) {
      const number = u32(bytes, at);
      const flags = bytes[at + 4]!;
      const type = flags & 0x3f;
      at += 5;
      let referred = bytes[at]! >> 5;
      if (referred === 7) {
        referred = u32(bytes, at) & 0x1fffffff;
        at += 4 + Math.ceil((referred + 1) / 8);
      } else {
        at += 1;
      }
      at += referred * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
      at += flags & 0x40 ? 4 : 1;
      const length = u32(bytes, at);
      at += 4;
      if (type === pageInformation || regionTypes.has(type)) {
        const height = u32(bytes, at + 4);
        // A page striped to an unknown height claims its width in one stripe at least.
        consider({ width: u32(bytes, at), height: height === 0xffffffff ? 1 : height });
      }
      if (length === 0xffffffff) break;
      at += length;
    }
  }
  return largest;
}
