import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { previewAnswer, resolutionAnswer, unreadableMeasureText } from "../capture";
import { testController } from "../canvas/controllerTesting";
import { groupDrawing } from "../canvas/keepClear";
import { emptyInk, labelBounds, type Ink } from "../model/ink";
import { makeCard } from "../model/testCards";
import type { Card } from "../model/card";
import { rectsOverlap } from "../model/rect";
import { createFileCard, createLinkCard, UnsizedError, type Resolution } from "../model/resolution";
import { DataStore } from "../storage/dataStore";
import { MemoryFileStore } from "../storage/memoryFileStore";
import { OfferingFileStore } from "../storage/testing/offeringStore";
import { ScriptedFileStore } from "../storage/testing/scriptedFileStore";
import { fileAttachment } from "../storage/testing/cards";
import type { IncomingFile } from "../model/files";
import { CaptureController, writtenFirstLimitMs } from "./captureController";
import { packed } from "./placing";
import {
  leftUnattachedText,
  missingAttachmentText,
  NotAttached,
  notAttachedText,
  SkippedFiles,
  skippedFilesText,
  skippedFoldersText,
} from "./fileIntake";
import { withOffered, type OfferedRecord } from "./offered";
import { hostFailureWords, offerRefusalTexts } from "../shell";
import { FakeShell } from "../shell/fake";
import { fileNotCopiedText, nothingToMeasureText } from "./resumePending";
import { stoppedMeasuringText } from "./measuringRecord";
import { fileTooLargeText, maxDocumentBytes, maxRecordingBytes } from "./fileBounds";

/** A controller over a memory store with two canvases; `open.id` says which one is shown. */
async function setup(
  fs = new MemoryFileStore(),
  offered?: (files: readonly IncomingFile[]) => Promise<readonly IncomingFile[]>,
) {
  const store = new DataStore(fs);
  await store.open();
  const a = await store.createCanvas("A");
  const b = await store.createCanvas("B");
  const t = testController();
  const open = { id: a.id };
  const errors: unknown[] = [];
  const capture = new CaptureController({
    app: t.controller,
    store,
    currentCanvasId: () => open.id,
    rates: () => t.controller.rates(),
    reportError: (error) => errors.push(error),
    makeFetcher: async () => {
      throw new Error("no network in this test");
    },
    offered,
  });
  return { store, a: a.id, b: b.id, open, errors, capture, t, app: t.controller };
}

/** A promise of a resolution that the test settles when it likes. */
function later() {
  let settle!: (value: Resolution) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<Resolution>((resolve, reject) => {
    settle = resolve;
    fail = reject;
  });
  return { promise, settle, fail };
}

const hoursOf = (seconds: number): Resolution => ({ basis: { measure: "duration", seconds } });
const file = (name: string, text: string) => ({
  name,
  arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer,
});
const settle = () => new Promise((done) => setTimeout(done, 0));
type App = Awaited<ReturnType<typeof setup>>["app"];

describe("clusters of new cards", () => {
  it("lands three cards as one step, repacks them clear of each other as sizes arrive", async () => {
    const { capture, app, a, t } = await setup();
    const cards = [1, 2, 3].map((i) => createLinkCard(`https://example.com/${i}`, { x: 0, y: 0 }));
    const landed = capture.land(a, cards, { x: 0, y: 0 });
    expect(app.steps.undoLabel).toBe("adding 3 cards");
    const works = landed.map(() => later());
    const done = landed.map((card, i) => capture.finish(card, a, works[i].promise));
    works[0].settle(hoursOf(4 * 3600));
    works[1].settle(hoursOf(9 * 3600));
    works[2].fail(new Error("The page answered HTTP 500"));
    await Promise.all(done);
    t.clock.advance(1000);
    app.motion.advanceTweens(t.clock.ms);
    const placed = landed.map((card) => app.scene.cards.get(card.id)!);
    expect(placed.map((card) => card.hours)).toEqual([4, 9, 1]);
    expect(placed[2].estimate).toEqual({ kind: "failed", reason: "The page answered HTTP 500" });
    for (const [i, one] of placed.entries()) {
      for (const other of placed.slice(i + 1))
        expect(rectsOverlap(one.rect, other.rect)).toBe(false);
    }
    // Sizes arriving record no step of their own: one undo still takes all three away.
    app.steps.undo();
    expect(app.allCards).toEqual([]);
  });
});

