// The "How to enter units" popover next to the units editor: the typed-units language
// explained by example.

/** Room kept between the popover and the window's edges, in pixels. */
const windowMargin = 8;
/** Distance between the popover and its anchor, in pixels. */
const anchorGap = 6;

export const unitsHelpTitle = "How to enter units";

export const unitsHelpExamples: readonly (readonly [string, string])[] = Object.freeze([
  ["Intro to closures", "One unit named “Intro to closures”"],
  ["20", "20 units, numbered 1 to 20"],
  ["5-12", "Units 5 through 12. 5 to 12 and 5..12 also work."],
  ["Chapter 1-20", "20 units named “Chapter 1” through “Chapter 20”"],
  ["Lecture 1-12 45 min", "12 lectures, 45 minutes each"],
  [
    "Setting up 12:30",
    "One unit named “Setting up” with its own duration. 45 min and 1.5h also work.",
  ],
  ["Season 1:", "A section named “Season 1” for the units listed below it"],
]);

export const unitsHelpFootnote =
  "Units without a duration share the card's remaining time. If every unit has a duration, they add up to the card's total time.";

function buildElement(): HTMLDivElement {
  const element = document.createElement("div");
  element.className = "units-help";
  element.setAttribute("role", "dialog");
  element.setAttribute("aria-label", unitsHelpTitle);
  element.hidden = true;
  element.style.position = "fixed";
  const title = document.createElement("div");
  title.className = "units-help-title";
  title.textContent = unitsHelpTitle;
  const forms = document.createElement("dl");
  forms.className = "units-help-forms";
  for (const [example, explanation] of unitsHelpExamples) {
    const term = document.createElement("dt");
    const code = document.createElement("code");
    code.textContent = example;
    term.append(code);
    const description = document.createElement("dd");
    description.textContent = explanation;
    forms.append(term, description);
  }
  const foot = document.createElement("div");
  foot.className = "units-help-foot";
  foot.textContent = unitsHelpFootnote;
  element.append(title, forms, foot);
  return element;
}

export class UnitsHelp {
  readonly element: HTMLDivElement;

  constructor(private readonly anchor: HTMLElement) {
    this.element = buildElement();
  }

  get isOpen(): boolean {
    return !this.element.hidden && this.element.isConnected;
  }

  open(): void {
    if (this.isOpen) return;
    document.body.append(this.element);
    this.element.hidden = false;
    this.follow();
    window.addEventListener("pointerdown", this.onPress, true);
    window.addEventListener("keydown", this.onKey, true);
  }

  close(): void {
    window.removeEventListener("pointerdown", this.onPress, true);
    window.removeEventListener("keydown", this.onKey, true);
    this.element.hidden = true;
    this.element.remove();
  }

  toggle(): void {
    if (this.isOpen) this.close();
    else this.open();
  }

  /** Places the popover under the anchor, right edges aligned, or above it when it does not fit. */
  follow(): void {
    const anchor = this.anchor.getBoundingClientRect();
    const own = this.element.getBoundingClientRect();
    const rightmost = window.innerWidth - windowMargin - own.width;
    const left = Math.max(windowMargin, Math.min(anchor.right - own.width, rightmost));
    const below = anchor.bottom + anchorGap;
    const fitsBelow = below + own.height + windowMargin <= window.innerHeight;
    const top = fitsBelow ? below : Math.max(windowMargin, anchor.top - anchorGap - own.height);
    this.element.style.left = `${left}px`;
    this.element.style.top = `${top}px`;
  }

  private readonly onPress = (event: Event): void => {
    const target = event.target as Node | null;
    if (target && (this.element.contains(target) || this.anchor.contains(target))) return;
    this.close();
  };

  private readonly onKey = (event: KeyboardEvent): void => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    this.close();
  };
}
