import { describe, expect, it } from "vitest";
import type { Attachment, Card } from "../model/card";
import { createScene } from "../model/scene";
import { makeCard } from "../model/testCards";
import { squareCard, testController } from "./controllerTesting";
import { UndoHistory } from "./history";
import type { ContentLoader } from "./contentPorts";

function withCards(cards: Card[]) {
  const usage: string[] = [];
  const t = testController({
    usage: {
      feature: (name) => usage.push(`feature:${name}`),
      tracker: (mode) => usage.push(`tracker:${mode}`),
    },
  });
  t.controller.loadScene(createScene(cards, []), { x: 0, y: 0, zoom: 40 });
  t.controller.steps.setHistory(new UndoHistory());
  t.controller.groups.regroup();
  t.events.length = 0;
  return { ...t, usage };
}

const note = (id: string) =>
  makeCard({ id, title: `Note ${id}`, source: { kind: "markdown", path: `${id}.md` } });

/** A text store the loader reads and `setContent` writes, as the canvas session would. */
function storedTexts(t: ReturnType<typeof withCards>, texts: Record<string, string>) {
  const reads: string[] = [];
  const loader: ContentLoader = {
    content: async (card) => {
      reads.push(card.id);
      return texts[card.id] ?? "";
    },
    note: async (_card, path) => texts[path] ?? "",
    file: async (_card, name) => (name === "pic.png" ? { url: "blob:pic" } : undefined),
  };
  t.controller.content.setTextLoader(loader);
  t.controller.onContentChange((card, text) => {
    texts[card.id] = text;
  });
  return reads;
}

describe("text edits", () => {
  it("tells the content listeners of live and finished edits of present cards only", () => {
    const t = withCards([note("n")]);
    const told: unknown[] = [];
    t.controller.onContentChange((card, text) => told.push(["change", card.id, text]));
    t.controller.onContentFinish((card, text) => told.push(["finish", card.id, text]));
    t.controller.content.setContent("n", "# Hello");
    t.controller.content.finishContent("n", "# Hello!");
    t.controller.content.setContent("gone", "x");
    t.controller.content.finishContent("gone", "x");
    expect(told).toEqual([
      ["change", "n", "# Hello"],
      ["finish", "n", "# Hello!"],
    ]);
    expect(t.controller.steps.canUndo).toBe(false);
  });

  it("ticks a task box twice quickly: on, then off, each tick reading what the last wrote", async () => {
    const t = withCards([note("n")]);
    const texts: Record<string, string> = { n: "- [ ] a\n- [ ] b\n- [ ] c\n" };
    storedTexts(t, texts);
    const shown = texts.n;
    const first = t.controller.content.tickTask("n", 2, shown);
    const second = t.controller.content.tickTask("n", 2, "- [ ] a\n- [ ] b\n- [x] c\n");
    expect(await first).toBe("- [ ] a\n- [ ] b\n- [x] c\n");
    expect(await second).toBe(shown);
    expect(texts.n).toBe(shown);
  });

  it("does not write a tick made on a stale text, nor for a card without its own text file", async () => {
    const t = withCards([note("n"), squareCard("task", 3)]);
    const texts: Record<string, string> = { n: "- [x] done elsewhere\n" };
    storedTexts(t, texts);
    const changes: string[] = [];
    t.controller.onContentChange((_card, text) => changes.push(text));
    expect(await t.controller.content.tickTask("n", 0, "- [ ] old\n")).toBe(
      "- [x] done elsewhere\n",
    );
    expect(await t.controller.content.tickTask("task", 0, "- [ ] a\n")).toBe("- [ ] a\n");
    expect(changes).toEqual([]);
  });

  it("answers the shown text when reading fails, and writes nothing", async () => {
    const t = withCards([note("n")]);
    t.controller.content.setTextLoader({ content: () => Promise.reject(new Error("gone")) });
    expect(await t.controller.content.tickTask("n", 0, "- [ ] a\n")).toBe("- [ ] a\n");
  });
});

