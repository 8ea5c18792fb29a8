// A read-only view of a Markdown text: renders only when the text changes, and releases the
// images of the previous text each time.
import { openExternalUrl } from "../../shell";
import { parseMarkdown } from "../../model/taskBoxes";
import { enableTaskBoxes, renderMarkdownTree } from "./render";

/** Where a preview's images come from (a content URL source of the card's files). */
export interface PreviewImages {
  source(path: string): Promise<string | undefined>;
  release(): void;
}

export class MarkdownPreview {
  readonly element: HTMLDivElement;
  private readonly body: HTMLDivElement;
  private currentText: string | undefined;

  constructor(
    private readonly placeholder: string,
    private readonly images: PreviewImages | null | undefined,
    private readonly onTick?: (n: number) => void,
  ) {
    this.element = document.createElement("div");
    this.element.className = "md-preview";
    this.body = document.createElement("div");
    this.body.className = "md-text";
    this.element.append(this.body);
  }

  setText(text: string): void {
    if (text === this.currentText) return;
    this.currentText = text;
    this.images?.release();
    this.body.replaceChildren();
    if (text.trim() === "") {
      const empty = document.createElement("p");
      empty.className = "md-empty";
      empty.textContent = this.placeholder;
      this.body.append(empty);
      this.element.classList.add("is-empty");
      return;
    }
    const images = this.images;
    const fragment = renderMarkdownTree(
      parseMarkdown(text),
      (address) => void openExternalUrl(address),
      images ? (path) => images.source(path) : undefined,
    );
    this.body.append(fragment);
    if (this.onTick) enableTaskBoxes(this.body, this.onTick);
    this.element.classList.remove("is-empty");
  }

  /** Takes the text as shown without rendering it (after an optimistic task tick). */
  adopt(text: string): void {
    this.currentText = text;
  }

  dispose(): void {
    this.images?.release();
  }
}
