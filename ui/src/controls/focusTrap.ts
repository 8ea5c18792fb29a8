// Keeps the keyboard focus inside an open modal dialog: Tab from its last control goes to its
// first and Shift+Tab the other way, and the focus goes back to where it was once it closes.

/** What can take the focus with Tab, before the checks that need the element's state. */
const tabbableSelector = [
  "a[href]",
  "button",
  "input",
  "select",
  "textarea",
  "summary",
  "[tabindex]",
  '[contenteditable]:not([contenteditable="false"])',
].join(", ");

function canTakeTab(element: HTMLElement): boolean {
  // An editable block takes Tab without the attribute, though its index reads -1 then.
  if (element.hasAttribute("tabindex") && element.tabIndex < 0) return false;
  if ((element as HTMLButtonElement).disabled === true) return false;
  if (element instanceof HTMLInputElement && element.type === "hidden") return false;
  if (element.closest("[inert]") !== null) return false;
  // Hidden elements and those in closed parts have no boxes.
  if (element.getClientRects().length === 0) return false;
  return getComputedStyle(element).visibility !== "hidden";
}

/** The elements inside `container` that Tab stops at, in the page's order. */
export function tabbablesIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(tabbableSelector)].filter(canTakeTab);
}

/**
 * Where Tab (or Shift+Tab, `back`) goes from `from` among `stops`: the next one after it in the
 * page's order, round to the first after the last (the one before it, round to the last).
 * From outside them, the first one after it in the page's order, or the first of all.
 */
export function nextTabStop(
  stops: readonly HTMLElement[],
  from: Element | null,
  back: boolean,
): HTMLElement | undefined {
  const relation = back ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
  const beyond = (stop: HTMLElement) =>
    from !== null && (from.compareDocumentPosition(stop) & relation) !== 0;
  const ordered = back ? [...stops].reverse() : stops;
  return ordered.find(beyond) ?? ordered[0];
}

/**
 * Runs `redraw`, which replaces what `container` holds, and gives the keyboard focus, when one
 * of the container's controls had it, to the control in the same place among the new ones: a
 * change made from the keyboard must not drop the focus out of the view.
 */
export function keepFocusPlace(container: HTMLElement, redraw: () => void): void {
  const focused = document.activeElement;
  const place =
    focused instanceof HTMLElement && container.contains(focused)
      ? tabbablesIn(container).indexOf(focused)
      : -1;
  redraw();
  if (place < 0 || container.contains(document.activeElement)) return;
  const stops = tabbablesIn(container);
  stops[Math.min(place, stops.length - 1)]?.focus({ preventScroll: true });
}

/** Marks a container that takes the focus itself, so that the style sheet draws no ring on it. */
const holdsFocusAttribute = "data-holds-focus";

/** Tab or Shift+Tab: WebKitGTK names the key of Shift+Tab "Unidentified", but not its code. */
function isTab(event: KeyboardEvent): boolean {
  const tab = event.key === "Tab" || event.code === "Tab";
  return tab && !event.ctrlKey && !event.metaKey && !event.altKey;
}

/**
 * The focus Tab gives: one the keyboard moved, which shows its ring. (The option is newer than
 * the DOM types this build knows.)
 */
const tabFocus = { focusVisible: true } as FocusOptions;

/** The traps now open, the latest last: only the latest, the dialog on top, moves the focus. */
const openTraps: FocusTrap[] = [];

/**
 * One modal dialog's hold on the keyboard focus, from `open` to `close`. Tab is heard twice:
 * inside the dialog as it bubbles, so that an editor in it that takes Tab itself (by
 * suppressing its default) keeps it; and aimed outside, capturing on the window, ahead of the
 * dialogs' own listeners that keep such keys from the page.
 */
export class FocusTrap {
  private returnTo: HTMLElement | null = null;
  private readonly inside = (event: KeyboardEvent) => {
    if (isTab(event) && !event.defaultPrevented && this.onTop()) this.moveFocus(event);
  };
  private readonly outside = (event: KeyboardEvent) => {
    if (isTab(event) && !this.container.contains(event.target as Node) && this.onTop()) {
      this.moveFocus(event);
    }
  };

  constructor(private readonly container: HTMLElement) {}

  /**
   * Keeps Tab inside from now on and remembers what had the focus. `first`, when given, takes
   * the focus; else, unless the focus is inside already, the container itself takes it: no key
   * meant for the dialog should go to a control left focused behind it.
   */
  open(first?: HTMLElement | null): void {
    const focused = document.activeElement;
    const focusInside = focused !== null && this.container.contains(focused);
    if (!openTraps.includes(this)) {
      openTraps.push(this);
      this.returnTo =
        focused instanceof HTMLElement && focused !== document.body && !focusInside
          ? focused
          : null;
      window.addEventListener("keydown", this.outside, true);
      this.container.addEventListener("keydown", this.inside);
    }
    if (first) {
      first.focus({ preventScroll: true });
      return;
    }
    if (focusInside) return;
    if (!this.container.hasAttribute("tabindex")) {
      this.container.tabIndex = -1;
      this.container.setAttribute(holdsFocusAttribute, "");
    }
    this.container.focus({ preventScroll: true });
  }

  /**
   * Lets Tab go again and gives the focus back to what had it before the dialog opened, when
   * the focus is still in the dialog (or nowhere) and that element is still on the page.
   */
  close(): void {
    const at = openTraps.indexOf(this);
    if (at < 0) return;
    openTraps.splice(at, 1);
    window.removeEventListener("keydown", this.outside, true);
    this.container.removeEventListener("keydown", this.inside);
    const back = this.returnTo;
    this.returnTo = null;
    const focused = document.activeElement;
    const lost = focused === null || focused === document.body || this.container.contains(focused);
    if (focused instanceof HTMLElement && this.container.contains(focused)) focused.blur();
    if (back !== null && back.isConnected && lost) back.focus({ preventScroll: true });
  }

  private onTop(): boolean {
    return openTraps.at(-1) === this;
  }

  private moveFocus(event: KeyboardEvent): void {
    event.preventDefault();
    const stops = tabbablesIn(this.container);
    // Said outright: WebKit shows the ring of a focus moved by a script only when the focus
    // before it showed one, and a dialog opened by a click had none.
    nextTabStop(stops, document.activeElement, event.shiftKey)?.focus(tabFocus);
  }
}
