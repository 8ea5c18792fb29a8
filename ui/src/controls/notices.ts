// Notices the user must read (a failure, a file set aside at start): boxes at the stage's
// bottom left, above the dock, that wrap their text, stay for as long as the text takes to
// read, wait while the pointer or the keyboard is on them, and can be dismissed. Unlike the
// one-line hint beside the dock, no width of the window hides them. A notice told before the
// page is on screen (at start, while a busy machine has not painted it yet) gets its whole
// reading time from when it can first be seen. A standing notice tells of a state that lasts
// (work not yet saved): it stays, its text kept up to date, until the state ends or the user
// dismisses it.
import { createCloseButton } from "../model/icons";

/** Time every notice gets before the reading of its text starts to count. */
const noticeBaseMs = 4000;
/** About twenty characters a second: a slow reading pace, for a text met unawares. */
const noticeMsPerCharacter = 50;
/** Even a short notice stays long enough to be found. */
export const minNoticeMs = 6000;
/** A very long notice (many folders named) still goes away on its own. */
export const maxNoticeMs = 30_000;
/** Older notices give way beyond this many, so that the stack never climbs over the canvas. */
export const maxNoticesShown = 3;
/** Once the pointer leaves a notice it had held, it stays at least this long more. */
const lingerMs = 3000;

/** How long a notice with this text stays. */
export function noticeReadingMs(text: string): number {
  const ms = noticeBaseMs + noticeMsPerCharacter * text.length;
  return Math.min(maxNoticeMs, Math.max(minNoticeMs, ms));
}

/** The timers a board uses; tests give their own. */
export interface NoticeClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

const pageClock: NoticeClock = {
  now: () => performance.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export interface NoticeBoardOptions {
  /** The timers the board uses; tests give their own. */
  clock?: NoticeClock;
  /**
   * Settles once the page first shows what it has, painted: until then no notice's reading
   * time runs. Without it the time runs from when a notice is shown.
   */
  seenFrom?: Promise<unknown>;
}

interface Shown {
  element: HTMLDivElement;
  words: HTMLParagraphElement;
  text: string;
  /** When the notice goes, on the board's clock; none while it is held. */
  endsAt: number;
  timer: unknown;
  /** The key of a standing notice, which has no reading time. */
  standing?: string;
}

export class NoticeBoard {
  readonly element = document.createElement("div");
  private readonly shown: Shown[] = [];
  /** The texts of standing notices the user dismissed, by key: not shown again unchanged. */
  private readonly dismissed = new Map<string, string>();
  private readonly clock: NoticeClock;
  private held = false;
  /** Whether reading times run: the page has been painted since it was ready. */
  private seen: boolean;

  constructor(parent: HTMLElement, { clock = pageClock, seenFrom }: NoticeBoardOptions = {}) {
    this.clock = clock;
    this.seen = seenFrom === undefined;
    // A page that never says it was painted must not keep its notices for good.
    const startReading = () => this.startReading();
    seenFrom?.then(startReading, startReading);
    this.element.className = "notices";
    parent.append(this.element);
    // While the user points at a notice or tabs to its key, none of them goes away.
    this.element.addEventListener("pointerenter", () => this.hold(true));
    this.element.addEventListener("pointerleave", () => this.hold(this.hasFocus()));
    this.element.addEventListener("focusin", () => this.hold(true));
    this.element.addEventListener("focusout", (event) => {
      const next = event.relatedTarget;
      if (!(next instanceof Node && this.element.contains(next))) this.hold(false);
    });
  }

  /** The texts shown, oldest first. */
  get texts(): string[] {
    return this.shown.map((notice) => notice.text);
  }

  /** Shows a notice; the same text shown again is not repeated but stays for longer. */
  show(text: string): void {
    const again = this.shown.find((notice) => notice.text === text && !notice.standing);
    if (again !== undefined) {
      this.remove(again);
    }
    const notice = this.add(text);
    this.runFor(notice, noticeReadingMs(text));
  }

  /**
   * Shows the standing notice of the key with this text, or changes the text of the one shown.
   * One the user dismissed comes back only with another text.
   */
  keep(key: string, text: string): void {
    const shown = this.shown.find((notice) => notice.standing === key);
    if (shown !== undefined) {
      shown.text = text;
      shown.words.textContent = text;
      return;
    }
    if (this.dismissed.get(key) === text) return;
    this.dismissed.delete(key);
    this.add(text, key);
  }

  /** Takes the standing notice of the key away: the state it told of has ended. */
  withdraw(key: string): void {
    this.dismissed.delete(key);
    const shown = this.shown.find((notice) => notice.standing === key);
    if (shown !== undefined) this.remove(shown);
  }

  private add(text: string, standing?: string): Shown {
    const passing = () => this.shown.filter((notice) => !notice.standing);
    while (this.shown.length >= maxNoticesShown && passing().length > 0) this.remove(passing()[0]);
    const element = document.createElement("div");
    element.className = standing === undefined ? "notice" : "notice is-standing";
    element.setAttribute("role", "alert");
    const words = document.createElement("p");
    words.className = "notice-text";
    words.textContent = text;
    const notice: Shown = { element, words, text, endsAt: 0, timer: undefined, standing };
    const close = createCloseButton("Dismiss", () => {
      if (notice.standing !== undefined) this.dismissed.set(notice.standing, notice.text);
      this.remove(notice);
    });
    close.classList.add("notice-close");
    element.append(words, close);
    this.element.append(element);
    this.shown.push(notice);
    return notice;
  }

  private runFor(notice: Shown, ms: number): void {
    notice.endsAt = this.clock.now() + ms;
    if (this.held || !this.seen || notice.standing !== undefined) return;
    this.clock.clearTimeout(notice.timer);
    notice.timer = this.clock.setTimeout(() => this.remove(notice), ms);
  }

  /** The page can be seen: every notice gets its whole reading time from now. */
  private startReading(): void {
    if (this.seen) return;
    this.seen = true;
    for (const notice of this.shown) {
      if (!notice.standing) this.runFor(notice, noticeReadingMs(notice.text));
    }
  }

  private hold(held: boolean): void {
    if (held === this.held) return;
    this.held = held;
    const now = this.clock.now();
    for (const notice of this.shown) {
      if (held) {
        this.clock.clearTimeout(notice.timer);
        notice.timer = undefined;
      } else if (!notice.standing) {
        this.runFor(notice, Math.max(lingerMs, notice.endsAt - now));
      }
    }
  }

  private hasFocus(): boolean {
    return this.element.contains(document.activeElement);
  }

  private remove(notice: Shown): void {
    const at = this.shown.indexOf(notice);
    if (at < 0) return;
    this.clock.clearTimeout(notice.timer);
    this.shown.splice(at, 1);
    notice.element.remove();
    if (this.shown.length === 0) this.hold(false);
  }
}