describe("a cluster that stands apart, packed again as its sizes arrive", () => {
  // Two small pending cards around the origin, and beside them what the user wrote: a label
  // left of them, or a group below them whose caption stands between.
  const surroundings: Record<string, { cards: Card[]; ink: Ink }> = {
    "a label": {
      cards: [],
      ink: {
        labels: [{ id: "l", text: "Ask Sam", x: -5.2, y: -0.3, sizeWorld: 0.5, colour: "clay" }],
        arrows: [],
      },
    },
    "a group's caption": {
      cards: [
        makeCard({ id: "g1", rect: { x: -1, y: 3.6, w: 1, h: 1 } }),
        makeCard({ id: "g2", rect: { x: 0.3, y: 3.6, w: 1, h: 1 } }),
      ],
      ink: emptyInk(),
    },
  };

  it.each(Object.entries(surroundings))("keeps clear of %s", async (_, around) => {
    const { capture, app, a, t } = await setup();
    app.model.addCards(around.cards);
    if (around.ink.labels.length > 0) app.model.setInk(around.ink, "adding a label");
    const cards = [1, 2].map((i) => createLinkCard(`https://example.com/${i}`, { x: 0, y: 0 }));
    const landed = packed(cards, { x: 0, y: 0 });
    app.model.addCards(landed);
    capture.startCluster(a, landed, "apart");
    const works = landed.map(() => later());
    const done = landed.map((card, i) => capture.finish(card, a, works[i].promise));
    works[0].settle(hoursOf(9 * 3600));
    works[1].settle(hoursOf(2 * 3600));
    await Promise.all(done);
    t.clock.advance(1000);
    app.motion.advanceTweens(t.clock.ms);
    const zoom = app.camera.zoom;
    const drawing = groupDrawing(
      landed.map((card) => app.scene.cards.get(card.id)!.rect),
      zoom,
    )!;
    for (const label of around.ink.labels)
      expect(rectsOverlap(drawing, labelBounds(label))).toBe(false);
    const theirs = groupDrawing(
      around.cards.map((card) => card.rect),
      zoom,
    );
    if (theirs !== undefined) expect(rectsOverlap(drawing, theirs)).toBe(false);
  });
});

describe("cards whose measuring fails", () => {
  /** Two 3 × 2 manual cards side by side around the origin, where a paste will land. */
  function neighbours(): Card[] {
    const at = "2026-01-01T00:00:00.000Z";
    return ["left", "right"].map((id, i) => ({
      id,
      title: id,
      type: "task",
      rect: { x: -3 + 3 * i, y: -1, w: 3, h: 2 },
      hours: 6,
      progress: 0,
      source: { kind: "manual" },
      estimate: { kind: "manual" },
      createdAt: at,
      updatedAt: at,
    }));
  }

  it.each([
    ["a failed lookup", new Error("The page answered HTTP 404")],
    ["a page without a size", new UnsizedError("No readable text on the page")],
  ])(
    "after %s, a card pasted onto others keeps its size and moves clear of them",
    async (_, error) => {
      const { capture, app, a, t } = await setup();
      app.model.addCards(neighbours());
      const [card] = capture.land(a, [createLinkCard("https://example.com/x", { x: 0, y: 0 })], {
        x: 0,
        y: 0,
      });
      const size = { w: card.rect.w, h: card.rect.h };
      const work = later();
      const done = capture.finish(card, a, work.promise);
      work.fail(error);
      await done;
      t.clock.advance(1000);
      app.motion.advanceTweens(t.clock.ms);
      const now = app.scene.cards.get(card.id)!;
      expect(now.estimate.kind).toBe("failed");
      expect({ w: now.rect.w, h: now.rect.h }).toEqual(size);
      for (const other of neighbours()) expect(rectsOverlap(now.rect, other.rect)).toBe(false);
      // The move belongs to the landing: one undo takes the card away.
      expect(app.steps.undoLabel).toMatch(/^adding/);
      app.steps.undo();
      expect(app.scene.cards.has(card.id)).toBe(false);
    },
  );

  it("a failure among cards landed together repacks them clear of the rest", async () => {
    const { capture, app, a, t } = await setup();
    app.model.addCards(neighbours());
    const landed = capture.land(
      a,
      [1, 2].map((i) => createLinkCard(`https://example.com/${i}`, { x: 0, y: 0 })),
      { x: 0, y: 0 },
    );
    const works = landed.map(() => later());
    const done = landed.map((card, i) => capture.finish(card, a, works[i].promise));
    works[0].fail(new Error("Timed out"));
    await done[0];
    t.clock.advance(1000);
    app.motion.advanceTweens(t.clock.ms);
    const rects = landed.map((card) => app.scene.cards.get(card.id)!.rect);
    expect(rectsOverlap(rects[0], rects[1])).toBe(false);
    for (const rect of rects)
      for (const other of neighbours()) expect(rectsOverlap(rect, other.rect)).toBe(false);
    works[1].settle(hoursOf(7200));
    await done[1];
  });
});

