// The one element maker the views share: a tag with its class and, when given, its text; and
// the focus taken from what a view opens over.

export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

/**
 * Takes the keyboard from whatever holds it outside `view`, as the view opens over the canvas:
 * a card's writer left open behind it would otherwise go on taking the keys typed and the
 * copies made in the view.
 */
export function takeFocusFrom(view: HTMLElement): void {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && !view.contains(focused)) focused.blur();
}
