// The user's material whose write failed (a full disk, a folder that went read-only): what it
// is, why it failed, and how to write it again. Every entry is tried again a few times a minute
// until its write lands or the user removes what it belongs to, and the user is told of them
// for as long as any is left. What the host refuses outright (a path through a link that leads
// out of the data folder) it would refuse for ever: that is dropped, and the user told what.
import type { CanvasMeta, Card, Group } from "../model/card";
import { cardFilePaths } from "../model/cardPaths";
import { productName } from "../model/identity";
import type { Ink } from "../model/ink";
import { untitled } from "../model/markdownText";
import { ellipsize } from "../model/text";
import { hostFailureWords, isPathRefusal } from "../shell";
import { isDraftPath } from "./layout";
import type { LoggedLine } from "./dataStore";
import { baseName } from "./paths";

/**
 * How often unsaved material is tried again: space freed is noticed within moments, while a
 * disk that stays full is asked only a few times a minute.
 */
export const unsavedRetryMs = 10_000;
/** Things named in the notice; the rest are counted, so that the notice stays a few lines. */
export const maxNamedUnsaved = 3;
/** Titles are cut to this many characters in the notice: a long address would crowd it. */
const maxNamedTitle = 48;

export const savedAgainText = `Everything ${productName} couldn't save before is saved now.`;

/** The material itself: what is written, so that anyone can write it (or keep it aside). */
export type UnsavedRecord =
  | { kind: "card"; card: Card }
  | { kind: "content"; card: Card; text: string }
  | { kind: "note"; path: string; text: string }
  | { kind: "group"; group: Group }
  | { kind: "ink"; ink: Ink }
  | { kind: "focus"; ids: string[] }
  | { kind: "progress"; lines: LoggedLine[] }
  | { kind: "canvas"; meta: CanvasMeta }
  /**
   * Material an earlier run kept aside, written to a file of its own (`path`, relative to the
   * canvas) beside the file it was for, which changed since; `of` names what it was.
   */
  | { kind: "aside"; path: string; text: string; of: string };

/**
 * Records, and what only its maker can write again: a file's copy (of a card, an attachment or a
 * pasted card), a captured page or text, the order of the Focus list.
 */
export type UnsavedKind =
  UnsavedRecord["kind"] | "file" | "attachment" | "copy" | "page" | "text" | "order";

export interface Unsaved {
  canvasId: string;
  /** The card it belongs to: once the card is removed, it is no longer waited for. */
  cardId?: string;
  /** The material, where it is a record the store can write. */
  record?: UnsavedRecord;
  /** What the user is told was not saved; made from the record unless given. */
  what?: string;
  /** Writes it again, where only the one who made it can (a file's copy, a captured page). */
  retry?: () => Promise<unknown>;
}

export interface UnsavedEntry extends Unsaved {
  readonly key: string;
  readonly what: string;
  /** Why the last write failed. */
  readonly reason: string;
  /** The order of the failures: the newest has the highest. */
  readonly order: number;
}

/** A write begun of one thing; it says once how it went. */
export interface UnsavedWrite {
  landed(): void;
  /**
   * The write failed: the material waits (the material given, else the material begun with),
   * unless `waits` is false (the thing is gone, or a newer write of it is on its way).
   */
  failed(error: unknown, material?: Unsaved, waits?: boolean): void;
}

/** Writes an entry's record again and reports how it went (`saved` or `failed`). */
export type UnsavedWriter = (entry: UnsavedEntry) => Promise<unknown>;

/** The timers of the retries; tests give their own. */
export interface RetryTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

const pageTimers: RetryTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

/** The key of one thing that is written: one file, or one log. */
export function unsavedKey(kind: UnsavedKind, canvasId: string, id = ""): string {
  return JSON.stringify([kind, canvasId, id]);
}

/** The key an entry of this record has. */
export function recordKey(canvasId: string, record: UnsavedRecord): string {
  switch (record.kind) {
    case "card":
      return unsavedKey("card", canvasId, record.card.id);
    case "content":
      return unsavedKey("content", canvasId, record.card.id);
    case "note":
      return unsavedKey("note", canvasId, record.path);
    case "group":
      return unsavedKey("group", canvasId, record.group.id);
    case "aside":
      return unsavedKey("aside", canvasId, record.path);
    default:
      return unsavedKey(record.kind, canvasId);
  }
}

