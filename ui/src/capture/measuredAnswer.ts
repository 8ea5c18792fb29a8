// A file's measuring as it travels from the measuring page, through the host, to the main page:
// the resolution as JSON with its cover's bytes as base64 text, and the first-page picture the
// same way. The measuring page reads files nobody vouches for, and a file that took over its
// process could make it send anything, so the main page takes nothing of the answer on trust:
// each field the resolution of the file's kind has (a document's or text file's words or pages,
// text and parts; a recording's playing time and waveform) is checked for its kind and held
// within what a card shows, the cover's extension is one of the pictures' own, and every other
// field is dropped.
import type { Basis, FileType } from "../model/card";
import { waveformBars } from "../model/constants";
import { productName } from "../model/identity";
import type { Resolution, ResolutionPart } from "../model/resolution";
import { ellipsize } from "../model/text";

/** Why a card fails whose measuring gave back something that is not a measurement. */
export const unreadableMeasureText = `Measuring the file gave back something ${productName} could not read`;

/** A picture's bytes as they travel in JSON. */
interface PictureAnswer {
  base64: string;
  extension: string;
}

/** The extensions of the pictures a measuring makes or finds (a drawn page, a book's cover). */
const pictureExtensions: ReadonlySet<string> = new Set(["jpg", "png", "gif", "webp", "svg"]);

/**
 * The longest title or author a card takes from a measuring, in characters: a tag may hold
 * megabytes of text, and a card's face and file show a line.
 */
export const maxMeasuredNameCharacters = 1000;
/**
 * The most a cover may hold: the measuring page draws it anew at most 2,048 pixels across, a few
 * hundred kilobytes as a photograph and a few megabytes at most as a drawing.
 */
export const maxCoverBytes = 16 * 1024 * 1024;
/** The longest playing time a card takes: a year. No recording anyone plans time for runs longer. */
export const maxRecordingSeconds = 366 * 24 * 3600;
/** The loudest bar of a waveform: bars are percentages of it. */
const maxWaveformLevel = 100;

/** Bytes at a time turned into base64: `String.fromCharCode` takes only so many arguments. */
const base64Chunk = 0x8000;

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let at = 0; at < bytes.length; at += base64Chunk) {
    binary += String.fromCharCode(...bytes.subarray(at, at + base64Chunk));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function pictureAnswer(picture: { bytes: Uint8Array; extension: string }): PictureAnswer {
  return { base64: toBase64(picture.bytes), extension: picture.extension };
}

/** The resolution as the measuring page sends it. */
export function resolutionAnswer(resolution: Resolution): Record<string, unknown> {
  const { coverBytes, ...rest } = resolution;
  return coverBytes === undefined ? rest : { ...rest, coverBytes: pictureAnswer(coverBytes) };
}

/** A first-page picture as the measuring page sends it; none is an empty answer. */
export function previewAnswer(
  preview: { bytes: Uint8Array; extension: string } | undefined,
): Record<string, unknown> {
  return preview === undefined ? {} : { preview: pictureAnswer(preview) };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const isCount = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0;

/** A document's basis: its words or its pages. */
function basisOf(value: unknown): Basis | undefined {
  if (!isRecord(value) || !isCount(value.count)) return undefined;
  if (value.measure !== "words" && value.measure !== "pages") return undefined;
  return { measure: value.measure, count: value.count };
}

/** A recording's basis: its playing time, above nothing and within a year. */
function durationOf(value: unknown): Basis | undefined {
  if (!isRecord(value) || value.measure !== "duration") return undefined;
  const seconds = value.seconds;
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return undefined;
  if (seconds <= 0 || seconds > maxRecordingSeconds) return undefined;
  return { measure: "duration", seconds };
}

/** Waveform bars: at most `waveformBars` whole numbers from 0 to 100. */
function waveformOf(value: unknown): number[] | undefined {
  if (!Array.isArray(value) || value.length > waveformBars) return undefined;
  const level = (bar: unknown) => Number.isInteger(bar) && (bar as number) >= 0;
  if (!value.every((bar) => level(bar) && (bar as number) <= maxWaveformLevel)) return undefined;
  return value as number[];
}

function partOf(value: unknown): ResolutionPart | undefined {
  if (!isRecord(value) || typeof value.title !== "string") return undefined;
  const basis = basisOf(value.basis);
  if (basis === undefined) return undefined;
  if (value.section !== undefined && typeof value.section !== "string") return undefined;
  return value.section === undefined
    ? { title: value.title, basis }
    : { title: value.title, basis, section: value.section };
}

/** Bytes a base64 text of this length holds at least. */
const base64Bytes = (length: number) => Math.floor(length / 4) * 3 - 2;

function pictureOf(value: unknown): { bytes: Uint8Array; extension: string } | undefined {
  if (!isRecord(value) || typeof value.base64 !== "string") return undefined;
  if (typeof value.extension !== "string" || !pictureExtensions.has(value.extension)) {
    return undefined;
  }
  // Measured before it is decoded: a picture past the bound is never copied out.
  if (base64Bytes(value.base64.length) > maxCoverBytes) return undefined;
  try {
    return { bytes: fromBase64(value.base64), extension: value.extension };
  } catch {
    return undefined;
  }
}

function unreadable(): never {
  throw new Error(unreadableMeasureText);
}

/** Whether files of this type are measured by their playing time. */
const isRecording = (type: FileType) => type === "audio" || type === "video";

/**
 * The resolution of a measuring's answer for a file of `type`; fails with
 * `unreadableMeasureText` for anything else. A recording's answer is its playing time, with its
 * waveform; any other file's is its words or pages, with its text and parts.
 */
export function resolutionFromAnswer(answer: unknown, type: FileType): Resolution {
  if (!isRecord(answer)) return unreadable();
  const recording = isRecording(type);
  const basis = (recording ? durationOf(answer.basis) : basisOf(answer.basis)) ?? unreadable();
  const resolution: Resolution = { basis };
  for (const key of ["title", "author"] as const) {
    const value = answer[key];
    if (value === undefined) continue;
    if (typeof value !== "string") return unreadable();
    // An empty text is no fact, as the resolvers leave it out.
    if (value !== "") resolution[key] = ellipsize(value, maxMeasuredNameCharacters);
  }
  if (recording && answer.waveform !== undefined) {
    resolution.waveform = waveformOf(answer.waveform) ?? unreadable();
  }
  if (!recording && answer.text !== undefined) {
    if (typeof answer.text !== "string") return unreadable();
    if (answer.text !== "") resolution.text = answer.text;
  }
  if (!recording && answer.units !== undefined) {
    if (!Array.isArray(answer.units)) return unreadable();
    resolution.units = answer.units.map((unit) => partOf(unit) ?? unreadable());
  }
  if (answer.coverBytes !== undefined) {
    resolution.coverBytes = pictureOf(answer.coverBytes) ?? unreadable();
  }
  return resolution;
}

/** The first-page picture of a measuring's answer; nothing when it has none or is no answer. */
export function previewFromAnswer(
  answer: unknown,
): { bytes: Uint8Array; extension: string } | undefined {
  return isRecord(answer) ? pictureOf(answer.preview) : undefined;
}
