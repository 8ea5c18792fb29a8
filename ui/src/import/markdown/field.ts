// The editing field in which notes and card texts are written.
import type { EditorView } from "@codemirror/view";
import { createMarkdownEditor, type MarkdownEditorOptions } from "./editor";

export class MarkdownField {
  readonly element: HTMLDivElement;
  private readonly view: EditorView;

  constructor(options: MarkdownEditorOptions, text = "") {
    this.element = document.createElement("div");
    this.element.className = "md-field";
    this.view = createMarkdownEditor(this.element, text, options);
    // A press on the field's own frame, outside the editor, puts the cursor in the editor.
    const focusEditor = (event: Event) => {
      if (event.target !== this.element) return;
      event.preventDefault();
      this.view.focus();
    };
    this.element.addEventListener("pointerdown", focusEditor);
    this.element.addEventListener("mousedown", focusEditor);
  }

  text(): string {
    return this.view.state.doc.toString();
  }

  /** Replaces the whole text in one change (which reports `onChange`). */
  setText(text: string): void {
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
  }

  focus(): void {
    this.view.focus();
  }

  destroy(): void {
    this.view.destroy();
    this.element.remove();
  }
}
