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
//
// The other way round, keys typed after a release may reach the page before the release does:
// those typed at once after a card is drawn, or after a double-click, would be the canvas's
// shortcuts (N a second card, A the arrow tool) before the card (or the label) that should take
// them exists.
// So from a press that may open a writer at its end, the keys that come are held back: the
// writer that opens takes them, and when none opens they go on, in order, to where they were
// going, once no press or release typed before them is still on its way (the host's queue of
// pointer events is known to be empty as its queue of keys is).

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

/** A key held back until it is known whether a writer opens for it, as it came. */
interface DoubtedKey {
  type: string;
  init: KeyboardEventInit;
  /** When it was typed, on the page's clock. */
  at: number;
}

function doubtedKey(event: KeyboardEvent): DoubtedKey {
  const { key, code, location, repeat, shiftKey, ctrlKey, altKey, metaKey } = event;
  const init = { key, code, location, repeat, shiftKey, ctrlKey, altKey, metaKey };
  return { type: event.type, init, at: event.timeStamp };
}

/** A field that takes typed text, or null. */
function textField(target: Element | null): HTMLInputElement | HTMLTextAreaElement | null {
  if (target instanceof HTMLTextAreaElement) return target;
  // Only the inputs that hold text have a caret.
  if (target instanceof HTMLInputElement && target.selectionStart !== null) return target;
  return null;
}

/**
 * What a character let go into a text field does there: the typing its own default would have
 * done, which a key sent again by the page does not do.
 */
function typeInto(target: Element | null, key: string): void {
  if (Array.from(key).length !== 1) return;
  const field = textField(target);
  if (field !== null) {
    const start = field.selectionStart ?? field.value.length;
    field.setRangeText(key, start, field.selectionEnd ?? start, "end");
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: key }));
  } else if (target instanceof HTMLElement && target.isContentEditable) {
    document.execCommand("insertText", false, key);
  }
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
  /**
   * Keys held back since a press that may open a writer at its end, until it is known whether
   * one opens; undefined while none is in doubt.
   */
  private doubted: DoubtedKey[] | undefined;
  /** Pointer events that have reached the page, the latest's time, and whether a button is down. */
  private pointerEvents = 0;
  private lastPointerAt = Number.NEGATIVE_INFINITY;
  private pointerDown = false;
  /** Set by tests: the call whose answer comes after every key the host had queued. */
  roundTrip: () => Promise<unknown> = hostRoundTrip;
  /**
   * Whether keys may reach the page ahead of pointer events typed before them: only in the
   * shell, whose web view hands the page its keys and its pointer events by separate ways.
   * Set by tests.
   */
  keysMayOvertakePointer = shellCan("window.is_focused");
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
    window.addEventListener("pointermove", (event) => this.pointerCame(event), true);
    window.addEventListener("pointerup", (event) => this.released(event), true);
    window.addEventListener("pointercancel", (event) => this.released(event), true);
    // A release the window will not hear (its pointer taken elsewhere) holds no key back.
    window.addEventListener("blur", () => {
      this.pointerDown = false;
      this.letGo();
    });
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
    // Keys held back since the press that made this card are its first.
    this.letGo();
  }

  /**
   * A press that may open a writer once it ends (a drawn card, a double-click's card, a label):
   * the keys that come from now are held back until the writer opens and takes them, or until
   * it is known that none opens.
   */
  holdBack(): void {
    if (!this.keysMayOvertakePointer || (this.held !== undefined && !this.ended)) return;
    this.doubted ??= [];
  }

  /**
   * The keys held back go on now, in order, to where the focus is: into the writer that has
   * just taken it, or, when none opened, where they were going. Keys that come later are no
   * longer held back.
   */
  letGo(): void {
    const doubted = this.doubted;
    this.doubted = undefined;
    for (const key of doubted ?? []) this.replay(key);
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
    this.pointerCame(event);
    this.pointerDown = true;
    this.lastPressAt = event.timeStamp;
    const writing = (this.held !== undefined && !this.ended) || this.writerOpen();
    // Keys typed before this press are the writing's, whatever the press turns out to do.
    if (writing) this.lateBefore = Math.max(this.lateBefore, event.timeStamp);
    // A card still being made has no selection to lose: the press itself ends its writing.
    if (this.held?.aim === null) this.endAtPress();
  }

  private pointerCame(event: Event): void {
    this.pointerEvents++;
    this.lastPointerAt = event.timeStamp;
    // A move with no button down comes after a release the page did not hear (the system took
    // the pointer for a window drag): it ends that press too.
    const buttons = (event as PointerEvent).buttons;
    if (event.type === "pointermove" && buttons === 0 && this.pointerDown) this.released(event);
  }

  private released(event: Event): void {
    if (!this.field.isConnected) return;
    if (event.type !== "pointermove") this.pointerCame(event);
    this.pointerDown = false;
    if (this.doubted !== undefined) void this.waitForPointer(this.doubted);
  }

  /**
   * Calls the host until every pointer event typed before the keys held back has come (a call
   * answered with none come meanwhile, or one typed after them has), then lets them go: a
   * writer the release or a double-click opened has taken them by then.
   */
  private async waitForPointer(doubted: DoubtedKey[]): Promise<void> {
    for (;;) {
      const seen = this.pointerEvents;
      // From a task of its own: the host must have the page's answer to the release first.
      await new Promise((resume) => setTimeout(resume, 0));
      await this.roundTrip();
      // A writer took them, or a later press holds them until its own release.
      if (this.doubted !== doubted || this.pointerDown) return;
      const lastKeyAt = doubted.at(-1)?.at ?? Number.NEGATIVE_INFINITY;
      if (this.pointerEvents === seen || this.lastPointerAt >= lastKeyAt) break;
    }
    this.letGo();
  }

  /** Keeps a key from everything until it is known whether a writer opens for it. */
  private keepBack(event: KeyboardEvent, doubted: DoubtedKey[]): void {
    // A command (Ctrl+V, Ctrl+Z), Tab and a key an input method composes are no text for a
    // card, and their own default (a paste, the focus moved on) cannot be done again later:
    // the keys held back go on first, then they do.
    const command = event.ctrlKey || event.metaKey || event.altKey || event.key === "Tab";
    if (command || event.isComposing) return this.letGo();
    event.preventDefault();
    event.stopImmediatePropagation();
    doubted.push(doubtedKey(event));
  }

  /** A key held back goes on: into the keys held for a card that one before it started, or on. */
  private replay(key: DoubtedKey): void {
    const held = this.held;
    if (held !== undefined && held.endedAt === undefined) {
      if (key.type === "keydown") this.typeHeld(held, key.init.key ?? "");
      return;
    }
    const target = document.activeElement ?? document.body;
    const event = new KeyboardEvent(key.type, {
      ...key.init,
      bubbles: true,
      cancelable: true,
      composed: true,
    });
    if (target.dispatchEvent(event) && key.type === "keydown") typeInto(target, key.init.key ?? "");
  }

  /** A key into the held text, as the field would take it typed. */
  private typeHeld(held: Held, key: string): void {
    if (key !== "Escape") {
      this.field.value = applyKey(this.field.value, { key, withModifier: false });
      return;
    }
    held.finished = true;
    this.field.blur();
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
      const doubted = this.doubted;
      if (doubted !== undefined && (this.held === undefined || this.ended)) {
        this.keepBack(event, doubted);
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
