// Where the main page is (its canvas, its view, the card open in the reader), kept in the
// window's session storage, which outlives the page's web process: a page that the desktop app
// loads again after its process ended (a crash, out of memory, a kill) comes back there and
// says so. The data folder has the canvas and its view too, but the view only once it has been
// still for a while; the reader is nowhere else.
import { focusPadLabel, productName, type PageEndReason } from "../model/identity";
import type { Camera } from "../storage/dataStore";

export const pagePlaceKey = "pellory:place";

/** A moving view is written at most this often, so that keeping the place costs a pan nothing. */
export const placeWriteMs = 250;

/** The card open in the reader; `notes` when it shows the card's notes and attachments. */
export interface ReaderPlace {
  cardId: string;
  notes: boolean;
  /** Opened by the page itself as it came back, not by the user since. */
  reopened?: boolean;
}

export interface PagePlace {
  canvasId: string;
  camera?: Camera;
  reader?: ReaderPlace;
}

/** The storage the place is kept in: the window's session storage in a page. */
export type PlaceStorage = Pick<Storage, "getItem" | "setItem">;

const isFiniteNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);

function cameraOf(value: unknown): Camera | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { x, y, zoom } = value as Record<string, unknown>;
  if (!isFiniteNumber(x) || !isFiniteNumber(y) || !isFiniteNumber(zoom) || zoom <= 0) {
    return undefined;
  }
  return { x, y, zoom };
}

function readerOf(value: unknown): ReaderPlace | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { cardId, notes, reopened } = value as Record<string, unknown>;
  if (typeof cardId !== "string" || cardId === "") return undefined;
  return reopened === true
    ? { cardId, notes: notes === true, reopened }
    : { cardId, notes: notes === true };
}

/** The kept place, or nothing when there is none or it is not one. */
export function readPagePlace(storage: PlaceStorage | undefined): PagePlace | undefined {
  let value: unknown;
  try {
    value = JSON.parse(storage?.getItem(pagePlaceKey) ?? "null");
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null) return undefined;
  const fields = value as Record<string, unknown>;
  if (typeof fields.canvasId !== "string" || fields.canvasId === "") return undefined;
  const place: PagePlace = { canvasId: fields.canvasId };
  const camera = cameraOf(fields.camera);
  if (camera !== undefined) place.camera = camera;
  const reader = readerOf(fields.reader);
  if (reader !== undefined) place.reader = reader;
  return place;
}

/** The window's session storage, where there is one. */
export function pageStorage(): PlaceStorage | undefined {
  try {
    return typeof sessionStorage === "undefined" ? undefined : sessionStorage;
  } catch {
    return undefined; // a page without storage keeps no place
  }
}

/**
 * The card to open in the reader again: none when the page ended with the reader it had opened
 * itself as it came back, for its document may be what ends it.
 */
export function readerToReopen(place: PagePlace): ReaderPlace | undefined {
  return place.reader?.reopened === true ? undefined : place.reader;
}

/** What the main page says once it is back after its last one ended. */
export function revivalNotice(reason: PageEndReason): string {
  const why =
    reason === "memory"
      ? "ran out of memory"
      : reason === "crashed"
        ? "stopped unexpectedly"
        : "was ended";
  return `${productName}'s window ${why}, so it was loaded again where it was. A change made in the moment before may not have been saved.`;
}

/** What the main page says when a popped-out card's window or the Focus pad came back. */
export function windowRevivalNotice(label: string): string {
  const what = label === focusPadLabel ? "The Focus pad" : "A popped-out card's window";
  return `${what} stopped unexpectedly, so it was loaded again.`;
}

/** What the keeper reads of the page when it writes the place. */
export interface PlaceSources {
  canvasId(): string;
  camera(): Camera;
  reader(): ReaderPlace | undefined;
}

/** Writes the place a little after each change, at most once per `placeWriteMs`. */
export class PlaceKeeper {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly storage: PlaceStorage,
    private readonly sources: PlaceSources,
  ) {}

  changed(): void {
    this.timer ??= setTimeout(() => {
      this.timer = undefined;
      this.write();
    }, placeWriteMs);
  }

  write(): void {
    const place: PagePlace = { canvasId: this.sources.canvasId(), camera: this.sources.camera() };
    const reader = this.sources.reader();
    if (reader !== undefined) place.reader = reader;
    try {
      this.storage.setItem(pagePlaceKey, JSON.stringify(place));
    } catch (error) {
      console.warn("The page's place could not be kept:", error);
    }
  }
}
