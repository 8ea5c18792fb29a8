// Measuring an audio or video file by its playing time, with the title, artist and picture it
// carries, a frame of a video as its cover, and an audio file's waveform. A recording too large
// to hold is read by its parts and played from where it lies: the page never holds it whole.
import { afterId3, sampledDuration, sizeCanCarry, statedDuration } from "./mediaDuration";
import { findMovieBox, readId3, readMp4, type MediaTags } from "./mediaTags";
import { canvasToJpeg, makeResolution } from "./resolutions";
import type { FileType } from "../model/card";
import {
  coverSeekFraction,
  mediaLoadTimeoutMs,
  waveformBars,
  waveformMaxSeconds,
  waveformSampleRate,
} from "../model/constants";
import type { Resolution } from "../model/resolution";
import { waveformFromSamples } from "../model/waveform";

export const noDurationText = "The file's duration could not be read";

/** The video frame used as a cover is taken at most this far in. */
export const coverFrameMaxSeconds = 30;
/** Widest video frame drawn for a cover, in pixels. */
export const coverFrameMaxWidth = 480;

const mb = 1024 * 1024;
/** A video up to this size is read whole for what it says of itself; a larger one by parts. */
export const wholeReadMaxBytes = 64 * mb;
/**
 * Audio up to this size is read whole, for its waveform: decoding needs the whole file in the
 * page's memory. Larger audio is measured by parts and has no waveform.
 */
export const waveformMaxBytes = 256 * mb;
/** How much of a recording is read, and when it is read whole. */
export interface RecordingReads {
  wholeAudio: number;
  wholeVideo: number;
  /** What is read of a larger file: its start (tags and headers, a picture among them)... */
  head: number;
  /** ...and its end, which holds an Ogg stream's last page (at most 64 KiB) twice over. */
  tail: number;
}

export const recordingReads: RecordingReads = {
  wholeAudio: waveformMaxBytes,
  wholeVideo: wholeReadMaxBytes,
  head: 8 * mb,
  tail: 256 * 1024,
};

/** An address a media element loads a recording from; released once measured. */
export interface PlayedFile {
  url: string;
  /** The address answers cross-origin reads, so that a frame drawn from it can be kept. */
  cors?: boolean;
  release(): void;
}

/**
 * A recording as measuring reads it: its size, its bytes by parts, and where it plays from; one
 * that no media engine can play here has no `play`, and is measured by what it says of itself.
 */
export interface RecordingFile {
  size: number;
  /** Bytes `from` to `to` (exclusive) of the file. */
  read(from: number, to: number): Promise<Uint8Array>;
  play?(): Promise<PlayedFile>;
}

/** A recording the page holds. */
export function recordingOfBytes(bytes: Uint8Array): RecordingFile {
  return {
    size: bytes.length,
    read: async (from, to) => bytes.subarray(from, to),
    play: async () => {
      const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
      return { url, cors: true, release: () => URL.revokeObjectURL(url) };
    },
  };
}

const usableDuration = (seconds: number | undefined): seconds is number =>
  typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0;

/** A media element playing the address, loaded as far as its metadata. */
class Probe {
  private released = false;
  readonly element: HTMLMediaElement;

  constructor(
    private readonly url: string,
    type: "audio" | "video",
    cors: boolean,
  ) {
    this.element = document.createElement(type);
    this.element.preload = "metadata";
    this.element.muted = true;
    if (cors && !url.startsWith("blob:")) this.element.crossOrigin = "anonymous";
  }

  /** Whether the element found a finite duration above zero within the time-out. */
  load(): Promise<boolean> {
    const element = this.element;
    return new Promise((settle) => {
      const finish = (ok: boolean) => {
        clearTimeout(timer);
        element.removeEventListener("loadedmetadata", loaded);
        element.removeEventListener("error", failed);
        settle(ok);
      };
      const loaded = () => finish(usableDuration(element.duration));
      const failed = () => finish(false);
      const timer = setTimeout(failed, mediaLoadTimeoutMs);
      element.addEventListener("loadedmetadata", loaded);
      element.addEventListener("error", failed);
      element.src = this.url;
    });
  }

  /** Drops the file from the element; once. */
  release(): void {
    if (this.released) return;
    this.released = true;
    this.element.removeAttribute("src");
    this.element.load();
  }
}

function waitFor(target: EventTarget, event: string, timeoutMs: number): Promise<boolean> {
  return new Promise((settle) => {
    const finish = (ok: boolean) => {
      clearTimeout(timer);
      target.removeEventListener(event, done);
      settle(ok);
    };
    const done = () => finish(true);
    const timer = setTimeout(() => finish(false), timeoutMs);
    target.addEventListener(event, done);
  });
}

/** A frame a tenth of the way in (at most 30 s), at most 480 pixels wide, as a JPEG picture. */
async function videoFrame(video: HTMLVideoElement, seconds: number) {
  const seeked = waitFor(video, "seeked", mediaLoadTimeoutMs);
  video.currentTime = Math.min(seconds * coverSeekFraction, coverFrameMaxSeconds);
  if (!(await seeked) || video.videoWidth === 0 || video.videoHeight === 0) return undefined;
  const scale = Math.min(1, coverFrameMaxWidth / video.videoWidth);
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(video.videoWidth * scale);
  canvas.height = Math.round(video.videoHeight * scale);
  const context = canvas.getContext("2d");
  if (!context) return undefined;
  context.drawImage(video, 0, 0, canvas.width, canvas.height);
  // A frame of an address that does not answer cross-origin reads cannot be kept.
  return canvasToJpeg(canvas).catch(() => undefined);
}

