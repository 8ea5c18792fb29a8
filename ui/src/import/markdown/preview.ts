// A read-only view of a Markdown text: renders only when the text changes, and releases the
// images of the previous text each time.
import type { Root } from "mdast";
import { openExternalUrl } from "../../shell";
import { parseMarkdown } from "../../model/taskBoxes";
import type { MarkdownParser } from "./parseOffThread";
import { enableTaskBoxes, renderMarkdownTree } from "./render";

/** Where a preview's images come from (a content URL source of the card's files). */
export interface PreviewImages {
  source(path: string): Promise<string | undefined>;
  release(): void;
}

export class MarkdownPreview {
  readonly element: HTMLDivElement;
  private readonly body: HTMLDivElement;
  /** The newest text asked for; a tree parsed for an older one is not shown. */
  private currentText: string | undefined;

  constructor(
    private readonly placeholder: string,
    private readonly images: PreviewImages | null | undefined,
    private readonly onTick?: (n: number) => void,
    private readonly parse: MarkdownParser = parseMarkdown,
  ) {
    this.element = document.createElement("div");
    this.element.className = "md-preview";
    this.body = document.createElement("div");
    this.body.className = "md-text";
    this.element.append(this.body);
  }

  /** Shows the text: at once when its parser answers at once, else when the tree is ready. */
  setText(text: string): void {
    if (text === this.currentText) return;
    this.currentText = text;
    if (text.trim() === "") {
      this.showEmpty();
      return;
    }
    const tree = this.parse(text);
    if (!(tree instanceof Promise)) {
      this.showTree(tree);
      return;
    }
    tree.then(
      (parsed) => {
        if (text === this.currentText) this.showTree(parsed);
      },
      () => undefined,
    );
  }

  private showEmpty(): void {
    this.images?.release();
    const empty = document.createElement("p");
    empty.className = "md-empty";
    empty.textContent = this.placeholder;
    this.body.replaceChildren(empty);
    this.element.classList.add("is-empty");
  }

  private showTree(tree: Root): void {
    this.images?.release();
    const images = this.images;
    const fragment = renderMarkdownTree(
      tree,
      (address) => void openExternalUrl(address),
      images ? (path) => images.source(path) : undefined,
    );
    this.body.replaceChildren(fragment);
    if (this.onTick) enableTaskBoxes(this.body, this.onTick);
    this.element.classList.remove("is-empty");
  }

  /** Takes the text as shown without rendering it (after an optimistic task tick). */
  adopt(text: string): void {
    this.currentText = text;
  }

  dispose(): void {
    // A tree that arrives later is not shown, and asks for no images that nothing would release.
    this.currentText = undefined;
    this.images?.release();
  }
}
