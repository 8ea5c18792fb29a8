// A paste holds the page while its text is read from the clipboard, then while it is filed: the
// window hears that the page works through it from the paste until what was pasted is taken
// (see `workingOnUserAct`), also when a field's own paste takes it.
import { workingOnUserAct } from "../shell";

/** What the binding listens on: the page's window, before any handler of the page. */
export type PasteTarget = Pick<Window, "addEventListener" | "removeEventListener">;

/** Binds the telling; answers a function that unbinds it. */
export function tellPasteWork(
  target: PasteTarget,
  /** Resolves once what was pasted or dropped so far has been taken (filed, or failed). */
  taken: () => Promise<void>,
  working: () => () => void = workingOnUserAct,
): () => void {
  const onPaste = () => {
    const done = working();
    // The paste's handlers hand what they take on within the event's own task.
    setTimeout(() => void taken().finally(done), 0);
  };
  target.addEventListener("paste", onPaste, true);
  return () => target.removeEventListener("paste", onPaste, true);
}