describe("results that arrive late", () => {
  it("go to the card's file when its canvas was left, and nowhere when the card was deleted", async () => {
    const { capture, app, a, b, open, store } = await setup();
    const [kept, deleted] = capture.land(
      a,
      [
        createLinkCard("https://example.com/k", { x: 0, y: 0 }),
        createLinkCard("https://example.com/d", { x: 5, y: 0 }),
      ],
      { x: 0, y: 0 },
    );
    await store.saveCard(a, app.scene.cards.get(kept.id)!);
    const first = later();
    const second = later();
    const keptDone = capture.finish(kept, a, first.promise);
    const deletedDone = capture.finish(deleted, a, second.promise);
    open.id = b;
    app.loadScene();
    first.settle({ ...hoursOf(7200), title: "Measured" });
    second.settle(hoursOf(7200));
    await Promise.all([keptDone, deletedDone]);
    expect(app.allCards).toEqual([]);
    expect(await store.readCard(a, kept.id)).toMatchObject({ title: "Measured", hours: 2 });
    expect(await store.cardExists(a, deleted.id)).toBe(false);
  });
});

describe("files", () => {
  it.each([
    { names: ["page.html"], told: `1${skippedFilesText}: page.html` },
    {
      names: ["1.svg", "2.svg", "3.svg", "4.svg", "5.svg", "6.svg", "7.svg"],
      told: `7${skippedFilesText}: 1.svg, 2.svg, 3.svg, 4.svg, 5.svg and 2 more`,
    },
  ])("tells of skipped files by name, up to a few: $told", ({ names, told }) => {
    expect(new SkippedFiles(names).message).toBe(told);
  });

  it("skips files of unknown types, copies the others and measures them", async () => {
    const { capture, app, a, store, errors } = await setup();
    await capture.fromFiles(
      [file("notes.md", "word ".repeat(2380)), file("a.png", "x"), file("b.zip", "x")],
      {
        x: 0,
        y: 0,
      },
    );
    expect(String(errors[0])).toBe(`SkippedFiles: 2${skippedFilesText}: a.png, b.zip`);
    await settle();
    await settle();
    const [card] = app.allCards;
    expect(card).toMatchObject({ title: "notes", type: "document", estimate: { kind: "derived" } });
    expect(card.hours).toBeCloseTo(10 / 60, 9);
    expect(new TextDecoder().decode(await store.readAsset(a, "Files/notes.md"))).toContain("word");
  });
});

