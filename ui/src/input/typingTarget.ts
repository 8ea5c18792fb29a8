// Keys and clipboard events aimed at a text field belong to that field, never to the canvas.

interface MaybeEditable {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
}

/** Inputs that take no text. */
const controlTypes = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color"]);
/** The keys such an input answers itself. */
const controlKeys = new Set([" ", "Enter", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);

/**
 * True when the event's target is an input, a text area or content being edited. A field that
 * its own handler of this very key has just taken out of the page (a note finished with
 * Escape) no longer reports itself as being edited, so its editable attribute counts too.
 */
export function isTypingTarget(event: Pick<Event, "target"> & { key?: string }): boolean {
  const target = event.target as MaybeEditable | null;
  if (target === null || typeof target !== "object") return false;
  const tag = typeof target.tagName === "string" ? target.tagName.toUpperCase() : "";
  if (tag === "INPUT" && controlTypes.has(String(target.type).toLowerCase())) {
    // A check box or a button takes no text: only the keys that work it are its own, so that
    // Escape still closes the reader after a part's box was clicked.
    return event.key !== undefined && controlKeys.has(event.key);
  }
  if (tag === "INPUT" || tag === "TEXTAREA" || target.isContentEditable === true) return true;
  const editable =
    typeof target.getAttribute === "function" ? target.getAttribute("contenteditable") : null;
  return editable !== null && editable.toLowerCase() !== "false";
}
