// A recording's playing time as its own container states it: an Ogg stream's last granule
// position (Opus, Vorbis, FLAC in Ogg), a FLAC stream's sample count, a WAV file's data size,
// an MP3 file's Xing or VBRI header or its frames counted, an MP4 movie header, a Matroska or
// WebM Info element. Every reader bounds itself by the bytes it is given, and a figure the
// file's size cannot carry is no figure at all.
import { readMatroskaDuration, readMp4 } from "./mediaTags";

/**
 * The fewest bytes a second of any real recording takes. The sparsest that encoders make
 * (silent Opus with discontinuous transmission, Ogg pages included; a still video of a few
 * frames a second) stay above 15 bytes a second, so a file that claims more playing time
 * than this rate allows for its size claims what it cannot hold.
 */
export const minBytesPerSecond = 8;

const ascii = (b: Uint8Array, from: number, to: number) =>
  String.fromCharCode(...b.subarray(from, Math.min(to, b.length)));
const uint16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const uint32le = (b: Uint8Array, at: number) =>
  (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
const uint32be = (b: Uint8Array, at: number) =>
  ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const synchsafe = (b: Uint8Array, at: number) =>
  ((b[at] & 0x7f) << 21) |
  ((b[at + 1] & 0x7f) << 14) |
  ((b[at + 2] & 0x7f) << 7) |
  (b[at + 3] & 0x7f);

const usable = (seconds: number | undefined): seconds is number =>
  typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0;

/** Whether a file of this many bytes can hold this much playing time. */
export function sizeCanCarry(bytes: number, seconds: number): boolean {
  return usable(seconds) && seconds * minBytesPerSecond <= bytes;
}

// --- ID3v2 ahead of the audio ---------------------------------------------------------------

const id3HeaderBytes = 10;
const id3FooterFlag = 0x10;

/** Where the audio begins after any ID3v2 tags at the start (past the end when a tag overruns it). */
export function afterId3(bytes: Uint8Array): number {
  let at = 0;
  while (at + id3HeaderBytes <= bytes.length && ascii(bytes, at, at + 3) === "ID3") {
    const footer = bytes[at + 5] & id3FooterFlag ? id3HeaderBytes : 0;
    at += id3HeaderBytes + synchsafe(bytes, at + 6) + footer;
  }
  return at;
}

// --- Ogg ------------------------------------------------------------------------------------

const oggPageHeaderBytes = 27;
/** The largest Ogg page: a 27-byte header, 255 lacing values and 255 × 255 body bytes. */
const oggMaxPageBytes = oggPageHeaderBytes + 255 + 255 * 255;

interface OggPage {
  granule: number | undefined; // nothing when no packet ends on the page (-1)
  serial: number;
  body: number;
  end: number;
}

function oggPage(b: Uint8Array, at: number): OggPage | undefined {
  if (at + oggPageHeaderBytes > b.length || ascii(b, at, at + 4) !== "OggS") return undefined;
  const segments = b[at + 26];
  const body = at + oggPageHeaderBytes + segments;
  if (body > b.length) return undefined;
  let size = 0;
  for (let i = 0; i < segments; i++) size += b[at + oggPageHeaderBytes + i];
  const low = uint32le(b, at + 6);
  const high = uint32le(b, at + 10);
  const none = low === 0xffffffff && high === 0xffffffff;
  return {
    granule: none ? undefined : high * 2 ** 32 + low,
    serial: uint32le(b, at + 14),
    body,
    end: body + size,
  };
}

/** The codec of a stream's first packet: samples a second, and samples to skip at the start. */
function oggCodec(b: Uint8Array, page: OggPage): { rate: number; skip: number } | undefined {
  const at = page.body;
  if (ascii(b, at, at + 8) === "OpusHead" && at + 12 <= page.end) {
    return { rate: 48000, skip: uint16le(b, at + 10) }; // granules count at 48 kHz always
  }
  if (ascii(b, at, at + 7) === "\x01vorbis" && at + 16 <= page.end) {
    return { rate: uint32le(b, at + 12), skip: 0 };
  }
  // FLAC in Ogg: 0x7F "FLAC", version, header count, "fLaC", then the STREAMINFO block.
  if (ascii(b, at, at + 5) === "\x7fFLAC" && ascii(b, at + 9, at + 13) === "fLaC") {
    const info = at + 13 + 4;
    if (info + 18 > page.end) return undefined;
    return { rate: flacRate(b, info), skip: 0 };
  }
  return undefined;
}

/** The last granule position of the stream in the file's last pages, or nothing. */
function lastGranule(b: Uint8Array, serial: number): number | undefined {
  const from = Math.max(0, b.length - 2 * oggMaxPageBytes);
  for (let at = b.length - oggPageHeaderBytes; at >= from; at--) {
    if (b[at] !== 0x4f) continue; // "O"
    const page = oggPage(b, at);
    if (page && page.serial === serial && page.granule !== undefined && page.end <= b.length) {
      return page.granule;
    }
  }
  return undefined;
}

/** Seconds of the first logical stream of an Ogg file (Opus, Vorbis or FLAC). */
export function readOggDuration(b: Uint8Array): number | undefined {
  const first = oggPage(b, 0);
  if (!first) return undefined;
  const codec = oggCodec(b, first);
  if (!codec || !(codec.rate > 0)) return undefined;
  const granule = lastGranule(b, first.serial);
  if (granule === undefined) return undefined;
  return (granule - codec.skip) / codec.rate;
}

// --- FLAC -----------------------------------------------------------------------------------

/** The sample rate of a STREAMINFO block's content: 20 bits from byte 10. */
function flacRate(b: Uint8Array, info: number): number {
  return (b[info + 10] << 12) | (b[info + 11] << 4) | (b[info + 12] >> 4);
}

/** Seconds of a native FLAC stream by its STREAMINFO sample count (0 there means unknown). */
export function readFlacDuration(b: Uint8Array): number | undefined {
  const at = afterId3(b);
  if (ascii(b, at, at + 4) !== "fLaC") return undefined;
  const block = at + 4;
  const info = block + 4;
  if ((b[block] & 0x7f) !== 0 || info + 18 > b.length) return undefined;
  const rate = flacRate(b, info);
  const samples = (b[info + 13] & 0x0f) * 2 ** 32 + uint32be(b, info + 14);
  return rate > 0 && samples > 0 ? samples / rate : undefined;
}

// --- WAV ------------------------------------------------------------------------------------

const wavPcmFormats = new Set([1, 3, 6, 7, 0xfffe]); // PCM, float, A-law, µ-law, extensible
/** Data sizes that mean "written while recording, size unknown". */
const wavUnknownSizes = new Set([0, 0xffffffff]);

/**
 * Seconds of a RIFF WAVE file: its data bytes (as many as the file holds, whatever the chunk
 * claims) over the format's byte rate; a compressed format by its "fact" sample count.
 * `fileSize` is the whole file's when the bytes are only its start.
 */
export function readWavDuration(b: Uint8Array, fileSize = b.length): number | undefined {
  if (ascii(b, 0, 4) !== "RIFF" || ascii(b, 8, 12) !== "WAVE") return undefined;
  let format: { tag: number; rate: number; byteRate: number } | undefined;
  let factSamples: number | undefined;
  for (let at = 12; at + 8 <= b.length;) {
    const id = ascii(b, at, at + 4);
    const size = uint32le(b, at + 4);
    const start = at + 8;
    if (id === "fmt " && start + 16 <= b.length) {
      format = {
        tag: uint16le(b, start),
        rate: uint32le(b, start + 4),
        byteRate: uint32le(b, start + 8),
      };
    } else if (id === "fact" && start + 4 <= b.length) {
      factSamples = uint32le(b, start);
    } else if (id === "data") {
      if (!format) return undefined;
      const held = fileSize - start;
      const bytes = wavUnknownSizes.has(size) ? held : Math.min(size, held);
      if (!wavPcmFormats.has(format.tag) && factSamples !== undefined && format.rate > 0) {
        return factSamples / format.rate;
      }
      return format.byteRate > 0 ? bytes / format.byteRate : undefined;
    }
    at = start + size + (size & 1); // chunks are padded to an even size
  }
  return undefined;
}

// --- MP3 ------------------------------------------------------------------------------------

const mp3Bitrates = {
  // kbit/s by bitrate index, for MPEG-1 and MPEG-2/2.5, by layer (1, 2, 3).
  1: [
    [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  ],
  2: [
    [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
  ],
} as const;
const mp3Rates = [44100, 48000, 32000];
/** How far past the tags the first frame is looked for: encoders leave little junk before it. */
const mp3SyncSearchBytes = 64 * 1024;

interface Mp3Frame {
  mpeg1: boolean;
  mono: boolean;
  rate: number;
  samples: number;
  length: number;
}

function mp3Frame(b: Uint8Array, at: number): Mp3Frame | undefined {
  if (at + 4 > b.length || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return undefined;
  const version = (b[at + 1] >> 3) & 3; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const layer = 4 - ((b[at + 1] >> 1) & 3); // 1, 2 or 3; 4 is reserved
  const bitrateIndex = b[at + 2] >> 4;
  const rateIndex = (b[at + 2] >> 2) & 3;
  if (
    version === 1 ||
    layer === 4 ||
    bitrateIndex === 0 ||
    bitrateIndex === 15 ||
    rateIndex === 3
  ) {
    return undefined;
  }
  const mpeg1 = version === 3;
  const rate = mp3Rates[rateIndex] / (mpeg1 ? 1 : version === 2 ? 2 : 4);
  const bitrate = mp3Bitrates[mpeg1 ? 1 : 2][layer - 1][bitrateIndex] * 1000;
  const padding = (b[at + 2] >> 1) & 1;
  const samples = layer === 1 ? 384 : layer === 3 && !mpeg1 ? 576 : 1152;
  const length =
    layer === 1
      ? (Math.floor((12 * bitrate) / rate) + padding) * 4
      : Math.floor(((samples / 8) * bitrate) / rate) + padding;
  return { mpeg1, mono: b[at + 3] >> 6 === 3, rate, samples, length };
}

/** Frames in a row that make a run of bytes an MPEG audio stream rather than chance. */
const mp3FramesToSync = 3;

/** Whether frames follow one another from here (or the file ends first). */
function framesFollow(b: Uint8Array, at: number): boolean {
  for (let i = 0; i < mp3FramesToSync; i++) {
    if (at >= b.length) return true;
    const frame = mp3Frame(b, at);
    if (!frame) return false;
    at += frame.length;
  }
  return true;
}

/** The first frame: one that others follow, close after the tags. */
function firstMp3Frame(b: Uint8Array, from: number): number | undefined {
  const last = Math.min(b.length, from + mp3SyncSearchBytes);
  for (let at = from; at < last; at++) {
    if (b[at] === 0xff && framesFollow(b, at)) return at;
  }
  return undefined;
}

/** Frames counted by a Xing, Info or VBRI header in the first frame, or nothing. */
function mp3HeaderFrames(b: Uint8Array, at: number, frame: Mp3Frame): number | undefined {
  const sideInfo = frame.mpeg1 ? (frame.mono ? 17 : 32) : frame.mono ? 9 : 17;
  const xing = at + 4 + sideInfo;
  const tag = ascii(b, xing, xing + 4);
  if ((tag === "Xing" || tag === "Info") && xing + 12 <= b.length) {
    return uint32be(b, xing + 4) & 1 ? uint32be(b, xing + 8) : undefined;
  }
  const vbri = at + 4 + 32;
  if (ascii(b, vbri, vbri + 4) === "VBRI" && vbri + 18 <= b.length) return uint32be(b, vbri + 14);
  return undefined;
}

/**
 * Seconds of an MPEG audio stream: its header's frame count, else its frames counted (only when
 * the bytes are the whole file: frames counted in its start alone would give a start's time).
 */
export function readMp3Duration(b: Uint8Array, whole = true): number | undefined {
  const start = firstMp3Frame(b, afterId3(b));
  if (start === undefined) return undefined;
  const first = mp3Frame(b, start)!;
  const stated = mp3HeaderFrames(b, start, first);
  if (stated !== undefined && stated > 0) return (stated * first.samples) / first.rate;
  if (!whole) return undefined;
  let samples = 0;
  let at = start;
  for (let frame = mp3Frame(b, at); frame; frame = mp3Frame(b, at)) {
    if (at + frame.length > b.length) break; // a frame cut short at the end
    samples += frame.samples;
    at += frame.length;
  }
  return samples / first.rate;
}

// --- Every container ------------------------------------------------------------------------

const ebmlMagic = [0x1a, 0x45, 0xdf, 0xa3];

/** The reader of the container the file's first bytes name; MPEG audio when none does. */
function readerOf(bytes: Uint8Array): (bytes: Uint8Array) => number | undefined {
  if (ascii(bytes, 0, 4) === "OggS") return readOggDuration;
  if (ascii(bytes, 0, 4) === "RIFF") return readWavDuration;
  if (ebmlMagic.every((byte, i) => bytes[i] === byte)) return readMatroskaDuration;
  const mp4 = readMp4(bytes);
  if (mp4) return () => mp4.duration;
  const audio = afterId3(bytes);
  if (ascii(bytes, audio, audio + 4) === "fLaC") return readFlacDuration;
  return readMp3Duration;
}

/**
 * The playing time the container of a file too large to read whole states, from its first bytes
 * (`head`), its last bytes (`tail`, where an Ogg stream's last page lies) and its size, as it
 * stands (unchecked). An MP4 file's movie box may lie anywhere: its caller finds it.
 */
export function sampledDuration(
  head: Uint8Array,
  tail: Uint8Array,
  size: number,
): number | undefined {
  if (ascii(head, 0, 4) === "OggS") {
    const joined = new Uint8Array(head.length + tail.length);
    joined.set(head);
    joined.set(tail, head.length);
    return readOggDuration(joined);
  }
  if (ascii(head, 0, 4) === "RIFF") return readWavDuration(head, size);
  if (ebmlMagic.every((byte, i) => head[i] === byte)) return readMatroskaDuration(head);
  const audio = afterId3(head);
  if (ascii(head, audio, audio + 4) === "fLaC") return readFlacDuration(head);
  return readMp3Duration(head, false);
}

/** The playing time the file's container states, in seconds, as it stands (unchecked). */
export function statedDuration(bytes: Uint8Array): number | undefined {
  return readerOf(bytes)(bytes);
}

/**
 * The playing time the file's container states, in seconds: nothing when the container is
 * not one read here or states no time, or when what it states is not a finite time above
 * zero that the file can hold.
 */
export function containerDuration(bytes: Uint8Array): number | undefined {
  const seconds = statedDuration(bytes);
  return seconds !== undefined && sizeCanCarry(bytes.length, seconds) ? seconds : undefined;
}