describe("work an earlier run left unfinished", () => {
  it("measures pending cards again from their copies, or fails them with a reason", async () => {
    const { capture, app, a, store } = await setup();
    const now = new Date();
    const copied = createFileCard("kept.md", "text", "Files/kept.md", { x: 0, y: 0 }, now);
    const uncopied = createFileCard("lost.pdf", "pdf", "Files/lost.pdf", { x: 9, y: 0 }, now);
    const link = createLinkCard("https://example.com/a", { x: 18, y: 0 });
    const manual: Card = { ...link, id: "m", source: { kind: "manual" } };
    await store.writeAsset(a, "Files/kept.md", new TextEncoder().encode("word ".repeat(2380)));
    app.model.addCards([copied, uncopied, link, manual]);
    await capture.resumePending(a, app.allCards);
    const estimate = (id: string) => app.scene.cards.get(id)!.estimate;
    expect(estimate(copied.id)).toMatchObject({ kind: "derived" });
    expect(estimate(uncopied.id)).toMatchObject({ kind: "failed", reason: fileNotCopiedText });
    // Without a network here the lookup fails; it is tried, not left pending.
    expect(estimate(link.id)).toMatchObject({ kind: "failed" });
    expect(estimate(manual.id)).toMatchObject({ kind: "failed", reason: nothingToMeasureText });
  });

  /** A store whose first read of one file never ends, as a page that ended under it. */
  class HeldRead extends MemoryFileStore {
    reading = false;
    constructor(private readonly path: string) {
      super();
    }
    override async readBytes(path: string): Promise<Uint8Array | undefined> {
      if (!path.endsWith(this.path) || this.reading) return super.readBytes(path);
      this.reading = true;
      return new Promise(() => undefined);
    }
  }

  it.each([
    ["ended under it", { kind: "failed", reason: stoppedMeasuringText }],
    ["closed cleanly", { kind: "derived" }],
  ])(
    "a file being measured when the page %s: on the record before measuring, then %j",
    async (ending, expected) => {
      const fs = new HeldRead("Files/big.md");
      const first = await setup(fs);
      const { a } = first;
      const card = createFileCard("big.md", "text", "Files/big.md", { x: 0, y: 0 }, new Date());
      await first.store.writeAsset(
        a,
        "Files/big.md",
        new TextEncoder().encode("word ".repeat(700)),
      );
      first.app.model.addCards([card]);
      void first.capture.measureStored(a, card.id, "Files/big.md", "text");
      await vi.waitFor(() => expect(fs.reading).toBe(true));
      expect(await first.store.readMeasuring(a)).toEqual([card.id]);
      if (ending === "closed cleanly") await first.capture.closing();
      // The next page opens the canvas with the card still pending.
      const next = new CaptureController({
        app: testController().controller,
        store: new DataStore(fs),
        currentCanvasId: () => a,
        rates: () => first.app.rates(),
        reportError: () => undefined,
      });
      next.app.model.addCards([card]);
      await next.resumePending(a, next.app.allCards);
      expect(next.app.scene.cards.get(card.id)!.estimate).toMatchObject(expected);
      expect(await next.store.readMeasuring(a)).toEqual([]);
    },
  );

  it("a file that failed for ending its page is measured when the user adds it again", async () => {
    const { capture, app, a, store } = await setup();
    await store.saveMeasuring(a, ["gone"]);
    const card: Card = {
      ...createFileCard("big.md", "text", "Files/big.md", { x: 0, y: 0 }, new Date()),
      id: "gone",
    };
    app.model.addCards([card]);
    await capture.resumePending(a, app.allCards);
    expect(app.scene.cards.get("gone")!.estimate).toMatchObject({ reason: stoppedMeasuringText });
    await capture.fromFiles([file("big.md", "word ".repeat(700))], { x: 20, y: 0 });
    await vi.waitFor(() =>
      expect(app.allCards.find((c) => c.id !== "gone")?.estimate).toMatchObject({
        kind: "derived",
      }),
    );
    expect(await store.readMeasuring(a)).toEqual([]);
  });

  it("leaves alone cards whose resolution runs in this session", async () => {
    const { capture, app, a } = await setup();
    const [card] = capture.land(a, [createLinkCard("https://example.com/r", { x: 0, y: 0 })], {
      x: 0,
      y: 0,
    });
    const work = later();
    const done = capture.finish(card, a, work.promise);
    await capture.resumePending(a, app.allCards);
    expect(app.scene.cards.get(card.id)!.estimate).toEqual({ kind: "pending" });
    work.settle(hoursOf(3600));
    await done;
    expect(app.scene.cards.get(card.id)!.hours).toBe(1);
  });

  it("is settled only once a pasted note is written and its card placed", async () => {
    const { capture, app, a, store } = await setup();
    void capture.addMarkdown("# Kept\n\nwords", { x: 0, y: 0 });
    await capture.settled();
    const [card] = app.allCards;
    expect(card).toBeDefined();
    expect(await store.readContent(a, card)).toContain("words");
  });
});

describe("files past their size bound", () => {
  it("are neither read nor copied, and their cards fail with the bound", async () => {
    const { capture, app, a, store } = await setup();
    let read = false;
    const huge = (name: string, size: number) => ({
      name,
      size,
      arrayBuffer: async () => {
        read = true;
        return new ArrayBuffer(0);
      },
    });
    await capture.fromFiles(
      [huge("big.pdf", maxDocumentBytes + 1), huge("long.mp4", maxRecordingBytes + 1)],
      { x: 0, y: 0 },
    );
    await settle();
    await settle();
    const estimates = app.allCards.map((card) => card.estimate);
    expect(estimates).toEqual([
      { kind: "failed", reason: fileTooLargeText("pdf") },
      { kind: "failed", reason: fileTooLargeText("video") },
    ]);
    expect(read).toBe(false);
    expect(await store.readAsset(a, "Files/big.pdf")).toBeUndefined();
  });
});

/**
 * A controller whose files come from the desktop app's record of a drop: each file the user
 * offered, with its bytes, taken once as a drop takes them.
 */
/** A folder among the things a drop brought. */
const folderEntry = { folder: true } as const;

async function offering(files: Record<string, string | { size: number } | typeof folderEntry>) {
  const fs = new OfferingFileStore();
  const records: OfferedRecord[] = [];
  for (const [name, content] of Object.entries(files)) {
    const id = records.length + 1;
    if (typeof content !== "string" && "folder" in content) {
      records.push({ id, name, size: 0, folder: true });
      continue;
    }
    const bytes = new TextEncoder().encode(typeof content === "string" ? content : "");
    fs.offered.set(id, bytes);
    records.push({ id, name, size: typeof content === "string" ? bytes.length : content.size });
  }
  const s = await setup(fs, (given) => withOffered(given, async () => records.splice(0)));
  return { ...s, fs };
}

