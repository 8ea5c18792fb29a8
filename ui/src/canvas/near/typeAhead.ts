// Keys typed for a card's writer before it has opened. Making a card and opening its writer
// take a moment (the card's file is written, the editor's code may still be loading, more on a
// busy machine), and a person starts typing at once: meanwhile a hidden field holds the focus,
// so that those keys are text rather than the canvas's shortcuts, and the writer, once open,
// takes what the field caught.
//
// A click can also come before keys typed ahead of it: the web view hands the page one key at
// a time, each once the page has handled the one before, while pointer presses go their own
// way. So a click that ends the writing may reach the page while keys typed before it are still
// on their way. Those keys are told by their own time, earlier than the click's: they are the
// card's text, caught here before anything else hears them, and the writing ends once they
// have all come. By the time the page has the click, the host has every key typed before it
// queued; a call to the host answered with no key come meanwhile shows that queue empty, since
// the host sends the next key before it reads a later message of the page.

import { shellCan } from "../../shell/capabilities";
import { getCurrentWindow } from "../../shell/windows";

/** What was typed ahead of a writer. */
export interface TypedAhead {
  text: string;
  /** The caret, or the ends of the selection, in the text. */
  anchor: number;
  head: number;
  /** Escape was pressed: the writing ends once the writer has the text. */
  finished: boolean;
}

/** Outside the shell no host queues keys: a pause stands in for the call to the host. */
export const lateKeysPauseMs = 300;

/** One call to the host and its answer, which comes after every key the host had queued. */
function hostRoundTrip(): Promise<unknown> {
  if (!shellCan("window.is_focused")) {
    return new Promise((resume) => setTimeout(resume, lateKeysPauseMs));
  }
  return getCurrentWindow()
    .isVisible()
    .catch(() => undefined);
}

interface Held {
  /** The card whose writer takes the text; null while that card is still being made. */
  aim: string | null;
  finished: boolean;
  /** The time of the press that ended the writing: keys typed before it are still its own. */
  endedAt?: number;
}

/** A key typed before a press, as it changes the text it was typed into. */
interface CaughtKey {
  key: string;
  withModifier: boolean;
}

/** What a key typed before the press does to the text. */
function applyKey(text: string, { key, withModifier }: CaughtKey): string {
  if (withModifier) return text;
  if (key === "Backspace") return Array.from(text).slice(0, -1).join("");
  if (key === "Enter") return text + "\n";
  return Array.from(key).length === 1 ? text + key : text;
}

function isEditable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.isContentEditable;
}

export class TypeAhead {
  readonly field: HTMLTextAreaElement;
  private held: Held | undefined;
  /** When the keys now or last held began to be held. */
  private heldSince = Number.NEGATIVE_INFINITY;
  /** The card whose writer took the held keys, and when they began to be held. */
  private handedTo: { id: string; since: number } | undefined;
  /** Keys whose time is before this were typed before a press that came while writing. */
  private lateBefore = Number.NEGATIVE_INFINITY;
  /** Keys typed for that writer before the press, caught before the press ends it. */
  private caught: CaughtKey[] = [];
  /** Key events that have reached the page, to tell whether any came during a call. */
  private keysSeen = 0;
  /** The time of the latest pointer press, as the event tells it. */
  private lastPressAt = Number.NEGATIVE_INFINITY;
  /** Whether the keys typed before the press that ended the held keys' writing have come. */
  private keysIn = false;
  /** Set by tests: the call whose answer comes after every key the host had queued. */
  roundTrip: () => Promise<unknown> = hostRoundTrip;
  /** Set by the layer: ends the card's writing with the text typed for it. */
  onEnded: (id: string, text: string) => void = () => undefined;
  /** Set by the layer: whether the card's writer is open (or opening). */
  isWriting: (id: string) => boolean = () => false;

