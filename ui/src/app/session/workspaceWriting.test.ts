// @vitest-environment happy-dom
// A card being written when the application ends is finished as Escape finishes it, however far
// its making had come; one an earlier run left with its text still a draft is finished at the
// next start.
import { afterEach, describe, expect, it } from "vitest";
import { loadMarkdownEditor } from "../../import/markdown/field";
import { CaptureController } from "../../intake/captureController";
import type { Card } from "../../model/card";
import { sizeForHours, aspectForKind } from "../../model/sizes";
import { DataStore } from "../../storage/dataStore";
import { jsonText } from "../../storage/jsonFiles";
import { landingRecordPath } from "../../storage/pendingLandings";
import { noteCard } from "../../storage/testing/cards";
import { ScriptedFileStore } from "../../storage/testing/scriptedFileStore";
import { viewHarness, type ViewHarness } from "../../canvas/viewTesting";
import { Workspace } from "./workspace";

afterEach(() => {
  document.body.replaceChildren();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const typed = "Trip ideas\nthree places worth a long weekend";

/** A workspace over one empty canvas (with the given cards) in a store whose writes can wait. */
async function openWith(cards: Card[] = [], texts: Record<string, string> = {}) {
  const fs = new ScriptedFileStore();
  const store = new DataStore(fs);
  await store.open();
  const meta = await store.createCanvas("Trips", new Date(Date.UTC(2026, 0, 1)));
  for (const card of cards) await store.saveCard(meta.id, card);
  for (const [path, text] of Object.entries(texts)) await store.writeNote(meta.id, path, text);
  const h = viewHarness();
  const errors: unknown[] = [];
  const workspace = await Workspace.open(fs, h.controller, {
    flushTargets: null,
    reportError: (error) => errors.push(error),
    afterFrame: (run) => run(),
  });
  const capture = workspace.capture as CaptureController;
  const field = h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!;
  return { fs, store, canvasId: meta.id, h, workspace, capture, field, errors };
}

/** Lets the writer asked for open: its card drawn close, its text and the editor's code loaded. */
async function openWriter(h: ViewHarness): Promise<void> {
  for (let frame = 0; frame < 100 && h.frames.pending > 0; frame++) h.step(200);
  await loadMarkdownEditor();
  await settle();
  h.step();
}

/** The card as the next start reads it, and its text. */
async function stored(run: Awaited<ReturnType<typeof openWith>>, id: string) {
  const reader = new DataStore(run.fs.memory);
  await reader.open();
  const card = await reader.readCard(run.canvasId, id);
  return {
    card,
    text: card === undefined ? undefined : await reader.readContent(run.canvasId, card),
  };
}

describe("a new card being written when the application ends", () => {
  it.each([
    ["still being made, its keys held", "made"],
    ["made, its writer still opening", "opening"],
    ["in its open writer", "open"],
  ])("is finished as Escape finishes it: %s", async (_, stage) => {
    const run = await openWith();
    const { h, capture, field, workspace } = run;
    const draftWrite = run.fs.hold("writeText", /\/\.pellory\/drafts\//);
    h.controller.content.holdTyping();
    const making = capture.addBlank();
    field.value = typed;
    if (stage !== "made") {
      draftWrite();
      const card = (await making)!;
      h.controller.content.editContent(card.id);
      if (stage === "open") {
        await openWriter(h);
        expect(h.controller.content.isWriting(card.id)).toBe(true);
      }
    }
    const closing = workspace.flushForClose();
    draftWrite();
    await closing;

    const id = h.controller.allCards[0]!.id;
    const { card, text } = await stored(run, id);
    expect(card).toMatchObject({
      title: "Trip ideas",
      source: { kind: "markdown", path: "Notes/Trip ideas.md" },
      estimate: { kind: "derived" },
    });
    expect(text).toBe(typed);
    expect(h.controller.allCards).toHaveLength(1);
    expect(run.errors).toEqual([]);
  });

  // A slow disk: what the close waits for (the new card's first write, its draft's move to its
  // name, a pasted text) holds back nothing else, and the card is written only once finished.
  it.each([
    ["its first write", /\/\.pellory\/drafts\//, "being made"],
    ["its draft's move to its name", /\/Notes\/Trip ideas\.md$/, "made"],
    ["a text pasted just before", /\/Notes\/Pasted\.md$/, "pasting"],
  ])("writes what else is pending while it waits for %s", async (_, held, stage) => {
    const run = await openWith([noteCard("other", "Notes/Other.md")]);
    const { h, capture, field, workspace, fs } = run;
    const release = fs.hold("writeText", held);
    h.controller.model.setCardPosition("other", 5, 5);
    if (stage === "pasting") void workspace.pasteText("# Pasted\nlast words", { x: 40, y: 40 });
    h.controller.content.holdTyping();
    const making = capture.addBlank();
    field.value = typed;
    if (stage !== "being made") await making;
    const cardFile = /\/\.pellory\/cards\/(?!other)[^/]+\.json$/;
    const titles: string[] = [];
    const write = fs.memory.writeText.bind(fs.memory);
    fs.memory.writeText = async (path, text) => {
      if (cardFile.test(path)) titles.push((JSON.parse(text) as Card).title);
      return write(path, text);
    };
    const before = fs.done.length;
    const closing = workspace.flushForClose();
    // Well within the autosave's quiet time, which would write it in the end all the same.
    for (let turn = 0; turn < 5; turn++) await settle();
    expect(fs.done.slice(before)).toContain(
      `writeText canvases/${run.canvasId}/.pellory/cards/other.json`,
    );
    expect(titles).not.toContain("Untitled");
    release();
    await closing;
    await making;
    expect(titles).not.toContain("Untitled");
    const id = h.controller.allCards.find((card) => card.title === "Trip ideas")!.id;
    expect((await stored(run, id)).text).toBe(typed);
    if (stage === "pasting") expect(titles).toContain("Pasted");
    expect(run.errors).toEqual([]);
  });

  it("leaves no blank new card behind, as Escape does", async () => {
    const run = await openWith();
    run.h.controller.content.holdTyping();
    void run.capture.addBlank();
    await run.workspace.flushForClose();
    expect(run.h.controller.allCards).toEqual([]);
  });
});

describe("a card an earlier run left with its text still a draft", () => {
  const blank = sizeForHours(1, aspectForKind("document"));
  const asMade = {
    title: "Untitled",
    hours: 1,
    estimate: { kind: "manual" as const },
    rect: { x: 0, y: 0, ...blank },
  };
  const drawn = { ...asMade, title: "New card", hours: 6, rect: { x: 0, y: 0, w: 3, h: 2 } };

  it.each([
    ["a card made with N", asMade, typed, { title: "Trip ideas", estimate: { kind: "derived" } }],
    ["a drawn card", drawn, typed, { title: "Trip ideas", hours: 6, rect: drawn.rect }],
  ])("is finished at the start: %s", async (_, fields, text, finished) => {
    const left = noteCard("k1", ".pellory/drafts/k1.md", fields);
    const run = await openWith([left], { ".pellory/drafts/k1.md": text });
    await expect
      .poll(() => run.h.controller.scene.cards.get("k1")?.source)
      .toEqual({
        kind: "markdown",
        path: "Notes/Trip ideas.md",
      });
    await run.workspace.flushForClose();
    const { card, text: kept } = await stored(run, "k1");
    expect(card).toMatchObject({ ...finished, source: { path: "Notes/Trip ideas.md" } });
    expect(kept).toBe(text);
  });

  it("is on the canvas, and finished, when the run ended before the card itself was written", async () => {
    // What an earlier run wrote ahead of the cards: a pasted note's text, a new card's draft.
    const pasted = noteCard("p1", "Notes/Pasted.md", { title: "Pasted" });
    const left = noteCard("k1", ".pellory/drafts/k1.md", asMade);
    const record = jsonText({
      cards: [
        { card: pasted, paths: ["Notes/Pasted.md"] },
        { card: left, paths: [".pellory/drafts/k1.md"] },
      ],
    });
    const run = await openWith([], {
      "Notes/Pasted.md": "# Pasted\nwords",
      ".pellory/drafts/k1.md": typed,
      [landingRecordPath]: record,
    });
    expect(run.h.controller.scene.cards.get("p1")).toEqual(pasted);
    await expect
      .poll(() => run.h.controller.scene.cards.get("k1")?.source)
      .toEqual({ kind: "markdown", path: "Notes/Trip ideas.md" });
    await run.workspace.flushForClose();
    expect((await stored(run, "p1")).card).toEqual(pasted);
    expect(await stored(run, "k1")).toMatchObject({
      card: { title: "Trip ideas", source: { path: "Notes/Trip ideas.md" } },
      text: typed,
    });
  });

  it("stays as it is when its text is blank", async () => {
    const left = noteCard("k1", ".pellory/drafts/k1.md", asMade);
    const run = await openWith([left], { ".pellory/drafts/k1.md": " \n" });
    await run.workspace.flushForClose();
    expect((await stored(run, "k1")).card).toMatchObject({
      title: "Untitled",
      source: { path: ".pellory/drafts/k1.md" },
    });
  });
});