describe("files the user offered the desktop app", () => {
  it("are copied by the host from the file, never read by the page, and measured from the copy", async () => {
    const { capture, app, a, fs } = await offering({ "notes.md": "word ".repeat(2380) });
    // A drop from a file manager shows the page no files of its own.
    await capture.fromFiles([], { x: 0, y: 0 });
    await settle();
    await settle();
    const [card] = app.allCards;
    expect(card).toMatchObject({ title: "notes", estimate: { kind: "derived" } });
    expect(card.hours).toBeCloseTo(10 / 60, 9);
    expect(fs.imported).toEqual([`canvases/${a}/Files/notes.md`]);
  });

  it("are copied again after a failed copy, once the disk takes it, and measured then", async () => {
    const { capture, app, a, fs } = await offering({ "notes.md": "word ".repeat(2380) });
    fs.failure = "No space left on device";
    await capture.fromFiles([], { x: 0, y: 0 });
    await settle();
    await settle();
    const [card] = app.allCards;
    expect(card.estimate).toEqual({ kind: "failed", reason: "No space left on device" });
    expect(capture.unsaved.all.map((entry) => [entry.what, entry.reason])).toEqual([
      ["the file \u201cnotes.md\u201d", "No space left on device"],
    ]);
    fs.failure = undefined;
    await capture.unsaved.retry();
    expect(app.scene.cards.get(card.id)).toMatchObject({ estimate: { kind: "derived" } });
    expect(fs.imported).toEqual([`canvases/${a}/Files/notes.md`, `canvases/${a}/Files/notes.md`]);
    expect(capture.unsaved.size).toBe(0);
  });

  it("keep the bound of a document the page reads whole, but not of a recording", async () => {
    const huge = 5 * 1024 ** 3;
    const { capture, app, a, fs } = await offering({
      "big.pdf": { size: maxDocumentBytes + 1 },
      "film.mp4": { size: huge },
    });
    await capture.fromFiles([], { x: 0, y: 0 });
    await settle();
    await settle();
    const pdf = app.allCards.find((card) => card.title === "big")!;
    expect(pdf.estimate).toEqual({ kind: "failed", reason: fileTooLargeText("pdf") });
    expect(fs.imported).toEqual([`canvases/${a}/Files/film.mp4`]);
  });
});

describe("folders the user offered the desktop app", () => {
  it.each([
    [
      "on the canvas",
      "Files",
      (capture: CaptureController) => capture.fromFiles([], { x: 0, y: 0 }),
    ],
    [
      "on a card",
      "Attachments",
      async (capture: CaptureController, app: App) => {
        const host = createLinkCard("https://example.com/host", { x: 0, y: 0 });
        app.model.addCards([{ ...host, estimate: { kind: "manual" } }]);
        await capture.attachFiles(host.id, []);
      },
    ],
  ])(
    "dropped %s are named in a notice and left out; the files beside them go to %s",
    async (_, folder, drop) => {
      const { capture, app, a, fs, errors } = await offering({
        "Holiday photos": folderEntry,
        "notes.md": "word ".repeat(2380),
        "Old.pdf": folderEntry,
      });
      await drop(capture, app);
      await settle();
      await settle();
      expect(errors.map(String)).toEqual([
        `SkippedFiles: 2${skippedFoldersText}: Holiday photos, Old.pdf`,
      ]);
      expect(fs.imported).toHaveLength(1);
      expect(fs.imported[0]).toMatch(new RegExp(`^canvases/${a}/${folder}/(.+/)?notes\\.md$`));
    },
  );
});