describe("loading", () => {
  const link: Attachment = { kind: "link", id: "l", addedAt: "", url: "https://x.org", title: "x" };
  const file: Attachment = {
    kind: "file",
    id: "f",
    addedAt: "",
    name: "a.pdf",
    path: "files/a.pdf",
    preview: "files/a.png",
  };
  const withAttachments = makeCard({ id: "c", attachments: [link, file] });

  it("serves attachments and previews through the file server, never a link", async () => {
    const t = withCards([withAttachments]);
    t.controller.content.setFileServer((path) => `asset://${path}`);
    expect(await t.controller.content.loadAttachment("c", "l")).toBeUndefined();
    expect(await t.controller.content.loadAttachment("c", "f")).toBe("asset://files/a.pdf");
    expect(await t.controller.content.loadAttachmentPreview("c", "f")).toBe("asset://files/a.png");
    expect(await t.controller.content.loadAttachment("c", "nope")).toBeUndefined();
    expect(await t.controller.content.loadAttachment("nope", "f")).toBeUndefined();
  });

  it("serves a card's recording and a recorded attachment alike, through the media loader", async () => {
    const recording = makeCard({
      id: "r",
      type: "audio",
      source: { kind: "file", type: "audio", originalName: "t.mp3", assetPath: "Files/t.mp3" },
      attachments: [link, { ...file, id: "m", name: "clip.mp4", path: "Attachments/r/clip.mp4" }],
    });
    const t = withCards([recording, withAttachments]);
    const released: string[] = [];
    t.controller.content.setMediaLoader((path) => ({
      url: `http://127.0.0.1/${path}`,
      release: () => released.push(path),
    }));
    expect((await t.controller.content.loadMedia("r"))?.url).toBe("http://127.0.0.1/Files/t.mp3");
    const attached = await t.controller.content.loadAttachmentMedia("r", "m");
    expect(attached?.url).toBe("http://127.0.0.1/Attachments/r/clip.mp4");
    attached?.release();
    expect(released).toEqual(["Attachments/r/clip.mp4"]);
    expect(await t.controller.content.loadAttachmentMedia("r", "l")).toBeUndefined();
    expect(await t.controller.content.loadMedia("c")).toBeUndefined();
  });

  it("gives the empty text or nothing for unknown cards, notes and missing loaders", async () => {
    const t = withCards([withAttachments, note("n")]);
    expect(await t.controller.content.loadContent("n")).toBe("");
    expect(await t.controller.content.loadMedia("n")).toBeUndefined();
    expect(await t.controller.content.loadDocument("n")).toBeUndefined();
    storedTexts(t, { n: "text", "notes/a.md": "a note" });
    expect(await t.controller.content.loadContent("missing")).toBe("");
    expect(await t.controller.content.loadNote("c", "f")).toBe("");
    expect(await t.controller.content.contentFile("n", "pic.png")).toEqual({ url: "blob:pic" });
  });
});

describe("notes", () => {
  function notes(t: ReturnType<typeof withCards>) {
    const told: unknown[] = [];
    t.controller.onNoteChange((path, text) => told.push(["note", path, text]));
    t.controller.onNoteFinish((card, path, text) => told.push(["finish", card.id, path, text]));
    t.controller.onAttachmentPurge((paths) => told.push(["purge", paths]));
    return told;
  }

  it("adds a note as a draft and one step; left empty it goes without a trace", () => {
    const t = withCards([squareCard("a", 0)]);
    const told = notes(t);
    const noteId = t.controller.content.addNote("a") ?? "";
    const card = t.controller.scene.cards.get("a");
    const path = `.pellory/drafts/a-${noteId}.md`;
    expect(card?.attachments).toEqual([
      expect.objectContaining({ kind: "note", id: noteId, path }),
    ]);
    expect(t.controller.steps.undoLabel).toBe("adding a note to “Card a”");

    t.controller.content.finishNote("a", noteId, "  \n ");
    expect(t.controller.scene.cards.get("a")?.attachments).toBeUndefined();
    expect(t.controller.steps.canUndo).toBe(false);
    expect(told).toEqual([["purge", [path]]]);
  });

  it("records the removal of a note that was written and then cleared", () => {
    const t = withCards([squareCard("a", 0)]);
    const told = notes(t);
    const noteId = t.controller.content.addNote("a") ?? "";
    const path = `.pellory/drafts/a-${noteId}.md`;
    t.controller.content.finishNote("a", noteId, "Some thoughts");
    expect(told).toEqual([
      ["note", path, "Some thoughts"],
      ["finish", "a", path, "Some thoughts"],
    ]);
    expect(t.usage).toContain("feature:note");
    t.controller.content.finishNote("a", noteId, "");
    expect(t.controller.steps.undoLabel).toBe("removing a note from “Card a”");
    t.controller.steps.undo();
    expect(t.controller.scene.cards.get("a")?.attachments?.[0].id).toBe(noteId);
  });

  it("records the removal when another change came after the note was added", () => {
    const t = withCards([squareCard("a", 0), squareCard("b", 5)]);
    const noteId = t.controller.content.addNote("a") ?? "";
    t.controller.model.setCardPosition("b", 9, 9);
    t.controller.content.finishNote("a", noteId, "");
    expect(t.controller.steps.undoLabel).toBe("removing a note from “Card a”");
    t.controller.steps.undo();
    t.controller.steps.undo();
    expect(t.controller.steps.undoLabel).toBe("adding a note to “Card a”");
  });

  it("attaches files as one step and removes them by kind", () => {
    const t = withCards([squareCard("a", 0)]);
    const image: Attachment = { kind: "image", id: "i", addedAt: "", name: "p.png", path: "p.png" };
    t.controller.content.attach("a", []);
    expect(t.controller.steps.canUndo).toBe(false);
    t.controller.content.attach("a", [image]);
    expect(t.usage).toContain("feature:attachment");
    expect(t.controller.steps.undoLabel).toBe("adding an attachment to “Card a”");
    t.controller.content.removeAttachment("a", "i");
    expect(t.controller.steps.undoLabel).toBe("removing an attachment from “Card a”");
    t.controller.content.removeAttachment("a", "i");
    expect(t.controller.history.last?.label).toBe("removing an attachment from “Card a”");
  });
});

