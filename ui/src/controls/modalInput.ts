// The input rules of a modal overlay: while it is open, no key reaches the rest of the page,
// Escape dismisses it, and a press on the backdrop around its panel dismisses it too.

/** Binds the overlay's listeners for the page's life; `dismiss` decides whether it closes. */
export function bindModalInput(
  overlay: HTMLElement,
  isOpen: () => boolean,
  dismiss: () => void,
): void {
  // Capturing on the window, so that the page's own key handlers never see the key.
  const stopOutside = (event: KeyboardEvent) => {
    if (!isOpen()) return;
    if (event.type === "keydown" && event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      dismiss();
      return;
    }
    if (overlay.contains(event.target as Node)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  const stopInside = (event: Event) => event.stopPropagation();
  for (const type of ["keydown", "keyup", "keypress"] as const) {
    window.addEventListener(type, stopOutside, true);
    overlay.addEventListener(type, stopInside);
  }
  overlay.addEventListener("pointerdown", (event) => {
    if (event.target === overlay) dismiss();
  });
}