describe("files attached to a card", () => {
  async function withHost(files: Record<string, string>) {
    const s = await offering(files);
    const host = createLinkCard("https://example.com/host", { x: 0, y: 0 });
    s.app.model.addCards([{ ...host, estimate: { kind: "manual" } }]);
    const listed = () => s.app.scene.cards.get(host.id)!.attachments ?? [];
    return { ...s, host, listed };
  }

  it("are listed on their card before their copies land, and settled once they have", async () => {
    const { capture, fs, a, host, listed } = await withHost({ "a.md": "first", "b.md": "second" });
    const release = fs.hold();
    const attaching = capture.attachFiles(host.id, []);
    await capture.recorded();
    expect(listed()).toMatchObject([
      { name: "a.md", copying: true },
      { name: "b.md", copying: true },
    ]);
    release();
    await attaching;
    expect(listed().map((attachment) => "copying" in attachment)).toEqual([false, false]);
    const [first] = listed();
    if (first.kind !== "file") throw new Error("a file attachment");
    expect(new TextDecoder().decode(await fs.readBytes(`canvases/${a}/${first.path}`))).toBe(
      "first",
    );
  });

  it("whose copy fails wait, named, until the copy lands or the user takes them off", async () => {
    const { capture, app, fs, a, host, listed } = await withHost({ "a.md": "first", "b.md": "b" });
    fs.failure = "No space left on device";
    await capture.attachFiles(host.id, []);
    expect(listed()).toMatchObject([
      { name: "a.md", copying: true },
      { name: "b.md", copying: true },
    ]);
    const waiting = () => capture.unsaved.all.map((entry) => [entry.what, entry.reason]);
    const forHost = `for “${host.title}”`;
    expect(waiting()).toEqual([
      [`the file “a.md” ${forHost}`, fs.failure],
      [`the file “b.md” ${forHost}`, fs.failure],
    ]);
    // Taken off while it waits: no longer waited for, and never copied.
    app.content.removeAttachment(host.id, listed()[1]!.id);
    expect(waiting()).toEqual([[`the file “a.md” ${forHost}`, fs.failure]]);

    fs.failure = undefined;
    await capture.unsaved.retry();
    expect(capture.unsaved.size).toBe(0);
    const [first] = listed();
    expect(listed()).toHaveLength(1);
    if (first?.kind !== "file") throw new Error("a file attachment");
    expect(first).not.toHaveProperty("copying");
    expect(new TextDecoder().decode(await fs.readBytes(`canvases/${a}/${first.path}`))).toBe(
      "first",
    );
    expect(fs.imported.filter((path) => path.endsWith("b.md"))).toHaveLength(1);
  });

  it("whose copy the host refuses are taken off again, and the user is told why", async () => {
    const { capture, fs, host, listed, errors } = await withHost({ "a.md": "first" });
    // The host's record of the drop is gone: the file can never be copied from it.
    fs.offered.clear();
    await capture.attachFiles(host.id, []);
    expect(listed()).toEqual([]);
    expect(capture.unsaved.size).toBe(0);
    expect(errors.at(-1)).toBeInstanceOf(NotAttached);
    // In Pellory's words, as the host's refusal is a line of the console.
    const words = hostFailureWords(offerRefusalTexts[0]);
    expect(String(errors.at(-1))).toContain(`a.md${notAttachedText}${words}`);
  });

  it("become cards of their own, copied within the canvas's folder; a recording is never read whole", async () => {
    const { capture, app, a, fs, host, listed, errors } = await withHost({});
    const paths = {
      notes: "Attachments/Host/notes.md",
      film: "Attachments/Host/film.mp4",
      gone: "Attachments/Host/gone.pdf",
    };
    const notes = fileAttachment("notes.md", paths.notes);
    const film = fileAttachment("film.mp4", paths.film);
    const gone = fileAttachment("gone.pdf", paths.gone);
    app.content.attach(host.id, [notes, film, gone]);
    await fs.writeBytes(
      `canvases/${a}/${paths.notes}`,
      new TextEncoder().encode("word ".repeat(2380)),
    );
    await fs.writeBytes(`canvases/${a}/${paths.film}`, new Uint8Array(16));
    fs.readWhole.length = 0;

    await capture.makeCard(host.id, notes.id);
    await capture.makeCard(host.id, film.id);
    await capture.makeCard(host.id, gone.id);
    await capture.settled();
    await settle();
    expect(fs.imported).toEqual([`canvases/${a}/Files/notes.md`, `canvases/${a}/Files/film.mp4`]);
    expect(fs.readWhole).not.toContain(`canvases/${a}/${paths.film}`);
    const made = app.allCards.filter((card) => card.id !== host.id);
    expect(made.map((card) => card.source)).toMatchObject([
      { kind: "file", assetPath: "Files/notes.md" },
      { kind: "file", assetPath: "Files/film.mp4" },
    ]);
    expect(made[0].estimate).toMatchObject({ kind: "derived" });
    // The vanished file is said to be missing, and its attachment stays.
    expect(String(errors.at(-1))).toBe(`Error: ${missingAttachmentText}gone.pdf`);
    expect(listed()).toEqual([gone]);
  });

  it("an earlier run listed are settled when the canvas opens: kept with their file, else taken off", async () => {
    const { capture, app, a, store, host, listed, errors } = await withHost({});
    const kept = {
      ...fileAttachment("kept.pdf", "Attachments/Host/kept.pdf"),
      copying: true as const,
    };
    const lost = {
      ...fileAttachment("lost.pdf", "Attachments/Host/lost.pdf"),
      copying: true as const,
    };
    app.content.attach(host.id, [kept, lost]);
    await store.writeAsset(a, "Attachments/Host/kept.pdf", new Uint8Array([1]));
    await capture.resumePending(a, app.allCards);
    expect(listed()).toEqual([fileAttachment("kept.pdf", "Attachments/Host/kept.pdf")]);
    expect(String(errors.at(-1))).toContain(`lost.pdf${leftUnattachedText}`);
  });
});

