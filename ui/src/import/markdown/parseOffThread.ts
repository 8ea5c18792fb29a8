// Markdown parsed in a worker, for views that show text while the canvas moves. Where no
// worker can run, or the worker fails, the text is parsed on the page's thread as before:
// slower for the frames, never a text left unshown.
import type { Root } from "mdast";
import { parseMarkdown } from "../../model/taskBoxes";
import type { ParseAnswer, ParseRequest } from "./parseMessages";

/** Parses a text at once or later; a view renders the tree whichever it gets. */
export type MarkdownParser = (text: string) => Root | Promise<Root>;

interface Waiting {
  text: string;
  done: (tree: Root) => void;
}

/** The one parsing worker, started on first use; null once it failed or cannot start. */
let worker: Worker | null | undefined;
const waiting = new Map<number, Waiting>();
let nextId = 0;

function startWorker(): Worker | null {
  if (typeof Worker !== "function") return null;
  try {
    const started = new Worker(new URL("./parseWorker.ts", import.meta.url), { type: "module" });
    started.onmessage = (event: MessageEvent<ParseAnswer>) => answered(event.data);
    started.onerror = () => giveUp(started);
    started.onmessageerror = () => giveUp(started);
    return started;
  } catch {
    return null;
  }
}

function answered(answer: ParseAnswer): void {
  const entry = waiting.get(answer.id);
  if (entry === undefined) return;
  waiting.delete(answer.id);
  entry.done("tree" in answer ? answer.tree : parseMarkdown(entry.text));
}

/** A worker that failed is not asked again; what it was asked is parsed here. */
function giveUp(failed: Worker): void {
  if (worker === failed) worker = null;
  failed.terminate();
  const left = [...waiting.values()];
  waiting.clear();
  for (const entry of left) entry.done(parseMarkdown(entry.text));
}

/** Parses the text in the worker when one runs, else here and at once. */
export const parseMarkdownOffThread: MarkdownParser = (text) => {
  if (worker === undefined) worker = startWorker();
  if (worker === null) return parseMarkdown(text);
  const id = ++nextId;
  const request: ParseRequest = { id, text };
  const asked = worker;
  return new Promise<Root>((done) => {
    waiting.set(id, { text, done });
    asked.postMessage(request);
  });
};