describe("playback", () => {
  const audio = (fields: Partial<Card> = {}) =>
    makeCard({
      id: "p",
      title: "Talk",
      type: "audio",
      source: { kind: "file", type: "audio", originalName: "t.mp3", assetPath: "t.mp3" },
      ...fields,
    });

  it("logs a line per report and leaves one undo step for the whole playback", () => {
    const t = withCards([audio()]);
    for (let minute = 1; minute <= 120; minute++) {
      t.clock.advance(30_000);
      t.controller.content.setPlaybackPosition("p", minute / 120);
    }
    const lines = t.events.filter((event) => event[0] === "progress");
    expect(lines).toHaveLength(120);
    expect(t.controller.steps.canUndo).toBe(false);
    t.controller.content.endPlayback("p");
    expect(t.controller.steps.undoLabel).toBe("updating progress on “Talk”");
    expect(t.usage.filter((mark) => mark === "feature:played-media")).toHaveLength(120);

    t.controller.steps.undo();
    expect(t.controller.scene.cards.get("p")?.progress).toBe(0);
    expect(t.controller.steps.canUndo).toBe(false);
  });

  it("records nothing when the progress did not move, and nothing for an ended playback", () => {
    const t = withCards([audio({ progress: 0.5 })]);
    t.controller.content.setPlaybackPosition("p", 0.5);
    t.controller.content.endPlayback("p");
    t.controller.content.endPlayback("p");
    expect(t.controller.steps.canUndo).toBe(false);
  });

  it("leaves a done card done whatever its playing reports; its own controls still move it", () => {
    const t = withCards([audio({ progress: 1 })]);
    const progress = () => t.controller.scene.cards.get("p")?.progress;
    for (const fraction of [0, 0.01, 0.5, 1])
      t.controller.content.setPlaybackPosition("p", fraction);
    t.controller.content.endPlayback("p");
    expect(progress()).toBe(1);
    expect(t.events.filter((event) => event[0] === "progress")).toEqual([]);
    expect(t.controller.steps.canUndo).toBe(false);

    t.controller.model.setDone("p", false);
    t.controller.content.setPlaybackPosition("p", 0.25);
    t.controller.content.endPlayback("p");
    expect(progress()).toBe(0.25);
    t.controller.model.setProgress("p", 1);
    t.controller.content.setPlaybackPosition("p", 0.3);
    expect(progress()).toBe(1);
  });

  it("makes playing to the end one step, and playing the finished card again changes nothing", () => {
    const t = withCards([audio({ progress: 0.9 })]);
    t.controller.content.setPlaybackPosition("p", 1);
    t.controller.content.setPlaybackPosition("p", 0.02);
    t.controller.content.endPlayback("p");
    expect(t.controller.scene.cards.get("p")?.progress).toBe(1);
    expect(t.events.filter((event) => event[0] === "progress")).toHaveLength(1);
    t.controller.steps.undo();
    expect(t.controller.scene.cards.get("p")?.progress).toBe(0.9);
  });

  it("still gives a playback that was never ended its step when another card starts playing", () => {
    const t = withCards([audio(), audio({ id: "q", title: "Other" })]);
    t.controller.content.setPlaybackPosition("p", 0.25);
    t.controller.content.setPlaybackPosition("q", 0.5);
    expect(t.controller.steps.undoLabel).toBe("updating progress on “Talk”");
    t.controller.content.endPlayback("q");
    expect(t.controller.steps.undoLabel).toBe("updating progress on “Other”");
  });
});

describe("requests", () => {
  it("tells the listeners only for cards on the canvas", () => {
    const t = withCards([squareCard("a", 0)]);
    const told: unknown[] = [];
    t.controller.onOpenCard((...args) => told.push(["open", ...args]));
    t.controller.onOpenContent((id) => told.push(["content", id]));
    t.controller.onRevealCard((id) => told.push(["reveal", id]));
    t.controller.onFindTitle((id) => told.push(["find", id]));
    for (const id of ["a", "gone"]) {
      t.controller.content.openCard(id);
      t.controller.content.openCard(id, "notes", true);
      t.controller.content.openContent(id);
      t.controller.content.revealCard(id);
      t.controller.content.findTitle(id);
    }
    expect(told).toEqual([
      ["open", "a", "content", false],
      ["open", "a", "notes", true],
      ["content", "a"],
      ["reveal", "a"],
      ["find", "a"],
    ]);
  });
});
