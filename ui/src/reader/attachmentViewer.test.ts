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
      play: async () => undefined,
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

describe("recordings in the viewer", () => {
  const recordings: Attachment[] = [
    {
      id: "s",
      kind: "file",
      name: "talk.mp3",
      path: "a/talk.mp3",
      addedAt: "2026-01-01T00:00:00.000Z",
    },
    {
      id: "v",
      kind: "file",
      name: "clip.mp4",
      path: "a/clip.mp4",
      addedAt: "2026-01-02T00:00:00.000Z",
    },
  ];

  /** A viewer whose recordings are served for playing when `answer` is called for them. */
  async function viewerOnRecordings() {
    const { AttachmentViewer } = await import("./attachmentViewer");
    const asked: { id: string; answer(): void }[] = [];
    const released: string[] = [];
    const viewer = new AttachmentViewer({
      loaders: () => ({
        serve: async () => "asset://not-playable",
        play: (attachment) =>
          new Promise((done) =>
            asked.push({
              id: attachment.id,
              answer: () =>
                done({
                  url: `http://127.0.0.1/${attachment.id}`,
                  release: () => released.push(attachment.id),
                }),
            }),
          ),
        preview: async () => undefined,
        note: async () => "",
      }),
      setNote: () => undefined,
      tickNote: () => undefined,
      finishNote: () => undefined,
      onNoteEmptied: () => undefined,
      remove: () => undefined,
      onEmpty: () => undefined,
    });
    document.body.append(viewer.element);
    const media = () => viewer.element.querySelector<HTMLMediaElement>(".viewer-media");
    return { viewer, asked, released, media, card: makeCard({ id: "c", attachments: recordings }) };
  }

  it("plays a recording from the address served for playing, and lets it go when it leaves", async () => {
    const t = await viewerOnRecordings();
    t.viewer.show(t.card, "s");
    t.asked[0]!.answer();
    await settle();
    expect(t.media()?.tagName).toBe("AUDIO");
    expect(t.media()?.getAttribute("src")).toBe("http://127.0.0.1/s");
    t.viewer.step(1);
    expect(t.released).toEqual(["s"]);
    t.asked[1]!.answer();
    await settle();
    expect(t.media()?.tagName).toBe("VIDEO");
    t.viewer.close();
    expect(t.released).toEqual(["s", "v"]);
    expect(t.media()).toBeNull();
  });

  it("lets a recording go at once when it is served after the viewer moved on", async () => {
    const t = await viewerOnRecordings();
    t.viewer.show(t.card, "s");
    t.viewer.step(1);
    t.asked[0]!.answer();
    await settle();
    expect(t.released).toEqual(["s"]);
    expect(t.media()).toBeNull();
  });
});
