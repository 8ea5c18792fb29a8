// Keys and clipboard events aimed at a text field belong to that field, never to the canvas.

interface MaybeEditable {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
}

/**
 * True when the event's target is an input, a text area or content being edited. A field that
 * its own handler of this very key has just taken out of the page (a note finished with
 * Escape) no longer reports itself as being edited, so its editable attribute counts too.
 */
export function isTypingTarget(event: Pick<Event, "target">): boolean {
  const target = event.target as MaybeEditable | null;
  if (target === null || typeof target !== "object") return false;
  const tag = typeof target.tagName === "string" ? target.tagName.toUpperCase() : "";
  if (tag === "INPUT" || tag === "TEXTAREA" || target.isContentEditable === true) return true;
  const editable =
    typeof target.getAttribute === "function" ? target.getAttribute("contenteditable") : null;
  return editable !== null && editable.toLowerCase() !== "false";
}