export function failureReason(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The text as a sentence: a full stop after it, unless it ends as a sentence already. */
export function asSentence(text: string): string {
  const trimmed = text.trim();
  return trimmed === "" || /[.!?\u2026]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

/** A title as the notice names it: quoted, and cut when long. */
export function namedInNotice(title: string): string {
  return `\u201c${ellipsize(title.trim() || untitled, maxNamedTitle)}\u201d`;
}

const quoted = namedInNotice;

/** The canvas files the material that waits lists: its card's files, or the note it writes. */
export function waitingPaths(entry: UnsavedEntry): string[] {
  const record = entry.record;
  if (record?.kind === "card" || record?.kind === "content") return cardFilePaths(record.card);
  return record?.kind === "note" ? [record.path] : [];
}

/** How the notice names the record's material. */
export function recordWhat(record: UnsavedRecord): string {
  switch (record.kind) {
    case "card":
      return `the card ${quoted(record.card.title)}`;
    case "content":
      return `the text of ${quoted(record.card.title)}`;
    case "note":
      return isDraftPath(record.path)
        ? "a new note"
        : `the note ${quoted(baseName(record.path).replace(/\.md$/i, ""))}`;
    case "group":
      return `the group ${quoted(record.group.title)}`;
    case "ink":
      return "the labels and arrows";
    case "focus":
      return "your Focus list";
    case "progress":
      return "your progress";
    case "canvas":
      return `the canvas ${quoted(record.meta.title)}`;
    case "aside":
      return `the copy kept aside of ${record.of}`;
  }
}

/** What the entries are, the first few named (a card's text goes with its card), the rest counted. */
function namedList(entries: readonly UnsavedEntry[]): { list: string; count: number } {
  const cards = new Set(
    entries.flatMap((entry) =>
      entry.record?.kind === "card" ? [entry.canvasId + "/" + entry.cardId] : [],
    ),
  );
  const named = entries.filter(
    (entry) => entry.record?.kind !== "content" || !cards.has(entry.canvasId + "/" + entry.cardId),
  );
  const names = [...new Set(named.map((entry) => entry.what))];
  const shown = names.slice(0, maxNamedUnsaved);
  const more = names.length - shown.length;
  const list =
    more > 0
      ? `${shown.join(", ")} and ${more} more`
      : shown.length > 1
        ? `${shown.slice(0, -1).join(", ")} and ${shown[shown.length - 1]}`
        : (shown[0] ?? "");
  return { list, count: names.length };
}

function newestOf(entries: readonly UnsavedEntry[]): UnsavedEntry | undefined {
  return entries.reduce<UnsavedEntry | undefined>(
    (found, entry) => (found === undefined || entry.order > found.order ? entry : found),
    undefined,
  );
}

/** The notice while material waits: what it is and the newest reason, as the system gave it. */
export function unsavedNoticeText(entries: readonly UnsavedEntry[]): string {
  const { list } = namedList(entries);
  const reason = asSentence(newestOf(entries)?.reason ?? "");
  return `${productName} couldn't save ${list} and will try again. ${reason}`.trim();
}

/** The notice of material dropped because the host refused where it goes: what, and why. */
export function droppedNoticeText(entries: readonly UnsavedEntry[]): string {
  const { list, count } = namedList(entries);
  const reason = asSentence(hostFailureWords(newestOf(entries)?.reason ?? ""));
  const cannot =
    count > 1 ? "they can't be saved where they belong" : "it can't be saved where it belongs";
  return `${productName} dropped ${list}, as ${cannot}. ${reason}`.trim();
}

/**
 * How what waits changed: a write failed, one landed, the user removed what it was of, or newer
 * material took the place of what waited.
 */
export type UnsavedChange = "failed" | "saved" | "forgotten" | "updated" | "dropped";

export class UnsavedWrites {
  private readonly entries = new Map<string, UnsavedEntry>();
  private readonly listeners = new Set<(change: UnsavedChange) => void>();
  private readonly dropListeners = new Set<(dropped: UnsavedEntry[]) => void>();
  /** Dropped and not told yet: during a retry round, told together once it ends. */
  private droppedInRound: UnsavedEntry[] = [];
  private writer: UnsavedWriter | undefined;
  private timer: unknown;
  private round: Promise<void> | undefined;
  private failures = 0;
  /** While the data folder is set aside (moved, say), nothing is written into it. */
  private paused = false;
  /** The newest write begun, by key: only its outcome counts. */
  private readonly newest = new Map<string, number>();
  private writes = 0;

  constructor(
    private readonly retryMs = unsavedRetryMs,
    private readonly timers: RetryTimers = pageTimers,
  ) {}

  /** Who writes the records again: the autosave of an open canvas, or the store. */
  setWriter(writer: UnsavedWriter): void {
    this.writer = writer;
  }

  /**
   * A write failed: the entry is kept (its newest material and reason) until it is saved; one
   * the host refused outright is dropped instead, with a warning.
   */
  failed(key: string, unsaved: Unsaved, error: unknown): void {
    const what = unsaved.what ?? (unsaved.record ? recordWhat(unsaved.record) : "your changes");
    const entry: UnsavedEntry = {
      ...unsaved,
      key,
      what,
      reason: failureReason(error),
      order: ++this.failures,
    };
    if (isPathRefusal(error)) {
      this.drop(entry, error);
      return;
    }
    this.entries.set(key, entry);
    this.arm();
    this.tell("failed");
  }

  /** What the host refused where it goes is not tried again, nor kept aside. */
  private drop(entry: UnsavedEntry, error: unknown): void {
    console.warn(`${entry.what} was dropped: the host refused where it goes`, error);
    this.entries.delete(entry.key);
    this.tell("dropped");
    this.droppedInRound.push(entry);
    if (this.round === undefined) this.tellDropped();
  }

  /** Tells what was dropped; what is dropped before anyone listens (at the start) waits for one. */
  private tellDropped(): void {
    const dropped = this.droppedInRound;
    if (dropped.length === 0 || this.dropListeners.size === 0) return;
    this.droppedInRound = [];
    for (const listener of [...this.dropListeners]) listener(dropped);
  }

  /**
   * Begins a write of newer material of one thing. It takes the place of what waits of that
   * thing at once, so that a write tried again, or what is kept aside for the next start, is
   * this material from now on, never the older; and only the newest write begun says how it
   * went: its failure waits, its landing ends what waited.
   */
  begin(key: string, unsaved: Unsaved & { record: UnsavedRecord }): UnsavedWrite {
    const mine = ++this.writes;
    this.newest.set(key, mine);
    const waiting = this.entries.get(key);
    if (waiting !== undefined) {
      const what = unsaved.what ?? recordWhat(unsaved.record);
      this.entries.set(key, { ...waiting, ...unsaved, what });
      this.tell("updated");
    }
    const newest = () => {
      if (this.newest.get(key) !== mine) return false;
      this.newest.delete(key);
      return true;
    };
    return {
      landed: () => {
        if (newest()) this.saved(key);
      },
      failed: (error, material = unsaved, waits = true) => {
        if (newest() && waits) this.failed(key, material, error);
      },
    };
  }

  /**
   * Writes newer material of one thing that is written outside an autosave (a card of a canvas
   * not open, another canvas's Focus list), as `begin` says. Fails as the write did.
   */
  async write(
    key: string,
    unsaved: Unsaved & { record: UnsavedRecord },
    write: () => Promise<unknown>,
  ): Promise<void> {
    const begun = this.begin(key, unsaved);
    try {
      await write();
    } catch (error) {
      begun.failed(error);
      throw error;
    }
    begun.landed();
  }

  /** The write landed: nothing of it waits any more. */
  saved(key: string): void {
    if (this.entries.delete(key)) this.tell("saved");
  }

  /** What waited is no longer to be written (its file was removed). */
  forget(key: string): void {
    if (this.entries.delete(key)) this.tell("forgotten");
  }

  /** The card is gone (deleted, archived): what was waiting of it is no longer written. */
  forgetCard(canvasId: string, cardId: string): void {
    let changed = false;
    for (const [key, entry] of this.entries) {
      if (entry.canvasId === canvasId && entry.cardId === cardId)
        changed = this.entries.delete(key);
    }
    if (changed) this.tell("forgotten");
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  get(key: string): UnsavedEntry | undefined {
    return this.entries.get(key);
  }

  /** Every entry, in the order in which each first failed. */
  get all(): UnsavedEntry[] {
    return [...this.entries.values()];
  }

  of(canvasId: string): UnsavedEntry[] {
    return this.all.filter((entry) => entry.canvasId === canvasId);
  }

  /** The text of a card (by its id) or a note (by its path) that waits to be written. */
  waitingText(canvasId: string, kind: "content" | "note", id: string): string | undefined {
    const record = this.entries.get(unsavedKey(kind, canvasId, id))?.record;
    return record?.kind === "content" || record?.kind === "note" ? record.text : undefined;
  }

  get size(): number {
    return this.entries.size;
  }

  /** Calls the listener after every change of what waits; answers how to stop. */
  onChange(listener: (change: UnsavedChange) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Calls the listener with what was dropped (what was dropped in one retry round at once). */
  onDropped(listener: (dropped: UnsavedEntry[]) => void): () => void {
    this.dropListeners.add(listener);
    if (this.round === undefined) this.tellDropped();
    return () => this.dropListeners.delete(listener);
  }

  /** Stops writing again until `resume`; what waits stays. */
  pause(): void {
    this.paused = true;
    this.disarm();
  }

  resume(): void {
    this.paused = false;
    this.arm();
  }

  /**
   * Writes every entry (that `which` takes) once more, now; resolves once those writes have
   * settled. A round asked for while one runs is that round.
   */
  retry(which: (entry: UnsavedEntry) => boolean = () => true): Promise<void> {
    if (this.paused) return Promise.resolve();
    this.round ??= this.runRound(which).finally(() => {
      this.round = undefined;
      this.tellDropped();
      this.arm();
    });
    return this.round;
  }

  private async runRound(which: (entry: UnsavedEntry) => boolean): Promise<void> {
    this.disarm();
    const writes = this.all.filter(which).map((entry) => {
      const write = entry.retry ?? (this.writer && (() => this.writer!(entry)));
      return write === undefined ? undefined : Promise.resolve().then(write);
    });
    await Promise.allSettled(writes);
  }

  private arm(): void {
    const idle = this.timer === undefined && this.round === undefined && !this.paused;
    if (!idle || this.entries.size === 0) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = undefined;
      void this.retry();
    }, this.retryMs);
  }

  private disarm(): void {
    if (this.timer === undefined) return;
    this.timers.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private tell(change: UnsavedChange): void {
    for (const listener of [...this.listeners]) listener(change);
  }
}
