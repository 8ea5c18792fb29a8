// Closing the main window ends the application, so the canvas's pending autosaves must reach
// the data folder first: the close waits for a flush, but never longer than a few seconds, so
// a stuck write cannot keep the window from closing.
import type { Unlisten } from "../shell/events";
import type { CloseRequest } from "../shell/windows";

/** How long a close waits for pending writes before the window goes anyway. */
export const closeFlushLimitMs = 5000;

export interface ClosingWindow {
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<Unlisten>;
}

/**
 * Answers the user's close when the window should stay instead (hidden, or open as the user
 * chose); true when it did. An ending application (quit, restart) always lets the window go.
 */
export type KeepOpen = () => boolean | Promise<boolean>;

export function flushBeforeClose(
  window: ClosingWindow,
  flush: () => Promise<void>,
  limitMs = closeFlushLimitMs,
  keepOpen: KeepOpen = () => false,
): Promise<Unlisten> {
  return window.onCloseRequested(async (request) => {
    if (!request.ending && (await keepOpen())) {
      request.preventDefault();
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((done) => (timer = setTimeout(done, limitMs)));
    const flushed = flush().catch((error: unknown) => {
      console.error("Pending changes could not be saved before closing:", error);
    });
    await Promise.race([flushed, limit]);
    clearTimeout(timer);
  });
}
