// What a recording's bytes say about itself without decoding it: an ID3v2 tag's title,
// artist and picture; an MP4 file's item list and movie-header duration; a Matroska or WebM
// file's Info duration. Every reader bounds itself by the bytes it is given.
import { imageExtension } from "./resolutions";

export interface MediaTags {
  title?: string;
  artist?: string;
  picture?: { bytes: Uint8Array; extension: string };
}

const ascii = (bytes: Uint8Array, from: number, to: number) =>
  String.fromCharCode(...bytes.subarray(from, to));
const uint32 = (b: Uint8Array, at: number) =>
  ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const synchsafe = (b: Uint8Array, at: number) =>
  ((b[at] & 0x7f) << 21) |
  ((b[at + 1] & 0x7f) << 14) |
  ((b[at + 2] & 0x7f) << 7) |
  (b[at + 3] & 0x7f);
const uint64 = (b: Uint8Array, at: number) => uint32(b, at) * 2 ** 32 + uint32(b, at + 4);

// --- ID3v2 ----------------------------------------------------------------------------------

const id3HeaderBytes = 10;
const frameIdPattern = /^[A-Z0-9]{4}$/;
/** Format flags that make a frame's data unreadable here, by major version. */
const skippedFrameFlags: Record<number, number> = { 3: 0xc0, 4: 0x0f };

/** Text of an ID3 text encoding: 0 Latin-1, 1 UTF-16 with a mark, 2 UTF-16BE, else UTF-8. */
function decodeId3Text(encoding: number, bytes: Uint8Array): string {
  switch (encoding) {
    case 0:
      return new TextDecoder("latin1").decode(bytes);
    case 1: {
      const bigEndian = bytes[0] === 0xfe && bytes[1] === 0xff;
      return new TextDecoder(bigEndian ? "utf-16be" : "utf-16le").decode(bytes.subarray(2));
    }
    case 2:
      return new TextDecoder("utf-16be").decode(bytes);
    default:
      return new TextDecoder("utf-8").decode(bytes);
  }
}

/** The first value of a text frame, trimmed; nothing when empty. */
function textFrame(data: Uint8Array): string | undefined {
  const text = decodeId3Text(data[0], data.subarray(1)).split("\u0000")[0].trim();
  return text === "" ? undefined : text;
}

/** The picture of an APIC frame, or nothing when it is cut short. */
function pictureFrame(data: Uint8Array): MediaTags["picture"] {
  const encoding = data[0];
  const mimeEnd = data.indexOf(0, 1);
  if (mimeEnd === -1) return undefined;
  const mime = ascii(data, 1, mimeEnd);
  const descriptionStart = mimeEnd + 2; // after the zero byte and the picture type
  let pictureStart = -1;
  if (encoding === 1 || encoding === 2) {
    for (let at = descriptionStart; at + 1 < data.length; at += 2) {
      if (data[at] === 0 && data[at + 1] === 0) {
        pictureStart = at + 2;
        break;
      }
    }
  } else {
    const end = data.indexOf(0, descriptionStart);
    if (end !== -1) pictureStart = end + 1;
  }
  if (pictureStart === -1 || pictureStart >= data.length) return undefined;
  return { bytes: data.slice(pictureStart), extension: imageExtension(mime) };
}

/** The tags of an ID3v2.3 or v2.4 tag at the start, or nothing when there is no usable tag. */
export function readId3(bytes: Uint8Array): MediaTags | undefined {
  if (bytes.length < id3HeaderBytes || ascii(bytes, 0, 3) !== "ID3") return undefined;
  const version = bytes[3];
  const flags = bytes[5];
  if ((version !== 3 && version !== 4) || flags & 0x80) return undefined;
  const end = Math.min(bytes.length, id3HeaderBytes + synchsafe(bytes, 6));
  let at = id3HeaderBytes;
  if (flags & 0x40 && at + 4 <= end) {
    at += version === 4 ? synchsafe(bytes, at) : uint32(bytes, at) + 4;
  }
  const tags: MediaTags = {};
  while (at + id3HeaderBytes <= end) {
    const id = ascii(bytes, at, at + 4);
    if (!frameIdPattern.test(id)) break;
    const size = version === 4 ? synchsafe(bytes, at + 4) : uint32(bytes, at + 4);
    const formatFlags = bytes[at + 9];
    const dataStart = at + id3HeaderBytes;
    const data = bytes.subarray(dataStart, Math.min(end, dataStart + size));
    at = dataStart + size;
    if (size === 0 || formatFlags & skippedFrameFlags[version] || data.length === 0) continue;
    if (id === "TIT2") tags.title = textFrame(data) ?? tags.title;
    else if (id === "TPE1") tags.artist = textFrame(data) ?? tags.artist;
    else if (id === "APIC" && !tags.picture) {
      const picture = pictureFrame(data);
      if (picture) tags.picture = picture;
    }
  }
  return tags;
}

