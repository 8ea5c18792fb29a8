// Keeps a hint line from running under its dock (the canvas's, the Progress view's): a hint
// whose right edge, plus the stage's inset, reaches the dock's left edge is marked crowded and
// hidden by the stylesheet.
import { layoutTokens } from "../theme";

export interface EdgeBox {
  left: number;
  right: number;
  width: number;
}

/** A dock without width (a hidden one) never crowds the hint. */
export function hintCrowded(hint: EdgeBox, dock: EdgeBox, insetPx: number): boolean {
  if (dock.width <= 0) return false;
  return hint.right + insetPx > dock.left;
}

/** Re-checks whenever the hint, the dock or the stage changes size or the stage's classes change. */
export function watchHintCrowding(
  stage: HTMLElement,
  hint: HTMLElement,
  dock: HTMLElement,
  insetPx: () => number = () => layoutTokens.inset,
): () => void {
  const check = () => {
    const crowded = hintCrowded(
      hint.getBoundingClientRect(),
      dock.getBoundingClientRect(),
      insetPx(),
    );
    hint.classList.toggle("is-crowded", crowded);
  };
  const sizes = typeof ResizeObserver === "function" ? new ResizeObserver(check) : undefined;
  for (const element of [stage, hint, dock]) sizes?.observe(element);
  const classes = new MutationObserver(check);
  classes.observe(stage, { attributes: true, attributeFilter: ["class"] });
  // A size observer gives its first sizes after the first layout and before that frame is
  // painted; measuring now instead would force a layout of the page while it is being built.
  if (sizes === undefined) check();
  return () => {
    sizes?.disconnect();
    classes.disconnect();
  };
}
