// Cards that come from outside: placed at once as one-hour pending cards, then given
// what the importer measured (a resolution), or marked failed with what was found.
import { splitAuthors } from "./authors";
import { isCardKind, kindFromSource } from "./card";
import type {
  Basis,
  Card,
  CardKind,
  CardSource,
  CardUnit,
  FileType,
  LinkIds,
  LookupDetails,
} from "./card";
import { minCardHours } from "./constants";
import { newId } from "./ids";
import { classifyLink, parseAddress } from "./links";
import { titleFromFileName } from "./files";
import { withProgress } from "./progress";
import { hoursForBasis } from "./rates";
import type { ReadingRates } from "./rates";
import { rectCenteredAt } from "./rect";
import type { Point } from "./rect";
import { aspectForKind, centeredRect, sizeForHours } from "./sizes";
import { ellipsize } from "./text";

/** A part the importer found, before it becomes a card's part. */
export interface ResolutionPart {
  title: string;
  basis: Basis;
  section?: string;
}

/** What an importer hands back after measuring a card's material; present fields only. */
export interface Resolution {
  basis: Basis;
  title?: string;
  author?: string;
  year?: number;
  /** The kind the importer found the material to be; the card takes it. */
  type?: CardKind;
  coverUrl?: string;
  /** A cover image made locally (a rendered page, a video frame) with its file extension. */
  coverBytes?: { bytes: Uint8Array; extension: string };
  units?: ResolutionPart[];
  ids?: LinkIds;
  details?: LookupDetails;
  /** The extracted plain text, stored by the importer. */
  text?: string;
  waveform?: number[];
  /** A captured page to be stored by the importer; its shape is the importer's. */
  page?: unknown;
  /** Where the importer stored that page, set before the resolution is applied. */
  pagePath?: string;
  /** ISO time of a catalogue lookup. */
  lookedUpAt?: string;
}

export type ResolutionFacts = Partial<Resolution>;

/** The material was found but could not be sized; `facts` holds what was found. */
export class UnsizedError extends Error {
  override name = "UnsizedError";
  constructor(
    message: string,
    readonly facts: ResolutionFacts = {},
  ) {
    super(message);
  }
}

export class PageWithoutTextError extends UnsizedError {
  override name = "PageWithoutTextError";
  constructor(facts: ResolutionFacts = {}) {
    super("No readable text on the page", facts);
  }
}

export type DetailsRequest =
  | { id: string; kind: "film" | "series" }
  | { kind: "book"; by: "work" | "isbn" | "q"; value: string };

/** Hours of a card placed before its material is measured. */
const pendingHours = 1;

/** Longest title made from an address, in characters. */
const maxAddressTitle = 80;

/** A one-hour pending card of the source's kind, centred on a point. */
export function createPendingCard(
  title: string,
  source: CardSource,
  center: Point,
  now: Date,
): Card {
  const type = kindFromSource(source);
  const size = sizeForHours(pendingHours, aspectForKind(type));
  const stamp = now.toISOString();
  return {
    id: newId(now.getTime()),
    title,
    type,
    rect: rectCenteredAt(center, size),
    hours: pendingHours,
    progress: 0,
    source,
    estimate: { kind: "pending" },
    createdAt: stamp,
    updatedAt: stamp,
  };
}

