// Task boxes in a card's Markdown ("- [ ] buy milk"): the shared parser the preview
// renders from, flipping the n-th box in the text, and serialising clicks per view.
import type { Root } from "mdast";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";

/** A Markdown syntax tree with GitHub-flavoured extensions; every node keeps its position. */
export function parseMarkdown(text: string): Root {
  return fromMarkdown(text, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });
}

interface TreeNode {
  type: string;
  checked?: boolean | null;
  position?: { start: { offset?: number } };
  children?: TreeNode[];
}

/** Start offsets of every list item that carries a box, in document order. */
function taskOffsets(node: TreeNode, offsets: number[] = []): number[] {
  if (node.type === "listItem" && typeof node.checked === "boolean") {
    const offset = node.position?.start.offset;
    if (offset !== undefined) offsets.push(offset);
  }
  for (const child of node.children ?? []) taskOffsets(child, offsets);
  return offsets;
}

/** A list marker, white space and a box, read where a task item starts. */
const markerAndBox = /(?:[-*+]|\d{1,9}[.)])\s+\[([ xX])\]/y;

/** The text with the n-th task box (0-based) flipped, or nothing when there is no such box. */
export function toggleMarkdownTask(text: string, n: number): string | undefined {
  const offset = taskOffsets(parseMarkdown(text) as TreeNode)[n];
  if (offset === undefined) return undefined;
  markerAndBox.lastIndex = offset;
  const match = markerAndBox.exec(text);
  if (!match) return undefined;
  const mark = match.index + match[0].length - 2;
  const flipped = match[1] === " " ? "x" : " ";
  return text.slice(0, mark) + flipped + text.slice(mark + 1);
}

export function toggleTaskOrKeep(text: string, n: number): string {
  return toggleMarkdownTask(text, n) ?? text;
}

export interface TaskTextAccess {
  /** The file's current text; a failure counts as no text. */
  read(): Promise<string | undefined>;
  write(text: string): Promise<void>;
}

/**
 * One queue per view that lets the user tick boxes: clicks apply in the order they were
 * made, and a click made on a view that no longer matches the file changes nothing.
 */
export class TaskToggleQueue {
  private last: Promise<unknown> = Promise.resolve();

  /** The text to show after box n was clicked on a view showing `shown`. */
  tick(n: number, shown: string, access: TaskTextAccess): Promise<string> {
    const result = this.last.then(() => applyTick(n, shown, access));
    this.last = result.catch(() => undefined);
    return result;
  }
}

async function applyTick(n: number, shown: string, access: TaskTextAccess): Promise<string> {
  let current: string | undefined;
  try {
    current = await access.read();
  } catch {
    current = undefined;
  }
  if (current === shown) {
    const flipped = toggleMarkdownTask(current, n);
    if (flipped !== undefined) {
      await access.write(flipped);
      return flipped;
    }
  }
  return current ?? shown;
}
