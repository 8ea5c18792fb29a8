// Keeps the web view's own context menu away except where it helps with text: text fields,
// editable content and selected text.

/** Input types whose text the menu can cut, copy and paste. */
const textInputTypes = new Set(["text", "search", "email", "number", "url", "tel", "password"]);

export function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement) return textInputTypes.has(target.type.toLowerCase());
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('[contenteditable=""], [contenteditable="true"]') !== null;
}

/** Whether the point lies in one of the rectangles of a non-empty selection (edges included). */
export function pointInSelection(selection: Selection | null, x: number, y: number): boolean {
  if (selection === null || selection.isCollapsed || selection.toString() === "") return false;
  for (let i = 0; i < selection.rangeCount; i++) {
    for (const rect of selection.getRangeAt(i).getClientRects()) {
      if (x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom) return true;
    }
  }
  return false;
}

let guarded = false;

export function guardContextMenu(): void {
  if (guarded) return;
  guarded = true;
  document.addEventListener("contextmenu", (event) => {
    if (isTextTarget(event.target)) return;
    if (pointInSelection(window.getSelection(), event.clientX, event.clientY)) return;
    event.preventDefault();
  });
}