function addressTitle(address: string): string {
  const bare = address
    .replace(/^https?:\/\//i, "")
    .replace(/^www\./, "")
    .replace(/\/$/, "");
  return ellipsize(bare, maxAddressTitle);
}

export function createLinkCard(address: string, center: Point, now: Date = new Date()): Card {
  const link = classifyLink(address);
  // Only a YouTube address classifies with a video id.
  const title =
    link.titleHint ?? (link.youtubeId !== undefined ? "YouTube video" : addressTitle(address));
  const source: CardSource = { kind: "link", url: address, type: link.type, domain: link.domain };
  return createPendingCard(title, source, center, now);
}

export function createFileCard(
  name: string,
  type: FileType,
  storedPath: string,
  center: Point,
  now: Date,
): Card {
  const source: CardSource = { kind: "file", type, originalName: name, assetPath: storedPath };
  return createPendingCard(titleFromFileName(name), source, center, now);
}

/** The parts of a resolution as a card's parts, each at its own hours with no minimum. */
export function unitsFromResolution(
  card: Card,
  parts: readonly ResolutionPart[],
  rates: ReadingRates,
): CardUnit[] {
  return parts.map((part, i) => {
    const unit: CardUnit = {
      id: `${card.id}-u${i + 1}`,
      title: part.title,
      hours: hoursForBasis(part.basis, rates),
      done: false,
    };
    if (part.section !== undefined) unit.section = part.section;
    return unit;
  });
}

/** The source with the facts added; sources other than links and books take none. */
export function mergeSourceFacts(source: CardSource, facts: ResolutionFacts): CardSource {
  if (source.kind !== "link" && source.kind !== "book") return source;
  const next: Record<string, unknown> = { ...source };
  const put = (key: string, value: unknown) => {
    if (value !== undefined) next[key] = value;
  };
  put("author", facts.author);
  put("coverUrl", facts.coverUrl);
  if (source.kind === "link") {
    put("year", facts.year);
    put("ids", facts.ids);
    put("details", facts.details);
    put("pagePath", facts.pagePath);
    if (facts.lookedUpAt !== undefined && facts.title !== undefined) {
      put("lookedUp", { at: facts.lookedUpAt, title: facts.title.trim() });
    }
  }
  const changed = Object.keys(next).some(
    (key) =>
      JSON.stringify(next[key]) !==
      JSON.stringify((source as unknown as Record<string, unknown>)[key]),
  );
  return changed ? (next as unknown as CardSource) : source;
}

/** The measured card: hours, size, title, kind, facts, parts and waveform from the resolution. */
export function applyResolution(
  card: Card,
  resolution: Resolution,
  rates: ReadingRates,
  now: Date,
): Card {
  const hours = Math.max(minCardHours, hoursForBasis(resolution.basis, rates));
  const type = isCardKind(resolution.type) ? resolution.type : card.type;
  const title = resolution.title?.trim() || card.title;
  let next: Card = {
    ...card,
    title,
    type,
    rect: centeredRect(card.rect, sizeForHours(hours, aspectForKind(type))),
    hours,
    source: mergeSourceFacts(card.source, resolution),
    estimate: { kind: "derived", basis: resolution.basis },
    updatedAt: now.toISOString(),
  };
  if (resolution.waveform) next.waveform = resolution.waveform;
  if (resolution.units && resolution.units.length > 0) {
    next.units = unitsFromResolution(card, resolution.units, rates);
    next = withProgress(next, card.progress);
  }
  return next;
}

export function markEstimateFailed(card: Card, reason: string, now: Date): Card {
  if (card.estimate.kind === "failed" && card.estimate.reason === reason) return card;
  return { ...card, estimate: { kind: "failed", reason }, updatedAt: now.toISOString() };
}

/** The card failed to be sized but keeps what was found: its title and facts. */
export function markUnsized(card: Card, facts: ResolutionFacts, reason: string, now: Date): Card {
  const failed = markEstimateFailed(card, reason, now);
  const title = facts.title?.trim() || failed.title;
  const source = mergeSourceFacts(failed.source, facts);
  if (title === failed.title && source === failed.source) return failed;
  return { ...failed, title, source, updatedAt: now.toISOString() };
}

const openLibraryWork = /^\/works\/(OL\d{1,12}W)/;

function bookWorkId(address: string): string | undefined {
  const url = parseAddress(address);
  if (!url || url.protocol !== "https:" || url.hostname !== "openlibrary.org") return undefined;
  return openLibraryWork.exec(url.pathname)?.[1];
}

/** The lookup to run for a measured link card that has no details yet, or nothing. */
export function detailsRequest(card: Card): DetailsRequest | undefined {
  const source = card.source;
  if (source.kind !== "link" || source.details !== undefined) return undefined;
  if (card.estimate.kind === "pending") return undefined;
  const ids = source.ids ?? {};
  if (card.type === "film" || card.type === "series") {
    const id =
      ids.imdb ??
      (ids.tmdb !== undefined ? `tmdb:${ids.tmdb}` : undefined) ??
      (ids.trakt !== undefined ? String(ids.trakt) : undefined);
    return id === undefined ? undefined : { id, kind: card.type };
  }
  if (card.type !== "book") return undefined;
  const work = bookWorkId(source.url);
  if (work) return { kind: "book", by: "work", value: work };
  const isbn = ids.isbn13 ?? ids.isbn10;
  if (isbn) return { kind: "book", by: "isbn", value: isbn };
  const firstAuthor = source.author === undefined ? undefined : splitAuthors(source.author)[0];
  if (firstAuthor) return { kind: "book", by: "q", value: `${card.title} ${firstAuthor}` };
  return undefined;
}
