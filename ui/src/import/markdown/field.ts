// The editing field in which notes and card texts are written. The editor's code (CodeMirror
// with the Markdown language and the languages it nests) is near half the page's script and
// no part of showing a canvas, so it is fetched apart: `loadMarkdownEditor` brings it, once,
// and fields are made when it is there. The page asks for it as soon as it has started.
import type { EditorView } from "@codemirror/view";
import type { MarkdownEditorOptions } from "./editor";

type EditorModule = typeof import("./editor");

let editorModule: EditorModule | null = null;
let editorLoading: Promise<EditorModule> | null = null;

/** Fetches the editor's code, once; after a failed fetch the next call tries again. */
export function loadMarkdownEditor(): Promise<void> {
  editorLoading ??= import("./editor").then(
    (loaded) => {
      editorModule = loaded;
      return loaded;
    },
    (error: unknown) => {
      editorLoading = null;
      throw error;
    },
  );
  return editorLoading.then(() => undefined);
}

/** Whether a field can be made now. */
export function markdownEditorLoaded(): boolean {
  return editorModule !== null;
}

export class MarkdownField {
  readonly element: HTMLDivElement;
  private readonly view: EditorView;

  /** Needs the editor's code: see `loadMarkdownEditor`. */
  constructor(options: MarkdownEditorOptions, text = "") {
    if (editorModule === null) throw new Error("The text editor has not been loaded yet");
    this.element = document.createElement("div");
    this.element.className = "md-field";
    this.view = editorModule.createMarkdownEditor(this.element, text, options);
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

  /**
   * Adds text typed before the field opened at its end, as one typed change (which reports
   * `onChange`), with the caret or selection at those places of the added text.
   */
  appendTyped(text: string, anchor = text.length, head = anchor): void {
    const end = this.view.state.doc.length;
    const at = (offset: number) => end + Math.max(0, Math.min(offset, text.length));
    this.view.dispatch({
      changes: { from: end, insert: text },
      selection: { anchor: at(anchor), head: at(head) },
      userEvent: "input.type",
      scrollIntoView: true,
    });
  }

  focus(): void {
    this.view.focus();
  }

  destroy(): void {
    this.view.destroy();
    this.element.remove();
  }
}