  constructor(parent: HTMLElement) {
    const field = document.createElement("textarea");
    field.className = "type-ahead";
    field.tabIndex = -1;
    field.spellcheck = false;
    field.autocomplete = "off";
    field.setAttribute("aria-label", "Card text");
    // Escape ends the writing, as it does in the writer: the keys after it are the canvas's.
    field.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || this.held === undefined) return;
      event.preventDefault();
      this.held.finished = true;
      field.blur();
    });
    parent.append(field);
    this.field = field;
    // Before every other listener: a key typed before the press must reach no shortcut.
    window.addEventListener("keydown", (event) => this.keyed(event), true);
    window.addEventListener("keyup", (event) => this.keyed(event), true);
    window.addEventListener("pointerdown", (event) => this.pressed(event), true);
  }

  /** The card the held text is for: null while it is being made, undefined when none is held. */
  get aim(): string | null | undefined {
    return this.held?.aim;
  }

  /** Whether a press has ended the writing of the held keys, which wait for their card. */
  get ended(): boolean {
    return this.held?.endedAt !== undefined;
  }

  /** Whether keys are held for this card, or for a card still being made. */
  holdsFor(id: string): boolean {
    return this.held !== undefined && (this.held.aim === id || this.held.aim === null);
  }

  /** Holds the keys typed from now on for the writer that opens next. */
  hold(): void {
    this.settleNow();
    this.held = { aim: null, finished: false };
    this.heldSince = performance.now();
    this.handedTo = undefined;
    this.caught = [];
    this.field.value = "";
    this.field.focus({ preventScroll: true });
  }

  /** The card whose writer is asked for: the text held is its own. */
  aimAt(id: string): void {
    if (this.held !== undefined && this.held.aim === null) this.held.aim = id;
    this.settleIfDone();
  }

  /** The text held for the card's writer, which ends the hold; nothing when none is held for it. */
  take(id: string): TypedAhead | undefined {
    const held = this.held;
    if (held === undefined || held.aim !== id || held.endedAt !== undefined) return undefined;
    const { value, selectionStart, selectionEnd, selectionDirection } = this.field;
    const backward = selectionDirection === "backward";
    const typed = {
      text: value,
      anchor: backward ? selectionEnd : selectionStart,
      head: backward ? selectionStart : selectionEnd,
      finished: held.finished,
    };
    this.drop();
    this.handedTo = { id, since: this.heldSince };
    this.caught = [];
    return typed;
  }

  /**
   * Ends the hold at once, whatever it waits for, and answers the text held and the card it is
   * for (null while that card is being made): for the end of the application, when every key
   * typed before it has come.
   */
  release(): { aim: string | null; text: string } | undefined {
    const held = this.held;
    if (held === undefined) return undefined;
    const text = this.field.value;
    this.drop();
    return { aim: held.aim, text };
  }

  /**
   * The text of the card's open writer with the keys caught for it since a press (typed
   * before that press, come after it): what the writing holds now.
   */
  withCaught(id: string, text: string): string {
    if (this.handedTo?.id !== id) return text;
    const caught = this.caught;
    this.caught = [];
    return caught.reduce(applyKey, text);
  }

  /** Ends the hold and forgets what was typed: no writer is coming for it. */
  drop(): void {
    this.held = undefined;
    this.keysIn = false;
    if (document.activeElement === this.field) this.field.blur();
    this.field.value = "";
  }

  /**
   * Ends the held keys' writing at the latest press, when one came while they were held:
   * their card keeps them, with those still on their way, and its writer does not open.
   * Answers whether their writing has ended.
   */
  endAtPress(): boolean {
    const held = this.held;
    if (held === undefined || held.endedAt !== undefined) return held !== undefined;
    if (this.lastPressAt < this.heldSince) return false;
    this.end(this.lastPressAt);
    return true;
  }

  /**
   * Whether keys typed for this card's open writer may still be on their way after the press
   * that ends it: the writer took held keys, and a press came since they began to be held.
   */
  keysMayFollow(id: string): boolean {
    const handed = this.handedTo;
    return handed !== undefined && handed.id === id && this.lastPressAt >= handed.since;
  }

  /**
   * Takes over the text of the card's writer, which the latest press ended, with the keys
   * caught since, until the keys typed before the press have all come.
   */
  resume(id: string, text: string): void {
    const caught = this.caught;
    this.settleNow();
    this.held = { aim: id, finished: false };
    this.handedTo = undefined;
    this.caught = [];
    this.field.value = caught.reduce(applyKey, text);
    this.end(this.lastPressAt);
  }

  private end(at: number): void {
    const held = this.held as Held;
    held.endedAt = at;
    this.lateBefore = Math.max(this.lateBefore, at);
    if (document.activeElement === this.field) this.field.blur();
    void this.waitForKeys(held);
  }

  /** Calls the host until a call is answered with no key come meanwhile, then ends the writing. */
  private async waitForKeys(held: Held): Promise<void> {
    for (;;) {
      const seen = this.keysSeen;
      // From a task of its own: the host must have the page's answer to the last key first.
      await new Promise((resume) => setTimeout(resume, 0));
      await this.roundTrip();
      if (this.held !== held || this.keysIn) return;
      if (this.keysSeen === seen) break;
    }
    this.keysIn = true;
    this.settleIfDone();
  }

  /** Whether the writer that took the held keys is still open. */
  private writerOpen(): boolean {
    return this.handedTo !== undefined && this.isWriting(this.handedTo.id);
  }

  private pressed(event: Event): void {
    if (!this.field.isConnected) return; // its stage is gone
    this.lastPressAt = event.timeStamp;
    const writing = (this.held !== undefined && !this.ended) || this.writerOpen();
    // Keys typed before this press are the writing's, whatever the press turns out to do.
    if (writing) this.lateBefore = Math.max(this.lateBefore, event.timeStamp);
    // A card still being made has no selection to lose: the press itself ends its writing.
    if (this.held?.aim === null) this.endAtPress();
  }

  private keyed(event: KeyboardEvent): void {
    if (!this.field.isConnected) return;
    this.keysSeen++;
    if (event.timeStamp >= this.lateBefore) {
      // The keys have caught up with the press: none typed before it is still coming.
      if (this.ended) {
        this.keysIn = true;
        this.settleIfDone();
      }
      return;
    }
    // Typed before the press: an open writer that kept the focus takes it as typed.
    if (this.held === undefined && isEditable(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type !== "keydown") return;
    const key = { key: event.key, withModifier: event.ctrlKey || event.metaKey || event.altKey };
    if (this.held === undefined) {
      if (this.writerOpen()) this.caught.push(key);
      return;
    }
    if (key.key === "Escape") this.held.finished = true;
    else this.field.value = applyKey(this.field.value, key);
  }

  /** Ends the writing with its text once its keys have come and its card is known. */
  private settleIfDone(): void {
    const held = this.held;
    if (held?.endedAt === undefined || !this.keysIn || held.aim === null) return;
    const text = this.field.value;
    this.drop();
    this.onEnded(held.aim, text);
  }

  /**
   * New writing begins: writing that ended still waiting for its keys ends as it stands, and
   * keys held for a card that has not come yet have nowhere to go.
   */
  private settleNow(): void {
    if (!this.ended) return;
    this.keysIn = true;
    this.settleIfDone();
    if (this.ended) this.drop();
  }
}
