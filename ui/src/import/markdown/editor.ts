// The CodeMirror editor configured for writing Markdown in the app.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import {
  EditorView,
  drawSelection,
  keymap,
  placeholder as placeholderText,
} from "@codemirror/view";
import { tags } from "@lezer/highlight";

export interface MarkdownEditorOptions {
  placeholder?: string;
  onChange?: (text: string) => void;
  onFinish?: () => void;
}

const muted = "var(--ink-muted)";

export const markdownHighlightStyle = HighlightStyle.define([
  { tag: tags.heading1, fontWeight: "bold", fontSize: "1.6em" },
  { tag: tags.heading2, fontWeight: "bold", fontSize: "1.3em" },
  { tag: tags.heading3, fontWeight: "bold", fontSize: "1.12em" },
  { tag: [tags.heading4, tags.heading5, tags.heading6], fontWeight: "bold" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strong, fontWeight: "bold" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.link, color: "var(--selection)" },
  { tag: tags.monospace, fontFamily: "var(--font-family-mono)", fontSize: "0.92em" },
  { tag: tags.quote, color: muted },
  {
    tag: [
      tags.processingInstruction,
      tags.contentSeparator,
      tags.url,
      tags.labelName,
      tags.escape,
      tags.string,
      tags.comment,
    ],
    color: muted,
  },
]);

const selectionTint = { background: "var(--selection-tint)" };

const editorTheme = EditorView.theme({
  "&": { fontSize: "inherit", color: "inherit" },
  "&.cm-focused": { outline: "none" },
  // The field grows with its text; the view around it scrolls.
  ".cm-scroller": { fontFamily: "inherit", lineHeight: "1.6", overflow: "visible" },
  ".cm-content": { padding: "0.2em 0" },
  ".cm-line": { padding: "0 0.1em" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--ink)" },
  ".cm-selectionBackground": selectionTint,
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground": selectionTint,
});

export function createMarkdownEditor(
  parent: HTMLElement,
  text: string,
  options: MarkdownEditorOptions,
): EditorView {
  const finish = () => {
    options.onFinish?.();
    return true;
  };
  const state = EditorState.create({
    doc: text,
    extensions: [
      markdown(),
      history(),
      drawSelection(),
      EditorView.lineWrapping,
      EditorView.editorAttributes.of({ class: "md-editor" }),
      syntaxHighlighting(markdownHighlightStyle),
      placeholderText(options.placeholder ?? ""),
      keymap.of([
        { key: "Escape", run: finish },
        ...defaultKeymap,
        ...historyKeymap,
        indentWithTab,
      ]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) options.onChange?.(update.state.doc.toString());
      }),
      editorTheme,
    ],
  });
  return new EditorView({ state, parent });
}