// --- MP4 ------------------------------------------------------------------------------------

interface Box {
  type: string;
  start: number;
  end: number;
}

const mp4FirstBoxes = new Set(["ftyp", "moov", "mdat", "free", "skip", "wide", "pdin", "moof"]);

/** The boxes between two offsets; the walk stops at a box it cannot read. */
function boxes(bytes: Uint8Array, from: number, to: number): Box[] {
  const found: Box[] = [];
  let at = from;
  while (to - at >= 8) {
    let size = uint32(bytes, at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    let header = 8;
    if (size === 1) {
      if (to - at < 16) break;
      size = uint64(bytes, at + 8);
      header = 16;
    } else if (size === 0) {
      size = to - at;
    }
    if (size < header) break;
    found.push({ type, start: at + header, end: Math.min(to, at + size) });
    at += size;
  }
  return found;
}

const childrenOf = (bytes: Uint8Array, box: Box, type: string) =>
  boxes(bytes, box.start, box.end).filter((child) => child.type === type);

export interface Mp4Facts {
  tags: MediaTags;
  duration?: number;
}

function movieHeaderSeconds(bytes: Uint8Array, box: Box): number | undefined {
  const length = box.end - box.start;
  const at = box.start;
  let timescale: number;
  let duration: number;
  if (bytes[at] === 1) {
    if (length < 32) return undefined;
    timescale = uint32(bytes, at + 20);
    duration = uint64(bytes, at + 24);
  } else {
    if (length < 20) return undefined;
    timescale = uint32(bytes, at + 12);
    duration = uint32(bytes, at + 16);
  }
  return timescale > 0 ? duration / timescale : undefined;
}

function readItemList(bytes: Uint8Array, list: Box, tags: MediaTags): void {
  for (const item of boxes(bytes, list.start, list.end)) {
    if (item.type !== "©nam" && item.type !== "©ART" && item.type !== "covr") continue;
    for (const data of childrenOf(bytes, item, "data")) {
      if (data.end - data.start < 8) continue;
      const indicator = uint32(bytes, data.start) & 0xffffff;
      const value = bytes.subarray(data.start + 8, data.end);
      if (item.type === "covr") {
        if ((indicator === 13 || indicator === 14) && value.length > 0 && !tags.picture) {
          tags.picture = { bytes: value.slice(), extension: indicator === 13 ? "jpg" : "png" };
        }
      } else if (indicator === 1) {
        const text = new TextDecoder("utf-8").decode(value).trim();
        if (text === "") continue;
        if (item.type === "©nam") tags.title = text;
        else tags.artist = text;
      }
    }
  }
}

/** Tags and duration of an MP4 file, or nothing when the bytes are not one. */
export function readMp4(bytes: Uint8Array): Mp4Facts | undefined {
  const top = boxes(bytes, 0, bytes.length);
  if (top.length === 0 || !mp4FirstBoxes.has(top[0].type)) return undefined;
  const facts: Mp4Facts = { tags: {} };
  for (const movie of top.filter((box) => box.type === "moov")) {
    for (const child of boxes(bytes, movie.start, movie.end)) {
      if (child.type === "mvhd") {
        facts.duration = movieHeaderSeconds(bytes, child) ?? facts.duration;
      } else if (child.type === "udta") {
        for (const meta of childrenOf(bytes, child, "meta")) {
          // A QuickTime-style meta box has no version and flags: its first child comes at once.
          const quickTime = ascii(bytes, meta.start + 4, meta.start + 8) === "hdlr";
          const inner = { ...meta, start: quickTime ? meta.start : meta.start + 4 };
          for (const list of childrenOf(bytes, inner, "ilst"))
            readItemList(bytes, list, facts.tags);
        }
      }
    }
  }
  return facts;
}

/** The most top-level boxes looked at for the movie box: real files have a handful. */
const maxTopBoxes = 64;
/**
 * The largest movie box read from a file too large to read whole. It holds the tables of
 * every sample: about 10 MB for hours of video; past this the file is measured by playing it.
 */
export const maxMovieBoxBytes = 64 * 1024 * 1024;

/**
 * The movie box of an MP4 file too large to read whole, found from the headers of its
 * top-level boxes: read from `head` (the file's first bytes) where it holds them, else through
 * `read` (bytes `from` to `to` of the file). Nothing when the file is not an MP4 file, has no
 * movie box, or has one past the bound.
 */
export async function findMovieBox(
  head: Uint8Array,
  size: number,
  read: (from: number, to: number) => Promise<Uint8Array>,
): Promise<Uint8Array | undefined> {
  const bytesAt = (from: number, to: number) =>
    to <= head.length ? Promise.resolve(head.subarray(from, to)) : read(from, to);
  let at = 0;
  for (let index = 0; index < maxTopBoxes && size - at >= 8; index++) {
    const header = await bytesAt(at, Math.min(size, at + 16));
    if (header.length < 8) return undefined;
    let boxSize = uint32(header, 0);
    const type = ascii(header, 4, 8);
    let headerBytes = 8;
    if (boxSize === 1) {
      if (header.length < 16) return undefined;
      boxSize = uint64(header, 8);
      headerBytes = 16;
    } else if (boxSize === 0) {
      boxSize = size - at;
    }
    if (boxSize < headerBytes || (index === 0 && !mp4FirstBoxes.has(type))) return undefined;
    if (type === "moov") {
      if (boxSize > maxMovieBoxBytes || at + boxSize > size) return undefined;
      return bytesAt(at, at + boxSize);
    }
    at += boxSize;
  }
  return undefined;
}

// --- Matroska and WebM ----------------------------------------------------------------------

const ebmlHeaderId = 0x1a45dfa3;
const segmentId = 0x18538067;
const infoId = 0x1549a966;
const clusterId = 0x1f43b675;
const timecodeScaleId = 0x2ad7b1;
const durationId = 0x4489;
const defaultTimecodeScale = 1_000_000;
const nanosecondsPerSecond = 1_000_000_000;

interface Element {
  id: number;
  start: number;
  end: number;
}

/** A variable-length integer: its value (with or without its length marker) and length. */
function vint(
  bytes: Uint8Array,
  at: number,
  limit: number,
  keepMarker: boolean,
): { value: number; length: number; unknown: boolean } | undefined {
  const first = bytes[at];
  if (at >= limit || first === 0) return undefined;
  const length = Math.clz32(first) - 23;
  if (at + length > limit) return undefined;
  let value = keepMarker ? first : first & (0xff >> length);
  let allOnes = (first & (0xff >> length)) === 0xff >> length;
  for (let i = 1; i < length; i++) {
    value = value * 256 + bytes[at + i];
    if (bytes[at + i] !== 0xff) allOnes = false;
  }
  return { value, length, unknown: !keepMarker && allOnes };
}

function element(bytes: Uint8Array, at: number, parentEnd: number): Element | undefined {
  const id = vint(bytes, at, parentEnd, true);
  if (!id) return undefined;
  const size = vint(bytes, at + id.length, parentEnd, false);
  if (!size) return undefined;
  const start = at + id.length + size.length;
  const end = size.unknown ? parentEnd : Math.min(parentEnd, start + size.value);
  return { id: id.value, start, end };
}

function unsignedOf(bytes: Uint8Array, el: Element): number {
  let value = 0;
  for (let at = el.start; at < el.end; at++) value = value * 256 + bytes[at];
  return value;
}

function floatOf(bytes: Uint8Array, el: Element): number | undefined {
  const view = new DataView(bytes.buffer, bytes.byteOffset + el.start, el.end - el.start);
  if (view.byteLength === 4) return view.getFloat32(0);
  if (view.byteLength === 8) return view.getFloat64(0);
  return undefined;
}

function infoSeconds(bytes: Uint8Array, info: Element): number | undefined {
  let scale = defaultTimecodeScale;
  let duration: number | undefined;
  for (let at = info.start; at < info.end;) {
    const child = element(bytes, at, info.end);
    if (!child) break;
    if (child.id === timecodeScaleId) scale = unsignedOf(bytes, child);
    else if (child.id === durationId) duration = floatOf(bytes, child);
    at = child.end;
  }
  return duration !== undefined && scale > 0
    ? (duration * scale) / nanosecondsPerSecond
    : undefined;
}

/** The duration in a Matroska or WebM file's Info element, when it comes before any Cluster. */
export function readMatroskaDuration(bytes: Uint8Array): number | undefined {
  const header = element(bytes, 0, bytes.length);
  if (!header || header.id !== ebmlHeaderId) return undefined;
  const segment = element(bytes, header.end, bytes.length);
  if (!segment || segment.id !== segmentId) return undefined;
  for (let at = segment.start; at < segment.end;) {
    const child = element(bytes, at, segment.end);
    if (!child || child.id === clusterId) return undefined;
    if (child.id === infoId) return infoSeconds(bytes, child);
    if (child.end <= at) return undefined;
    at = child.end;
  }
  return undefined;
}
