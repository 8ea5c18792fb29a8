// Work on the user's own act that holds the page in one task for a while: reading a paste from
// the clipboard is such a task (WebKit asks the host for the text and waits for it), and on a
// busy machine it alone may take seconds, during which the page answers nothing. The page tells
// its window when such work begins and when it is done, so that a close or a quit that comes
// meanwhile waits for it (within the host's bound on that wait) rather than take it for a stuck
// page.
import { invoke } from "./bridge";
import { shellCan } from "./capabilities";

/** The acts under way: the window hears of the first to begin and of the last to end. */
let underWay = 0;

function tell(busy: boolean): void {
  invoke("window.set_busy", { busy }).catch((error: unknown) => {
    console.warn("The window was not told of the work on a paste:", error);
  });
}

/**
 * Tells the window that the page works through the user's act from now on; the answer tells it
 * the work is done (once, however often it is called). Nothing outside the desktop shell.
 */
export function workingOnUserAct(): () => void {
  if (!shellCan("window.set_busy")) return () => undefined;
  if (underWay++ === 0) tell(true);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (--underWay === 0) tell(false);
  };
}
