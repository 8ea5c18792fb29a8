// A view laid over the whole of its parent (the Progress view over the canvas) keeps the
// keyboard to itself: what it covers is made inert while it is open, so that Tab never walks
// through controls the user cannot see and Enter never presses one of them. What stands above
// the view (a sheet opened over it, the notices) stays as it is. On closing, the covered
// layers work again, and the focus goes back to the control that had it before the view opened.

/** Controls the focus may go back to: a text field or editor had its writing ended on opening. */
const returnableSelector = "button, a[href], summary, [tabindex]:not(input, textarea, select)";

/** The stacking level an element asks for; `auto` paints at the parent's own level. */
function stackLevel(element: Element): number {
  const level = Number.parseInt(getComputedStyle(element).zIndex, 10);
  return Number.isFinite(level) ? level : 0;
}

export class CoveredLayers {
  private readonly madeInert = new Set<HTMLElement>();
  private readonly arrivals = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) this.coverOne(node);
    }
  });
  private returnTo: HTMLElement | null = null;
  private covering = false;

  constructor(private readonly view: HTMLElement) {}

  /**
   * Makes inert every sibling of the view that it paints over, now and as they are added until
   * `uncover`, and takes the focus from what it covers, remembering the control that had it.
   */
  cover(): void {
    const parent = this.view.parentElement;
    if (this.covering || parent === null) return;
    this.covering = true;
    const focused = document.activeElement;
    this.returnTo =
      focused instanceof HTMLElement &&
      !this.view.contains(focused) &&
      focused.matches(returnableSelector) &&
      !focused.isContentEditable
        ? focused
        : null;
    for (const child of [...parent.children]) this.coverOne(child);
    this.arrivals.observe(parent, { childList: true });
    // The page would drop it later by itself; until then a writer left open under the view
    // would go on taking the keys typed in the view.
    if (focused instanceof HTMLElement && focused.closest("[inert]") !== null) focused.blur();
  }

  /**
   * Gives back what `cover` made inert. When the focus is in the view or nowhere, the control
   * that had it before goes on with it; else the focus leaves the view, which is closing.
   */
  uncover(): void {
    if (!this.covering) return;
    this.covering = false;
    this.arrivals.disconnect();
    for (const element of this.madeInert) element.inert = false;
    this.madeInert.clear();
    const focused = document.activeElement;
    const inView = focused instanceof HTMLElement && this.view.contains(focused);
    if (inView) focused.blur();
    const back = this.returnTo;
    this.returnTo = null;
    const lost = inView || focused === null || focused === document.body;
    if (lost && back !== null && back.isConnected) back.focus({ preventScroll: true });
  }

  private coverOne(node: Node): void {
    if (!(node instanceof HTMLElement) || node === this.view || node.inert) return;
    if (stackLevel(node) > stackLevel(this.view)) return;
    node.inert = true;
    this.madeInert.add(node);
  }
}
