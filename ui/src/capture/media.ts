// Measuring an audio or video file by its playing time, with the title, artist and picture it
// carries, a frame of a video as its cover, and an audio file's waveform.
import { afterId3, sizeCanCarry, statedDuration } from "./mediaDuration";
import { readId3, readMp4, type MediaTags } from "./mediaTags";
import { canvasToJpeg, makeResolution } from "./resolutions";
import type { FileType } from "../model/card";
import {
  coverSeekFraction,
  mediaLoadTimeoutMs,
  waveformMaxSeconds,
  waveformSampleRate,
} from "../model/constants";
import type { Resolution } from "../model/resolution";
import { waveformFromSamples } from "../model/waveform";

export const noDurationText = "The file's duration could not be read";

/** Bars in an audio card's waveform. */
export const waveformBars = 480;
/** The video frame used as a cover is taken at most this far in. */
export const coverFrameMaxSeconds = 30;
/** Widest video frame drawn for a cover, in pixels. */
export const coverFrameMaxWidth = 480;

const usableDuration = (seconds: number | undefined): seconds is number =>
  typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0;

/** A media element playing a blob of the bytes, loaded as far as its metadata. */
class Probe {
  private readonly url: string;
  private released = false;
  readonly element: HTMLMediaElement;

  constructor(bytes: Uint8Array, type: "audio" | "video") {
    this.url = URL.createObjectURL(new Blob([bytes as BlobPart]));
    this.element = document.createElement(type);
    this.element.preload = "metadata";
    this.element.muted = true;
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

  /** Drops the file from the element and revokes its address; once. */
  release(): void {
    if (this.released) return;
    this.released = true;
    this.element.removeAttribute("src");
    this.element.load();
    URL.revokeObjectURL(this.url);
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
  return canvasToJpeg(canvas);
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
 * would trust the claim and go looking for what is not there.
 */
function claimsTheImpossible(bytes: Uint8Array, stated: number | undefined): boolean {
  if (afterId3(bytes) > bytes.length) return true;
  return usableDuration(stated) && !sizeCanCarry(bytes.length, stated);
}

export async function resolveMedia(bytes: Uint8Array, type: FileType): Promise<Resolution> {
  const kind = type === "video" ? "video" : "audio";
  const tags = readTags(bytes);
  const stated = statedDuration(bytes);
  if (claimsTheImpossible(bytes, stated)) throw new Error(noDurationText);
  const probe = typeof document === "undefined" ? undefined : new Probe(bytes, kind);
  try {
    const probed = probe ? await probe.load() : false;
    if (probe && !probed) probe.release();
    const measured = probed ? probe!.element.duration : undefined;
    // The file's own statement wins; the element's figure serves only where the file says
    // nothing, and only when the file can hold that much.
    const seconds = usableDuration(stated)
      ? stated
      : usableDuration(measured) && sizeCanCarry(bytes.length, measured)
        ? measured
        : undefined;
    if (seconds === undefined) throw new Error(noDurationText);
    let cover = tags.picture;
    if (!cover && kind === "video" && probed) {
      cover = await videoFrame(probe!.element as HTMLVideoElement, seconds);
    }
    const decodable = Math.max(seconds, measured ?? 0) <= waveformMaxSeconds;
    const bars = kind === "audio" && probed && decodable ? await waveform(bytes) : undefined;
    return makeResolution({
      title: tags.title,
      author: tags.artist,
      coverBytes: cover,
      basis: { measure: "duration", seconds },
      waveform: bars,
    });
  } finally {
    if (probe) probe.release();
  }
}
