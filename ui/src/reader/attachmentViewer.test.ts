// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../model/card";
import { makeCard } from "../model/testCards";
import type { AttachmentViewerHooks } from "./attachmentViewer";

// Each test loads the text editor's code afresh: seconds on a busy two-core machine.
vi.setConfig({ testTimeout: 60_000 });

afterEach(() => {
  document.body.replaceChildren();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const notes: Attachment[] = [
  { id: "a", kind: "note", path: "a/a.md", addedAt: "2026-01-01T00:00:00.000Z" },
  { id: "b", kind: "note", path: "a/b.md", addedAt: "2026-01-02T00:00:00.000Z" },
];

/** A viewer on a card with two notes, from modules loaded afresh: no editor code is there yet. */
async function viewerOnNotes(texts: Record<string, string>) {
  vi.resetModules();
  const field = await import("../import/markdown/field");
  const { AttachmentViewer } = await import("./attachmentViewer");
  const finished: string[] = [];
  const hooks: AttachmentViewerHooks = {
    loaders: () => ({
      serve: async () => undefined,
      preview: async () => undefined,
      note: async (attachment) => texts[attachment.id] ?? "",
    }),
    setNote: () => undefined,
    tickNote: () => undefined,
    finishNote: (_cardId, attachment, text) => finished.push(`${attachment.id}:${text}`),
    onNoteEmptied: () => undefined,
    remove: () => undefined,
    onEmpty: () => undefined,
  };
  const viewer = new AttachmentViewer(hooks);
  document.body.append(viewer.element);
  const card = makeCard({ id: "c", attachments: notes });
  const fieldShown = () => viewer.element.querySelector(".md-field");
  expect(field.markdownEditorLoaded()).toBe(false);
  return { viewer, card, finished, fieldShown, loadEditor: field.loadMarkdownEditor };
}

describe("writing a note before the text editor's code has arrived", () => {
  it("opens the editor on the note's text once the code is there", async () => {
    const { viewer, card, finished, fieldShown, loadEditor } = await viewerOnNotes({ a: "# A\n" });
    viewer.show(card, "a");
    viewer.startEditing();
    expect(fieldShown()).toBeNull();
    await loadEditor();
    await settle();
    expect(viewer.isWriting).toBe(true);
    expect(fieldShown()?.textContent).toContain("# A");
    viewer.finishEditing();
    expect(finished).toEqual(["a:# A\n"]);
  });

  it("opens nothing when the note was left before the code arrived", async () => {
    const { viewer, card, fieldShown, loadEditor } = await viewerOnNotes({ a: "# A", b: "# B" });
    viewer.show(card, "a");
    await settle();
    viewer.startEditing();
    viewer.step(1);
    await loadEditor();
    await settle();
    expect(viewer.currentId).toBe("b");
    expect(viewer.isWriting).toBe(false);
    expect(fieldShown()).toBeNull();
  });
});
