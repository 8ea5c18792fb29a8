// Keys typed for a card's writer before it has opened. Making a card and opening its writer
// take a moment (the card's file is written, the editor's code may still be loading, more on a
// busy machine), and a person starts typing at once: meanwhile a hidden field holds the focus,
// so that those keys are text rather than the canvas's shortcuts, and the writer, once open,
// takes what the field caught.

/** What was typed ahead of a writer. */
export interface TypedAhead {
  text: string;
  /** The caret, or the ends of the selection, in the text. */
  anchor: number;
  head: number;
  /** Escape was pressed: the writing ends once the writer has the text. */
  finished: boolean;
}

interface Held {
  /** The card whose writer takes the text; null while that card is still being made. */
  aim: string | null;
  finished: boolean;
}

export class TypeAhead {
  readonly field: HTMLTextAreaElement;
  private held: Held | undefined;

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
  }

  /** The card the held text is for: null while it is being made, undefined when none is held. */
  get aim(): string | null | undefined {
    return this.held?.aim;
  }

  /** Holds the keys typed from now on for the writer that opens next. */
  hold(): void {
    this.held = { aim: null, finished: false };
    this.field.value = "";
    this.field.focus({ preventScroll: true });
  }

  /** The card whose writer is asked for: the text held is its own. */
  aimAt(id: string): void {
    if (this.held !== undefined && this.held.aim === null) this.held.aim = id;
  }

  /** The text held for the card's writer, which ends the hold; nothing when none is held for it. */
  take(id: string): TypedAhead | undefined {
    const held = this.held;
    if (held === undefined || held.aim !== id) return undefined;
    const { value, selectionStart, selectionEnd, selectionDirection } = this.field;
    const backward = selectionDirection === "backward";
    const typed = {
      text: value,
      anchor: backward ? selectionEnd : selectionStart,
      head: backward ? selectionStart : selectionEnd,
      finished: held.finished,
    };
    this.drop();
    return typed;
  }

  /** Ends the hold and forgets what was typed: no writer is coming for it. */
  drop(): void {
    this.held = undefined;
    if (document.activeElement === this.field) this.field.blur();
    this.field.value = "";
  }
}