/** Bars of the recording decoded at a low sample rate; nothing on any failure. */
async function waveform(bytes: Uint8Array): Promise<number[] | undefined> {
  if (typeof OfflineAudioContext === "undefined") return undefined;
  try {
    const context = new OfflineAudioContext(1, 1, waveformSampleRate);
    const audio = await context.decodeAudioData(bytes.slice().buffer);
    const channels = Array.from({ length: audio.numberOfChannels }, (_, i) =>
      audio.getChannelData(i),
    );
    return waveformFromSamples(channels, waveformBars);
  } catch {
    return undefined;
  }
}

/** Tags from an ID3v2 tag, else from an MP4 item list. */
function readTags(bytes: Uint8Array): MediaTags {
  return readId3(bytes) ?? readMp4(bytes)?.tags ?? {};
}

/**
 * Whether the file states what it cannot hold: a tag running past its end, or a playing time
 * its size cannot carry. Such a file is not handed to the media element or the decoder, which
 * would trust the claim and go looking for what is not there. `head` is the file's start, or
 * all of it.
 */
function claimsTheImpossible(head: Uint8Array, size: number, stated: number | undefined): boolean {
  if (afterId3(head) > size) return true;
  return usableDuration(stated) && !sizeCanCarry(size, stated);
}

/** What the file says of itself, and the whole of it when it was read whole. */
export interface RecordingFacts {
  tags: MediaTags;
  stated: number | undefined;
  whole?: Uint8Array;
  impossible: boolean;
}

/** What the recording says of itself, read whole or, when larger, by its parts. */
export async function recordingFacts(
  file: RecordingFile,
  kind: "audio" | "video",
  reads: RecordingReads = recordingReads,
): Promise<RecordingFacts> {
  const { size } = file;
  if (size <= (kind === "audio" ? reads.wholeAudio : reads.wholeVideo)) {
    const bytes = await file.read(0, size);
    const stated = statedDuration(bytes);
    const impossible = claimsTheImpossible(bytes, size, stated);
    return { tags: readTags(bytes), stated, whole: bytes, impossible };
  }
  const head = await file.read(0, Math.min(size, reads.head));
  const movie = await findMovieBox(head, size, (from, to) => file.read(from, to));
  if (movie !== undefined) {
    const facts = readMp4(movie);
    const stated = facts?.duration;
    const impossible = usableDuration(stated) && !sizeCanCarry(size, stated);
    return { tags: facts?.tags ?? {}, stated, impossible };
  }
  const tail = await file.read(Math.max(head.length, size - reads.tail), size);
  const stated = sampledDuration(head, tail, size);
  const impossible = claimsTheImpossible(head, size, stated);
  return { tags: readId3(head) ?? {}, stated, impossible };
}

/** A recording the page holds, measured. */
export function resolveMedia(bytes: Uint8Array, type: FileType): Promise<Resolution> {
  return resolveRecording(recordingOfBytes(bytes), type);
}

/** A picture as a cover takes it: here, as the file brought it. */
export type CoverPicture = (picture: {
  bytes: Uint8Array;
  extension: string;
}) => Promise<{ bytes: Uint8Array; extension: string } | undefined>;

const asBrought: CoverPicture = async (picture) => picture;

/**
 * A recording of any size, measured from what it says of itself and from playing it. Its own
 * picture becomes its cover through `ownPicture` (which may draw it anew, or find it unusable,
 * when a video's frame serves instead); a frame drawn here is taken as it is.
 */
export async function resolveRecording(
  file: RecordingFile,
  type: FileType,
  ownPicture: CoverPicture = asBrought,
): Promise<Resolution> {
  const kind = type === "video" ? "video" : "audio";
  const { tags, stated, whole, impossible } = await recordingFacts(file, kind);
  if (impossible) throw new Error(noDurationText);
  // A file read whole plays from those bytes, whose frames can be drawn; a larger one plays from
  // where it lies.
  const source = whole === undefined ? file : recordingOfBytes(whole);
  const playable = typeof document !== "undefined" && file.play !== undefined;
  const played = playable ? await source.play?.() : undefined;
  const probe = played && new Probe(played.url, kind, played.cors === true);
  try {
    const probed = probe ? await probe.load() : false;
    if (probe && !probed) probe.release();
    const measured = probed ? probe!.element.duration : undefined;
    // The file's own statement wins; the element's figure serves only where the file says
    // nothing, and only when the file can hold that much.
    const seconds = usableDuration(stated)
      ? stated
      : usableDuration(measured) && sizeCanCarry(file.size, measured)
        ? measured
        : undefined;
    if (seconds === undefined) throw new Error(noDurationText);
    let cover = tags.picture && (await ownPicture(tags.picture));
    if (!cover && kind === "video" && probed) {
      cover = await videoFrame(probe!.element as HTMLVideoElement, seconds);
    }
    const decodable = whole !== undefined && Math.max(seconds, measured ?? 0) <= waveformMaxSeconds;
    const bars = kind === "audio" && probed && decodable ? await waveform(whole) : undefined;
    return makeResolution({
      title: tags.title,
      author: tags.artist,
      coverBytes: cover,
      basis: { measure: "duration", seconds },
      waveform: bars,
    });
  } finally {
    probe?.release();
    played?.release();
  }
}
