// The card record: the one record every other part of the front end reads.
import type { Rect } from "./rect";

/** The kinds of material, in the order of the kind list used for validation. */
export const cardKinds = [
  "task",
  "article",
  "document",
  "book",
  "video",
  "audio",
  "playlist",
  "podcast",
  "film",
  "series",
  "course",
] as const;

export type CardKind = (typeof cardKinds)[number];

/** What a card shows itself as: markdown cards are notes, though `note` is never stored. */
export type DisplayKind = CardKind | "note";

export const linkTypes = [
  "video",
  "playlist",
  "podcast",
  "film",
  "series",
  "book",
  "article",
  "unknown",
] as const;

/** What an address points at; `unknown` is treated as an article everywhere. */
export type LinkType = (typeof linkTypes)[number];

export const fileTypes = ["pdf", "epub", "document", "text", "audio", "video"] as const;

export type FileType = (typeof fileTypes)[number];

/** Keys of the reading-speed presets a derived estimate may carry. */
export type PresetKey = "slow" | "average" | "quick";

export type Basis =
  | { measure: "words"; count: number }
  | { measure: "pages"; count: number }
  | { measure: "duration"; seconds: number };

export type Estimate =
  | { kind: "derived"; basis: Basis; speed?: PresetKey }
  | { kind: "manual" }
  | { kind: "pending" }
  | { kind: "failed"; reason: string };

/** Catalogue identifiers: trakt, imdb and tmdb for films and series; isbn13 and isbn10 for books. */
export interface LinkIds {
  trakt?: number;
  imdb?: string;
  tmdb?: number;
  isbn13?: string;
  isbn10?: string;
}

export type SeriesStatus = "returning" | "in production" | "ended" | "canceled";

/** Looked-up facts; `{kind}` alone records a lookup that found nothing. */
export interface LookupDetails {
  kind: "film" | "series" | "book";
  synopsis?: string;
  genres?: string[];
  originalTitle?: string;
  directors?: string[];
  creators?: string[];
  network?: string;
  status?: string;
  cast?: string[];
}

export interface ManualSource {
  kind: "manual";
}

export interface BookSource {
  kind: "book";
  author?: string;
  pages?: number;
  coverUrl?: string;
}

export interface LinkSource {
  kind: "link";
  url: string;
  type: LinkType;
  /** The host without a leading "www." or "m.". */
  domain: string;
  author?: string;
  year?: number;
  coverUrl?: string;
  ids?: LinkIds;
  details?: LookupDetails;
  /** Canvas-relative path of the captured page's Markdown file. */
  pagePath?: string;
  lookedUp?: { at: string; title: string };
}

export interface FileSource {
  kind: "file";
  type: FileType;
  originalName: string;
  /** Canvas-relative path of the stored copy. */
  assetPath: string;
}

export interface MarkdownSource {
  kind: "markdown";
  /** Canvas-relative path of the card's Markdown file. */
  path: string;
}

export type CardSource = ManualSource | BookSource | LinkSource | FileSource | MarkdownSource;

export type SourceKind = CardSource["kind"];

export const sourceKinds: readonly SourceKind[] = ["manual", "book", "link", "file", "markdown"];

/** One part of a card: a chapter, a lecture, a step. */
export interface CardUnit {
  id: string;
  title: string;
  hours: number;
  done: boolean;
  /** The heading the part is listed under. */
  section?: string;
}

/**
 * A dropped file is listed on its card before its copy lands (`copying`), so that an end of
 * the application in between leaves a record to settle at the next start, never a file that
 * no card lists.
 */
export type Attachment =
  | { kind: "note"; id: string; addedAt: string; path: string }
  | { kind: "image"; id: string; addedAt: string; name: string; path: string; copying?: true }
  | {
      kind: "file";
      id: string;
      addedAt: string;
      name: string;
      path: string;
      preview?: string;
      copying?: true;
    }
  | { kind: "link"; id: string; addedAt: string; url: string; title: string };

export type AttachmentKind = Attachment["kind"];

/** The progress control chosen for a card whose material does not decide it. */
export type TrackerChoice = "position" | "done";

export interface Card {
  id: string;
  title: string;
  type: CardKind;
  /** Position and size in canvas units; w × h equals `hours`. */
  rect: Rect;
  hours: number;
  /** Fraction done, read through `clampFraction`. */
  progress: number;
  source: CardSource;
  estimate: Estimate;
  /** ISO-8601 times; `updatedAt` is stamped on every change. */
  createdAt: string;
  updatedAt: string;
  /** Canvas-relative path of the cover image. */
  cover?: string;
  units?: CardUnit[];
  /** Audio waveform bars, each 0 to 100. */
  waveform?: number[];
  /** Absent rather than empty. */
  attachments?: Attachment[];
  tracker?: TrackerChoice;
}

export interface Group {
  id: string;
  title: string;
  cardIds: string[];
}

export interface CanvasMeta {
  id: string;
  title: string;
  createdAt: string;
  /** The stored camera; its meaning belongs to the canvas. */
  camera?: { x: number; y: number; zoom: number };
}

export function isCardKind(value: unknown): value is CardKind {
  return typeof value === "string" && (cardKinds as readonly string[]).includes(value);
}

export function isLinkType(value: unknown): value is LinkType {
  return typeof value === "string" && (linkTypes as readonly string[]).includes(value);
}

/** The kind a new card of this source gets. */
export function kindFromSource(source: CardSource): CardKind {
  switch (source.kind) {
    case "manual":
      return "task";
    case "book":
      return "book";
    case "link":
      return isLinkType(source.type) && source.type !== "unknown" ? source.type : "article";
    case "file":
      if (source.type === "epub") return "book";
      if (source.type === "audio" || source.type === "video") return source.type;
      return "document";
    case "markdown":
      return "document";
  }
}

export function displayKind(card: Card): DisplayKind {
  return isMarkdownCard(card) ? "note" : card.type;
}

export function isMarkdownCard(card: Card): boolean {
  return card.source.kind === "markdown";
}

export function isDerivedEstimate(card: Card): boolean {
  return card.estimate.kind === "derived";
}