describe("new cards the user writes", () => {
  async function blank() {
    const s = await setup();
    const card = (await s.capture.addBlank({ x: 0, y: 0 })) as Card;
    return { ...s, card };
  }

  it("a blank card finished empty is taken back; a drawn one stays", async () => {
    const { capture, app, card } = await blank();
    expect(capture.isBlankNewCard(card.id)).toBe(true);
    expect(capture.endNewCard(card, "  ")).toBe(true);
    expect(app.allCards).toEqual([]);
    expect(app.steps.canUndo).toBe(false);
    const drawn = (await capture.addDrawn({ x: 0, y: 0, w: 3, h: 2 })) as Card;
    expect(capture.endNewCard(drawn, "")).toBe(false);
    expect(app.scene.cards.get(drawn.id)?.rect).toEqual({ x: 0, y: 0, w: 3, h: 2 });
  });

  it("a blank card finished with text takes its title and reading time, named in its step", async () => {
    const { capture, app, card } = await blank();
    const text = "Garden plan\n" + "word ".repeat(4760);
    app.content.setContent(card.id, text);
    expect(capture.endNewCard(app.scene.cards.get(card.id)!, text)).toBe(true);
    const now = app.scene.cards.get(card.id)!;
    expect(now).toMatchObject({ title: "Garden plan" });
    expect(now.hours).toBeCloseTo(20 / 60, 2);
    expect(app.steps.undoLabel).toBe("adding “Garden plan”");
  });

  it.each([
    ["its grip", (app: App, id: string) => app.model.resizeCard(id, { w: 2, h: 1 }), 2],
    ["its hours", (app: App, id: string) => app.model.setHours(id, 3), 3],
  ])("a blank card sized with %s while written keeps that size", async (_, size, hours) => {
    const { capture, app, card } = await blank();
    size(app, card.id);
    const sized = app.scene.cards.get(card.id)!;
    const text = "Short note\nA few words.";
    app.content.setContent(card.id, text);
    // Treated as drawn: the workspace keeps its size and takes only the title from the text.
    expect(capture.endNewCard(app.scene.cards.get(card.id)!, text)).toBe(false);
    const now = app.scene.cards.get(card.id)!;
    expect(now.hours).toBe(hours);
    expect(now.rect).toEqual(sized.rect);
    expect(now.estimate).toEqual({ kind: "manual" });
    expect(capture.newCardId()).toBeUndefined();
  });

  it("an address typed as the first text turns the card into a link card at the same spot", async () => {
    const { capture, app, card } = await blank();
    app.content.setContent(card.id, "https://example.com/essay");
    await settle();
    expect(app.allCards).toHaveLength(1);
    const [link] = app.allCards;
    expect(link.source).toMatchObject({ kind: "link", url: "https://example.com/essay" });
    expect(link.rect.x + link.rect.w / 2).toBeCloseTo(card.rect.x + card.rect.w / 2, 6);
    expect(capture.newCardId()).toBeUndefined();
  });
});

describe("what a lookup found that the disk does not take", () => {
  it("measures the card all the same, and gives it its page once the page is written", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fs = new ScriptedFileStore();
    const { capture, app, a, store } = await setup(fs as unknown as MemoryFileStore);
    fs.fail("writeText", /Pages\//, "No space left on device");
    const at = { x: 0, y: 0 };
    const [card] = capture.land(a, [createLinkCard("https://example.com/p", at)], at);
    const found: Resolution = {
      ...hoursOf(3600),
      title: "Paper",
      page: { markdown: "# Paper", images: [] },
    };
    await capture.finish(card, a, Promise.resolve(found));
    const measured = () => app.scene.cards.get(card.id)!;
    expect(measured()).toMatchObject({ title: "Paper", estimate: { kind: "derived" } });
    expect(measured().source).not.toHaveProperty("pagePath");
    expect(capture.unsaved.all.map((entry) => entry.what)).toEqual([
      "the page of \u201cPaper\u201d",
    ]);
    fs.heal();
    await capture.unsaved.retry();
    expect(measured().source).toMatchObject({ pagePath: "Pages/Paper/page.md" });
    expect(await store.readNote(a, "Pages/Paper/page.md")).toBe("# Paper");
    expect(capture.unsaved.size).toBe(0);
    vi.restoreAllMocks();
  });
});

