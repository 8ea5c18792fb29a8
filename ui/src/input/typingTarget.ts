// Keys and clipboard events aimed at a text field belong to that field, never to the canvas.

interface MaybeEditable {
  tagName?: string;
  isContentEditable?: boolean;
}

/** True when the event's target is an input, a text area or content being edited. */
export function isTypingTarget(event: Pick<Event, "target">): boolean {
  const target = event.target as MaybeEditable | null;
  if (target === null || typeof target !== "object") return false;
  const tag = typeof target.tagName === "string" ? target.tagName.toUpperCase() : "";
  return tag === "INPUT" || tag === "TEXTAREA" || target.isContentEditable === true;
}
