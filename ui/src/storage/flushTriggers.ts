// The moments at which everything pending is written at once: the window loses the focus,
// the page is hidden, or it goes away.

/** What the triggers listen to; the page's window and document in the application. */
export interface FlushTargets {
  window: Pick<Window, "addEventListener" | "removeEventListener">;
  document: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
}

/** Calls `flush` on window blur, page hide and when the page becomes hidden; answers an unbind. */
export function bindFlushTriggers(
  flush: () => void,
  targets: FlushTargets = { window, document },
): () => void {
  const onLeave = () => flush();
  const onVisibility = () => {
    if (targets.document.visibilityState === "hidden") flush();
  };
  targets.window.addEventListener("blur", onLeave);
  targets.window.addEventListener("pagehide", onLeave);
  targets.document.addEventListener("visibilitychange", onVisibility);
  return () => {
    targets.window.removeEventListener("blur", onLeave);
    targets.window.removeEventListener("pagehide", onLeave);
    targets.document.removeEventListener("visibilitychange", onVisibility);
  };
}