describe("a link's lookup", () => {
  it("starts once its card is written, and not later than a stalled write allows", async () => {
    const { store, a, t } = await setup();
    vi.useFakeTimers();
    let write = () => {};
    const asked: string[] = [];
    const capture = new CaptureController({
      app: t.controller,
      store,
      currentCanvasId: () => a,
      rates: () => t.controller.rates(),
      reportError: () => undefined,
      written: (_, cards) =>
        new Promise<void>((done) => {
          asked.push(`write ${cards.length}`);
          write = done;
        }),
      makeFetcher: async () => {
        asked.push("lookup");
        throw new Error("no network in this test");
      },
    });
    capture.fromUrls(["https://a.example/1", "https://a.example/2"], { x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual(["write 2"]);
    write();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual(["write 2", "lookup"]);

    // A write that never ends holds the next lookup up only so long.
    capture.fromUrls(["https://a.example/3"], { x: 9, y: 0 });
    await vi.advanceTimersByTimeAsync(writtenFirstLimitMs - 1);
    expect(asked).toEqual(["write 2", "lookup", "write 1"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked.at(-1)).toBe("lookup");
    vi.useRealTimers();
  });
});

describe("files the host measures in a process of its own", () => {
  const report: Resolution = {
    title: "A Report",
    basis: { measure: "words", count: 1200 },
    coverBytes: { bytes: new Uint8Array([0xff, 0xd8, 0xff]), extension: "jpg" },
  };
  const walk: Resolution = {
    title: "Harbour Walk",
    basis: { measure: "duration", seconds: 184 },
    coverBytes: { bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]), extension: "png" },
    waveform: [0, 40, 100],
  };
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().install();
  });
  afterEach(() => shell.uninstall());

  it.each([
    ["a document", "report.pdf", "pdf", report],
    ["a text file", "notes.md", "text", { basis: { measure: "words", count: 3 }, text: "a b c" }],
    ["a recording", "walk.mp3", "audio", walk],
  ] as const)(
    "measures %s dropped on the canvas by its stored copy, off the measuring record",
    async (_, name, type, resolution: Resolution) => {
      shell.answer("measure_document", () => resolutionAnswer(resolution));
      const { capture, app, a, store } = await setup();
      await capture.fromFiles([file(name, "bytes the page never reads")], { x: 0, y: 0 });
      await vi.waitFor(() => expect(app.allCards[0]?.estimate.kind).toBe("derived"));
      const [card] = app.allCards;
      expect(shell.callsOf("measure_document").map((call) => call.args)).toEqual([
        { path: `canvases/${a}/Files/${name}`, type, what: "resolution" },
      ]);
      expect(card).toMatchObject({ estimate: { basis: resolution.basis } });
      expect(card.title).toBe(resolution.title ?? name.replace(/\.\w+$/, ""));
      expect(card.waveform).toEqual(resolution.waveform);
      if (resolution.coverBytes !== undefined) {
        expect(await store.readAsset(a, card.cover!)).toEqual(resolution.coverBytes.bytes);
      }
      expect(await store.readMeasuring(a)).toEqual([]);
    },
  );

  it("measures again a recording an earlier page was measuring itself when it ended", async () => {
    shell.answer("measure_document", () => resolutionAnswer(walk));
    const { capture, app, a, store } = await setup();
    await store.writeAsset(a, "Files/walk.mp3", new Uint8Array([0x49, 0x44, 0x33]));
    await store.saveMeasuring(a, ["left"]);
    const card: Card = {
      ...createFileCard("walk.mp3", "audio", "Files/walk.mp3", { x: 0, y: 0 }, new Date()),
      id: "left",
    };
    app.model.addCards([card]);
    await capture.resumePending(a, app.allCards);
    expect(app.scene.cards.get("left")!.estimate).toEqual({ kind: "derived", basis: walk.basis });
    expect(await store.readMeasuring(a)).toEqual([]);
  });

  it.each([
    [
      "the host's reason",
      () => shell.refuse("measure_document", "Measuring the file stopped unexpectedly"),
      "Measuring the file stopped unexpectedly",
    ],
    [
      "a reason of its own for an answer that is no measurement",
      () => shell.answer("measure_document", { basis: "lots" }),
      unreadableMeasureText,
    ],
  ])("fails the card with %s; its copy stays", async (_, answer, reason) => {
    answer();
    const { capture, app, a, store } = await setup();
    await capture.fromFiles([file("book.epub", "PK")], { x: 0, y: 0 });
    await vi.waitFor(() => expect(app.allCards[0]?.estimate.kind).toBe("failed"));
    expect(app.allCards[0].estimate).toEqual({ kind: "failed", reason });
    expect(await store.readAsset(a, "Files/book.epub")).toBeDefined();
  });

  it("has a PDF attachment's first page drawn by the host from its copy", async () => {
    shell.answer("measure_document", () => previewAnswer(report.coverBytes));
    const { capture, app, a, store } = await setup();
    const host = { ...createLinkCard("https://example.com/h", { x: 0, y: 0 }), id: "host" };
    app.model.addCards([{ ...host, estimate: { kind: "manual" } }]);
    await capture.attachFiles(host.id, [file("slides.pdf", "%PDF-1.7")]);
    const [attachment] = app.scene.cards.get(host.id)!.attachments!;
    expect(shell.callsOf("measure_document")[0].args).toMatchObject({
      type: "pdf",
      what: "preview",
    });
    if (attachment.kind !== "file") throw new Error("not a file attachment");
    expect(await store.readAsset(a, attachment.preview!)).toEqual(report.coverBytes!.bytes);
  });
});
