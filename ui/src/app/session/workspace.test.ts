import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cardClipboardText } from "../../canvas/clipboard";
import { squareCard, testController } from "../../canvas/controllerTesting";
import type { Card } from "../../model/card";
import { DataStore, loadBatchSize } from "../../storage/dataStore";
import { jsonText } from "../../storage/jsonFiles";
import { manifestPath } from "../../storage/manifest";
import { MemoryFileStore } from "../../storage/memoryFileStore";
import { fileAttachment, noteAttachment, noteCard, taskCard } from "../../storage/testing/cards";
import { CaptureController } from "../../intake/captureController";
import type { UnheardDrops } from "../../intake/fileIntake";
import { offeredFile, withOffered } from "../../intake/offered";
import { rectCenter } from "../../model/rect";
import { cardFilePaths } from "../../model/cardPaths";
import { OfferingFileStore } from "../../storage/testing/offeringStore";
import { ScriptedFileStore } from "../../storage/testing/scriptedFileStore";
import { KeptAside } from "../../storage/keptAside";
import { Workspace, type WorkspaceOptions } from "./workspace";
import type { WorkspaceCapture } from "./workspaceCapture";

const draftText = ".pellory/drafts/k1.md";

/** A store holding canvases made in the given order, each with the given cards. */
async function storeWith(
  canvases: { title: string; cards?: Card[]; camera?: boolean }[],
  lastOpened?: string,
): Promise<{ fs: MemoryFileStore; ids: string[] }> {
  const fs = new MemoryFileStore();
  const store = new DataStore(fs);
  await store.open();
  const ids: string[] = [];
  for (const [i, canvas] of canvases.entries()) {
    const meta = await store.createCanvas(canvas.title, new Date(Date.UTC(2026, 0, 1 + i)));
    if (canvas.camera) await store.saveCanvasCamera(meta, { x: 5, y: 6, zoom: 80 });
    for (const card of canvas.cards ?? []) await store.saveCard(meta.id, card);
    ids.push(meta.id);
  }
  if (lastOpened !== undefined) await store.setLastOpenedCanvas(lastOpened);
  return { fs, ids };
}

async function openOn(fs: MemoryFileStore, options: WorkspaceOptions = {}) {
  const t = testController();
  const errors: unknown[] = [];
  const workspace = await Workspace.open(fs, t.controller, {
    flushTargets: null,
    reportError: (error) => errors.push(error),
    ...options,
  });
  return { workspace, controller: t.controller, errors, clock: t.clock };
}

async function manifestOf(fs: MemoryFileStore): Promise<Record<string, unknown>> {
  return JSON.parse((await fs.readText(manifestPath))!);
}

const cardIds = (w: Workspace) => w.app.allCards.map((c) => c.id).sort();

describe("opening the data", () => {
  it("makes, opens and remembers My canvas in a fresh folder", async () => {
    const fs = new MemoryFileStore();
    const { workspace } = await openOn(fs);
    expect(workspace.canvases.map((c) => c.title)).toEqual(["My canvas"]);
    expect(workspace.current.id).toBe("My canvas");
    expect((await manifestOf(fs)).lastOpenedCanvasId).toBe("My canvas");
  });

  it.each([
    ["no last opened canvas", undefined, "Older"],
    ["a last opened canvas that is gone", "Deleted", "Older"],
    ["the newer canvas last opened", "Newer", "Newer"],
  ])("opens the right canvas with %s", async (_, last, expected) => {
    const { fs } = await storeWith([{ title: "Older" }, { title: "Newer" }], last);
    const { workspace } = await openOn(fs);
    expect(workspace.current.title).toBe(expected);
  });

  it.each([
    ["where a page that ended was, at its view", "Older", "Older", { x: 1, y: 2, zoom: 40 }],
    ["the last opened canvas when that one is gone", "Deleted", "Newer", { x: 5, y: 6, zoom: 80 }],
  ])("opens %s", async (_, canvasId, title, camera) => {
    const { fs } = await storeWith([{ title: "Older" }, { title: "Newer", camera: true }], "Newer");
    const { workspace, controller } = await openOn(fs, {
      revisit: { canvasId, camera: { x: 1, y: 2, zoom: 40 } },
    });
    expect(workspace.current.title).toBe(title);
    expect(controller.camera).toEqual(camera);
  });

  it("hands the cards to the controller in batches of 64", async () => {
    const cards = Array.from({ length: 2 * loadBatchSize + 5 }, (_, i) => taskCard(`c${i}`));
    const { fs } = await storeWith([{ title: "Big", cards }]);
    const t = testController();
    const insert = vi.spyOn(t.controller.model, "insertCards");
    await Workspace.open(fs, t.controller, { flushTargets: null });
    expect(insert.mock.calls.map(([batch]) => batch.length)).toEqual([64, 64, 5]);
    expect(t.controller.allCards).toHaveLength(cards.length);
  });

  it("fits a canvas without a camera to its cards and opens one with a camera at it", async () => {
    const far = [squareCard("a", 100, 100), squareCard("b", 104, 100)];
    const { fs, ids } = await storeWith([
      { title: "Loose", cards: far },
      { title: "Placed", cards: far, camera: true },
    ]);
    const { workspace, controller } = await openOn(fs);
    controller.motion.advanceFlight(Number.MAX_SAFE_INTEGER);
    expect(controller.camera.x).toBeGreaterThan(90);
    await workspace.openCanvas(ids[1]!);
    expect(controller.camera).toEqual({ x: 5, y: 6, zoom: 80 });
  });

  it.each([
    { name: "lost", damage: (fs: MemoryFileStore, path: string) => fs.remove(path) },
    { name: "an empty", damage: (fs: MemoryFileStore, path: string) => fs.writeText(path, "") },
  ])(
    "opens the cards of a canvas with $name canvas.json instead of making a new one",
    async (c) => {
      const { fs, ids } = await storeWith([
        { title: "Trip", cards: [taskCard("t1"), taskCard("t2")] },
      ]);
      await c.damage(fs, `canvases/${ids[0]}/.pellory/canvas.json`);
      const { workspace } = await openOn(fs);
      expect(workspace.canvases.map((c) => c.title)).toEqual(["Trip"]);
      expect(cardIds(workspace)).toEqual(["t1", "t2"]);
      expect(await fs.list("canvases")).toEqual(["Trip"]);
    },
  );

  it("seeds a sample canvas once, beside My canvas, without opening it", async () => {
    const fs = new MemoryFileStore();
    const first = await openOn(fs, { sampleCards: 50 });
    expect(first.workspace.canvases.map((c) => c.title)).toEqual(["My canvas", "Sample"]);
    expect(first.workspace.current.title).toBe("My canvas");
    const sample = await first.workspace.store.loadScene("Sample");
    expect(sample.cards.size).toBe(50);
    const again = await openOn(fs, { sampleCards: 50 });
    expect(again.workspace.canvases.map((c) => c.title)).toEqual(["My canvas", "Sample"]);
  });
});

describe("switching canvases", () => {
  it("keeps only the last of two quick openings", async () => {
    const { fs, ids } = await storeWith([
      { title: "Home" },
      { title: "A", cards: [taskCard("a1")] },
      { title: "B", cards: [taskCard("b1"), taskCard("b2")] },
    ]);
    const { workspace } = await openOn(fs);
    const a = workspace.openCanvas(ids[1]!);
    const b = workspace.openCanvas(ids[2]!);
    await Promise.all([a, b]);
    expect(workspace.current.title).toBe("B");
    expect(cardIds(workspace)).toEqual(["b1", "b2"]);
    expect((await manifestOf(fs)).lastOpenedCanvasId).toBe(ids[2]);
  });

  it("refreshes an opened canvas's cards once it is drawn, and not once it was left", async () => {
    const { fs, ids } = await storeWith([
      { title: "A", cards: [taskCard("a1")] },
      { title: "B", cards: [taskCard("b1"), taskCard("b2")] },
    ]);
    const refreshed: [string, string, string[]][] = [];
    const pass =
      (name: string) =>
      async (canvasId: string, cards: readonly Card[]): Promise<void> =>
        void refreshed.push([name, canvasId, cards.map((card) => card.id).sort()]);
    const held: (() => void)[] = [];
    const { workspace } = await openOn(fs, {
      capture: () => ({
        addMarkdown: async () => undefined,
        fillDetails: pass("details"),
        refreshYouTube: pass("youtube"),
        resumePending: pass("pending"),
      }),
      afterFrame: (work) => void held.push(work),
    });
    expect(refreshed).toEqual([]);

    await workspace.openCanvas(ids[1]!);
    for (const work of held.splice(0)) work();
    const onB: [string, string, string[]][] = ["details", "youtube", "pending"].map((name) => [
      name,
      ids[1]!,
      ["b1", "b2"],
    ]);
    expect(refreshed).toEqual(onB);
  });

  it("writes what is pending before another canvas opens", async () => {
    const { fs, ids } = await storeWith([{ title: "A" }, { title: "B" }]);
    const { workspace, controller } = await openOn(fs);
    controller.model.addCard(squareCard("fresh", 0));
    await workspace.openCanvas(ids[1]!);
    expect(await fs.exists("canvases/A/.pellory/cards/fresh.json")).toBe(true);
  });

  it.each(["switch", "close"] as const)(
    "lets a view hand over a change of the canvas it is leaving (%s), and writes it",
    async (how) => {
      const { fs, ids } = await storeWith([{ title: "A", cards: [taskCard("t")] }, { title: "B" }]);
      const { workspace, controller } = await openOn(fs);
      workspace.onLeave(() => controller.model.setProgress("t", 0.4));
      await (how === "switch" ? workspace.openCanvas(ids[1]!) : workspace.flushForClose());
      expect((await workspace.store.readCard(ids[0]!, "t"))?.progress).toBe(0.4);
      expect(await workspace.store.readProgress(ids[0]!)).toEqual([
        expect.objectContaining({ cardId: "t", fill: 0.4 }),
      ]);
    },
  );

  it("opens a canvas again at the camera it was left at, and keeps that camera stored", async () => {
    const { fs, ids } = await storeWith([
      { title: "A", camera: true },
      { title: "B", camera: true },
    ]);
    const { workspace, controller } = await openOn(fs);
    const left = { x: -40, y: 12, zoom: 210 };
    controller.motion.setCamera(left);
    controller.view.frame(0);
    await workspace.openCanvas(ids[1]!);
    await workspace.openCanvas(ids[0]!);
    expect(controller.camera).toEqual(left);
    await workspace.flush();
    const stored = JSON.parse((await fs.readText("canvases/A/.pellory/canvas.json"))!);
    expect(stored.camera).toEqual(left);
  });

  it("keeps each canvas's undo history for the run", async () => {
    const { ids, fs } = await storeWith([{ title: "A" }, { title: "B" }]);
    const { workspace, controller } = await openOn(fs);
    controller.model.addCard(squareCard("x", 0));
    await workspace.openCanvas(ids[1]!);
    expect(controller.steps.undoLabel).toBeUndefined();
    await workspace.openCanvas(ids[0]!);
    expect(controller.steps.undoLabel).toMatch(/adding/);
    controller.steps.undo();
    expect(controller.allCards).toEqual([]);
  });

  it("names a blank new canvas My canvas in a free folder, and opens it", async () => {
    const fs = new MemoryFileStore();
    const { workspace } = await openOn(fs);
    const told = vi.fn();
    workspace.onChange(told);
    await workspace.createCanvas("   ");
    expect(workspace.current).toMatchObject({ id: "My canvas 2", title: "My canvas" });
    expect(workspace.canvases).toHaveLength(2);
    expect(told).toHaveBeenCalled();
  });
});

describe("suspending the autosave", () => {
  it("writes nothing while suspended and writes again after resuming", async () => {
    const fs = new MemoryFileStore();
    const { workspace, controller } = await openOn(fs);
    await workspace.suspend();
    expect(workspace.autosave).toBeUndefined();
    controller.model.addCard(squareCard("while", 0));
    workspace.resume();
    controller.model.addCard(squareCard("after", 3));
    await workspace.flush();
    expect(await fs.exists("canvases/My canvas/.pellory/cards/while.json")).toBe(false);
    expect(await fs.exists("canvases/My canvas/.pellory/cards/after.json")).toBe(true);
  });
});

describe("pasted text", () => {
  function recordingCapture(calls: unknown[][]): () => WorkspaceCapture {
    return () => ({
      addMarkdown: async (text, point) => void calls.push(["markdown", text, point]),
      fromUrls: (urls, point) => void calls.push(["urls", urls, point]),
    });
  }

  it.each([
    ["   \n ", []],
    [
      "https://a.example/x\nhttps://b.example/y",
      [["urls", ["https://a.example/x", "https://b.example/y"]]],
    ],
    ["Read https://a.example/x later", [["markdown", "Read https://a.example/x later"]]],
    ["# Plans\nsome words", [["markdown", "# Plans\nsome words"]]],
  ])("routes %j", async (text, expected) => {
    const calls: unknown[][] = [];
    const { workspace } = await openOn(new MemoryFileStore(), {
      capture: recordingCapture(calls),
    });
    await workspace.pasteText(text, { x: 1, y: 2 });
    expect(calls).toEqual(expected.map((call) => [...call, { x: 1, y: 2 }]));
  });

  it("copies a card pasted from another canvas, with its files, at the point", async () => {
    const note = noteCard("n1", "Notes/Idea.md");
    const { fs } = await storeWith([{ title: "Home" }, { title: "Other", cards: [note] }]);
    await fs.writeText("canvases/Other/Notes/Idea.md", "# Idea");
    const { workspace, controller } = await openOn(fs);
    await workspace.pasteText(cardClipboardText("Other", note), { x: 10, y: 20 });
    const [copy] = controller.allCards;
    expect(copy!.id).not.toBe("n1");
    expect(copy!.rect.x + copy!.rect.w / 2).toBeCloseTo(10);
    expect(await fs.readText("canvases/Home/Notes/Idea.md")).toBe("# Idea");
    expect(controller.steps.undoLabel).toMatch(/adding/);
  });

  it("keeps addresses as a note when no capture takes links", async () => {
    const calls: unknown[][] = [];
    const { workspace } = await openOn(new MemoryFileStore(), {
      capture: () => ({
        addMarkdown: async (text, point) => void calls.push(["markdown", text, point]),
      }),
    });
    await workspace.pasteText("https://a.example/x", { x: 1, y: 2 });
    expect(calls).toEqual([["markdown", "https://a.example/x", { x: 1, y: 2 }]]);
  });

  it("makes a note card named after the text's title", async () => {
    const fs = new MemoryFileStore();
    const { workspace, controller } = await openOn(fs);
    await workspace.pasteText("# Reading list\nThree books.", { x: 0, y: 0 });
    const [card] = controller.allCards;
    expect(card).toMatchObject({
      title: "Reading list",
      source: { kind: "markdown", path: "Notes/Reading list.md" },
    });
    expect(await fs.readText("canvases/My canvas/Notes/Reading list.md")).toContain("Three books.");
  });
});

describe("closing with material in flight", () => {
  it("lands a note pasted just before the close with its card saved", async () => {
    const fs = new MemoryFileStore();
    const { workspace } = await openOn(fs);
    void workspace.pasteText("# Last thought\nwritten just before quitting.", { x: 0, y: 0 });
    await workspace.flushForClose();
    const reopened = await openOn(fs);
    const [card] = reopened.controller.allCards;
    expect(card).toMatchObject({ source: { path: "Notes/Last thought.md" } });
    expect(await fs.readText("canvases/My canvas/Notes/Last thought.md")).toContain("quitting");
  });
});

describe("what is written for a card before the card itself", () => {
  const note = noteCard("n1", "Notes/Idea.md", { title: "Idea" });
  const record = "canvases/Home/.pellory/landing-pending.json";

  it.each([
    ["a pasted note's text", "# Last thought\nwords", "Notes/Last thought.md"],
    ["a pasted card's copy of its text", cardClipboardText("Home", note), "Notes/Idea 2.md"],
  ])("is written once its card is recorded: %s", async (_, pasted, file) => {
    const { fs } = await storeWith([{ title: "Home", cards: [note] }]);
    await fs.writeText("canvases/Home/Notes/Idea.md", "# Idea\nwords");
    const scripted = new ScriptedFileStore();
    for (const [path, content] of fs.files) scripted.memory.files.set(path, content);
    const { workspace, controller } = await openOn(scripted as unknown as MemoryFileStore);
    const recording = scripted.hold("writeText", record);
    const pasting = workspace.pasteText(pasted, { x: 0, y: 0 });
    for (let turn = 0; turn < 5; turn++) await new Promise((done) => setTimeout(done, 0));
    expect(await scripted.memory.exists(`canvases/Home/${file}`)).toBe(false);
    recording();
    await pasting;
    expect(await scripted.memory.exists(`canvases/Home/${file}`)).toBe(true);
    await workspace.flushForClose();
    // Once the card that lists its text has landed, nothing is left to make again.
    expect(controller.allCards.flatMap(cardFilePaths)).toContain(file);
    expect(await scripted.memory.exists(record)).toBe(false);
  });
});

describe("a file dropped on a card just before the close", () => {
  it("has its card's record written before its copy ends, and is on the card with its file", async () => {
    const host = taskCard("host");
    const { fs } = await storeWith([{ title: "My canvas", cards: [host] }]);
    const offering = new OfferingFileStore();
    for (const [path, content] of fs.files) offering.files.set(path, content);
    offering.offered.set(1, new TextEncoder().encode("talk"));
    const taken = [{ id: 1, name: "talk.pdf", size: 4 }];
    const { workspace } = await openOn(offering, {
      capture: (w) =>
        new CaptureController({
          app: w.app,
          store: w.store,
          currentCanvasId: () => w.current.id,
          rates: () => w.settings.rates,
          reportError: w.reportError,
          offered: (given) => withOffered(given, async () => taken.splice(0)),
        }),
    });
    const stored = async () =>
      JSON.parse((await offering.readText("canvases/My canvas/.pellory/cards/host.json"))!) as Card;
    const release = offering.hold();
    // A drop from a file manager: the page sees no files; the host holds them.
    workspace.attachFiles("host", []);
    const closing = workspace.flushForClose();
    await vi.waitFor(async () =>
      expect((await stored()).attachments).toMatchObject([{ name: "talk.pdf", copying: true }]),
    );
    release();
    await closing;
    const [attachment] = (await stored()).attachments!;
    expect(attachment).not.toHaveProperty("copying");
    if (attachment.kind !== "file") throw new Error("a file attachment");
    expect(await offering.readBytes(`canvases/My canvas/${attachment.path}`)).toEqual(
      new TextEncoder().encode("talk"),
    );
  });
});

/**
 * A workspace over a store that copies the files a drop offers it (`notes.md`, a document the
 * page measures from the copy), with the capture writing cards first as the page's does.
 */
async function offeringWorkspace(fs: OfferingFileStore, options: WorkspaceOptions = {}) {
  fs.offered.set(1, new TextEncoder().encode("word ".repeat(2380)));
  const taken = [{ id: 1, name: "notes.md", size: 5 * 2380 }];
  return openOn(fs, {
    capture: (w) =>
      new CaptureController({
        app: w.app,
        store: w.store,
        currentCanvasId: () => w.current.id,
        rates: () => w.settings.rates,
        reportError: w.reportError,
        unsaved: w.unsaved,
        written: (canvasId, cards) => w.writeCardsNow(canvasId, cards),
        offered: (given) => withOffered(given, async () => taken.splice(0)),
      }),
    ...options,
  });
}

describe("a dropped file's copy", () => {
  beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());
  const cards = "canvases/My canvas/.pellory/cards";

  it.each([
    ["as a card", async (w: Workspace) => w.dropFiles([], { x: 0, y: 0 })],
    ["on a card", async (w: Workspace) => w.attachFiles("host", [])],
  ])(
    "dropped %s starts only once the card listing it is on disk, so that no page end leaves it unlisted",
    async (_, drop) => {
      const { fs: seeded } = await storeWith([{ title: "My canvas", cards: [taskCard("host")] }]);
      const fs = new OfferingFileStore();
      for (const [path, content] of seeded.files) fs.files.set(path, content);
      const { workspace } = await offeringWorkspace(fs);
      const listedAtCopy: boolean[] = [];
      const importOffered = fs.importOffered.bind(fs);
      fs.importOffered = async (path, id, onProgress) => {
        const copy = path.slice("canvases/My canvas/".length);
        const stored = await new DataStore(fs).loadScene("My canvas");
        listedAtCopy.push([...stored.cards.values()].some((c) => cardFilePaths(c).includes(copy)));
        return importOffered(path, id, onProgress);
      };
      await drop(workspace);
      await workspace.capture.recorded?.();
      await workspace.capture.settled?.();
      expect(listedAtCopy).toEqual([true]);
    },
  );

  it("landing late puts its card back to pending, on disk, until it is measured, also past an end", async () => {
    const fs = new OfferingFileStore();
    const run = await offeringWorkspace(fs);
    fs.failure = "No space left on device";
    await run.workspace.dropFiles([], { x: 0, y: 0 });
    const [card] = run.controller.allCards;
    const shown = () => run.controller.scene.cards.get(card!.id)!.estimate;
    await vi.waitFor(() => expect(shown()).toEqual({ kind: "failed", reason: fs.failure }));
    // The card slides to its settled size, and is written once it is there.
    run.clock.advance(1000);
    run.controller.motion.advanceTweens(run.clock.ms);
    await run.workspace.flush();
    const stored = async () =>
      JSON.parse((await fs.readText(`${cards}/${card!.id}.json`))!) as Card;
    expect((await stored()).estimate.kind).toBe("failed");

    // Space is freed: the copy lands, and its measuring is held (a long recording's, say).
    fs.failure = undefined;
    let measuring!: () => void;
    const measured = new Promise<void>((done) => (measuring = done));
    const readBytes = fs.readBytes.bind(fs);
    fs.readBytes = async (path) => {
      if (path.endsWith("/Files/notes.md")) {
        measuring();
        await new Promise(() => undefined);
      }
      return readBytes(path);
    };
    void run.workspace.unsaved.retry();
    await measured;
    expect(shown()).toEqual({ kind: "pending" });
    expect((await stored()).estimate).toEqual({ kind: "pending" });

    // The user quits while the measuring is under way: the next start measures the card.
    await run.workspace.flushForClose();
    fs.readBytes = readBytes;
    const next = await openOn(fs);
    await vi.waitFor(() =>
      expect(next.controller.scene.cards.get(card!.id)?.estimate.kind).toBe("derived"),
    );
    next.clock.advance(1000);
    next.controller.motion.advanceTweens(next.clock.ms);
    await next.workspace.flush();
    expect((await stored()).estimate.kind).toBe("derived");
  });
});

describe("files taken off their cards", () => {
  const folder = "canvases/Talks";
  const host = taskCard("host", {
    attachments: [
      fileAttachment("talk.wav", "Attachments/Host/talk.wav"),
      fileAttachment("slides.pdf", "Attachments/Host/slides.pdf"),
    ],
  });

  /** The canvas with the host card's files and the user's own file beside them. */
  async function talks(): Promise<OfferingFileStore> {
    const { fs } = await storeWith([{ title: "Talks", cards: [host] }]);
    const offering = new OfferingFileStore();
    for (const [path, content] of fs.files) offering.files.set(path, content);
    for (const name of ["talk.wav", "slides.pdf", "mine.txt"]) {
      await offering.writeBytes(`${folder}/Attachments/Host/${name}`, new Uint8Array(8));
    }
    return offering;
  }
  const there = (fs: OfferingFileStore) =>
    fs.paths().filter((path) => path.startsWith(`${folder}/Attachments/`));

  it("stay while the run may bring them back, and go at the next start if no card lists them", async () => {
    const fs = await talks();
    const run = await openOn(fs);
    const { content, steps } = run.controller;
    content.removeAttachment("host", host.attachments![0].id);
    content.removeAttachment("host", host.attachments![1].id);
    steps.undo();
    await run.workspace.flush();
    expect(there(fs)).toHaveLength(3);
    await run.workspace.flushForClose();

    const next = await openOn(fs);
    await next.workspace.leftFilesRemoved;
    expect(there(fs)).toEqual([
      `${folder}/Attachments/Host/mine.txt`,
      `${folder}/Attachments/Host/slides.pdf`,
    ]);
    expect(next.errors).toEqual([]);
  });

  it("made a card of its own go once copied, and stay when the copy was cut short", async () => {
    const fs = await talks();
    const run = await openOn(fs);
    await run.workspace.capture.makeCard!("host", host.attachments![0].id);
    await run.workspace.flushForClose();
    fs.failure = "The copy was cut short because Pellory was closing";
    await run.workspace.capture.makeCard!("host", host.attachments![1].id);
    await run.workspace.flushForClose();
    expect(run.controller.scene.cards.get("host")!.attachments).toBeUndefined();

    const next = await openOn(fs);
    await next.workspace.leftFilesRemoved;
    expect(there(fs)).toEqual([
      `${folder}/Attachments/Host/mine.txt`,
      `${folder}/Attachments/Host/slides.pdf`,
    ]);
    expect(fs.paths()).toContain(`${folder}/Files/talk.wav`);
  });
});

describe("a drop the page had not heard of when the close came", () => {
  const late = () => ({
    at: { x: 3, y: 4 },
    files: [offeredFile({ id: 1, name: "late.md", size: 500 })],
  });

  /** Once the given answers are used up, the record holds nothing more and no drag is over. */
  const nothingMore: UnheardDrops = { drops: [], dragOver: false };

  /** A workspace whose close is given these answers of the host's record, in turn. */
  async function closing(answers: UnheardDrops[]) {
    const offering = new OfferingFileStore();
    offering.offered.set(1, new TextEncoder().encode("word ".repeat(100)));
    const next = [{ id: 2, name: "next.md", size: 4 }];
    const { workspace } = await openOn(offering, {
      capture: (w) =>
        new CaptureController({
          app: w.app,
          store: w.store,
          currentCanvasId: () => w.current.id,
          rates: () => w.settings.rates,
          reportError: w.reportError,
          // The next drop's record, which the page is about to hear of: not this drop's to take.
          offered: (given) => withOffered(given, async () => next.splice(0)),
          unheardDrops: async () => answers.shift() ?? nothingMore,
        }),
    });
    const capture = workspace.capture as CaptureController;
    // As the main page hands it on: a drop on empty canvas lands at its point.
    capture.files.routeUnheardDrops(({ files, at }) => void workspace.dropFiles(files, at));
    const stored = async () => (await openOn(offering)).controller.allCards;
    return { workspace, offering, next, stored };
  }

  it("is taken by the close, lands where it was let go and is written with its copy", async () => {
    const { workspace, offering, next, stored } = await closing([
      { drops: [late()], dragOver: false },
    ]);
    await workspace.flushForClose();
    const [card] = await stored();
    expect(card).toMatchObject({ title: "late", source: { assetPath: "Files/late.md" } });
    expect(rectCenter(card.rect)).toEqual({ x: 3, y: 4 });
    expect(offering.imported).toEqual(["canvases/My canvas/Files/late.md"]);
    expect(next).toHaveLength(1);
  });

  it("is waited for while its drag is still over the window, the button let go", async () => {
    const onItsWay = { drops: [], dragOver: true };
    const { workspace, stored } = await closing([
      onItsWay,
      onItsWay,
      { drops: [late()], dragOver: false },
    ]);
    await workspace.flushForClose();
    expect((await stored()).map((card) => card.title)).toEqual(["late"]);
  });

  it("is not waited for past a moment while a drag is held over the window", async () => {
    const held = Array.from({ length: 1000 }, () => ({ drops: [], dragOver: true }));
    const { workspace, stored } = await closing(held);
    void workspace.pasteText("# Last thought\nwritten just before quitting.", { x: 0, y: 0 });
    await workspace.flushForClose();
    expect((await stored()).map((card) => card.title)).toEqual(["Last thought"]);
    expect(held.length).toBeGreaterThan(0);
  });
});

describe("new material during a canvas switch", () => {
  /** The titles of a canvas's stored cards and the names in its notes folder. */
  async function storedOn(fs: MemoryFileStore, canvasId: string) {
    const scene = await new DataStore(fs).loadScene(canvasId);
    const notes = (await fs.list(`canvases/${canvasId}/Notes`)).sort();
    return { titles: [...scene.cards.values()].map((c) => c.title).sort(), notes };
  }

  it.each([
    ["pasted as the switch begins", "switch"],
    ["pasted right after Create", "create"],
    ["whose note is still being written when the switch begins", "in flight"],
  ])("keeps text %s as exactly one card, with its note beside it", async (_, when) => {
    const moved = Array.from({ length: 200 }, (_, i) => taskCard(`m${i}`));
    const { fs, ids } = await storeWith([{ title: "A", cards: moved }, { title: "B" }]);
    const { workspace, controller } = await openOn(fs);
    // Many moves still waiting to be written when the switch begins.
    controller.model.setCardPositions(
      controller.allCards.map((c) => ({ id: c.id, x: c.rect.x + 1, y: c.rect.y })),
    );
    let paste: Promise<void>;
    let shown: string;
    if (when === "in flight") {
      paste = workspace.pasteText("# Early\nwords");
      await workspace.openCanvas(ids[1]!);
      shown = ids[0]!;
    } else {
      const switching =
        when === "switch" ? workspace.openCanvas(ids[1]!) : workspace.createCanvas("Fresh");
      paste = workspace.pasteText("# Early\nwords");
      await switching;
      shown = workspace.current.id;
    }
    await paste;
    await workspace.flush();
    const onShown = await storedOn(fs, shown);
    expect(onShown.titles.filter((t) => t === "Early")).toHaveLength(1);
    expect(onShown.notes).toEqual(["Early.md"]);
    const others = workspace.canvases.filter((c) => c.id !== shown);
    for (const other of others) {
      const stored = await storedOn(fs, other.id);
      expect(stored.titles).not.toContain("Early");
      expect(stored.notes).toEqual([]);
    }
    if (shown === workspace.current.id) {
      expect(controller.allCards.filter((c) => c.title === "Early")).toHaveLength(1);
    }
  });
});

describe("naming drafts", () => {
  it("moves a finished card text from its draft to the notes folder", async () => {
    const fs = new MemoryFileStore();
    const { workspace, controller } = await openOn(fs);
    controller.model.addCard(noteCard("k1", draftText));
    await workspace.nameContent("k1", "# Trip ideas\nwords");
    expect(workspace.app.allCards[0]!.source).toEqual({
      kind: "markdown",
      path: "Notes/Trip ideas.md",
    });
  });

  it("retitles a card whose writing ended, then names its draft after the new title", async () => {
    const { workspace, controller } = await openOn(new MemoryFileStore());
    controller.model.addCard(noteCard("k1", draftText));
    controller.content.finishContent("k1", "# Trip ideas\nthree places to see");
    await vi.waitFor(() => {
      expect(controller.allCards[0]).toMatchObject({
        title: "Trip ideas",
        source: { kind: "markdown", path: "Notes/Trip ideas.md" },
      });
    });
    await workspace.flush();
  });

  it.each([
    ["a blank text", draftText, "   "],
    ["a card already named", "Notes/Kept.md", "# Other"],
  ])("leaves %s where it is", async (_, path, text) => {
    const { workspace, controller } = await openOn(new MemoryFileStore());
    controller.model.addCard(noteCard("k1", path));
    await workspace.nameContent("k1", text);
    expect(controller.allCards[0]!.source).toEqual({ kind: "markdown", path });
  });

  it("puts a finished note beside the card's attachments", async () => {
    const { workspace, controller } = await openOn(new MemoryFileStore());
    const draft = ".pellory/drafts/k1/a1.md";
    controller.model.addCard(
      taskCard("k1", {
        attachments: [
          fileAttachment("f1", "Attachments/Project/plan.pdf"),
          noteAttachment("a1", draft),
        ],
      }),
    );
    await workspace.nameNote("k1", draft, "Meeting\nwho came");
    const paths = (controller.allCards[0]!.attachments ?? []).map((a) =>
      "path" in a ? a.path : "",
    );
    expect(paths).toContain("Attachments/Project/Meeting.md");
  });

  it("reports a note whose card is gone", async () => {
    const { workspace, errors } = await openOn(new MemoryFileStore());
    await workspace.nameNote("gone", ".pellory/drafts/gone/a.md", "text");
    expect(String(errors[0])).toContain("The note's card is gone");
  });
});

describe("group records", () => {
  /** A canvas whose cards a and b lie together in the stored group "Reading", with `extra` listed. */
  async function groupedCanvas(extra: string[] = []) {
    const { fs, ids } = await storeWith([
      { title: "Shelf", cards: [squareCard("a", 0), squareCard("b", 1.2)] },
    ]);
    const group = { id: "g", title: "Reading", cardIds: ["a", "b", ...extra] };
    await new DataStore(fs).saveGroup(ids[0], group);
    return { fs, id: ids[0] };
  }
  const storedGroups = async (fs: MemoryFileStore, id: string) => [
    ...(await new DataStore(fs).loadScene(id)).groups.values(),
  ];

  it("lose a new card that joined them and was finished empty", async () => {
    const { fs, id } = await groupedCanvas();
    const { workspace, controller } = await openOn(fs);
    const capture = workspace.capture as CaptureController;
    const draft = (await capture.addBlank({ x: 3, y: 0.5 }))!;
    await workspace.flush();
    expect((await storedGroups(fs, id))[0].cardIds).toContain(draft.id);
    controller.content.finishContent(draft.id, "  ");
    expect(controller.scene.cards.has(draft.id)).toBe(false);
    await workspace.flush();
    expect(await storedGroups(fs, id)).toEqual([
      { id: "g", title: "Reading", cardIds: ["a", "b"] },
    ]);
  });

  it("lose, as the canvas opens, a card that is no longer on it", async () => {
    const { fs, id } = await groupedCanvas(["gone"]);
    const { workspace, controller } = await openOn(fs);
    expect([...controller.scene.groups.values()]).toEqual([
      { id: "g", title: "Reading", cardIds: ["a", "b"] },
    ]);
    await workspace.flush();
    expect((await storedGroups(fs, id))[0].cardIds).toEqual(["a", "b"]);
  });
});

describe("settings", () => {
  it("merges a part into the stored settings", async () => {
    const fs = new MemoryFileStore();
    const { workspace } = await openOn(fs);
    workspace.updateSettings({ wheel: "pan" });
    await vi.waitFor(async () => {
      expect((await manifestOf(fs)).settings).toMatchObject({ wheel: "pan", nowLimit: 5 });
    });
    expect(workspace.settings.wheel).toBe("pan");
  });

  it("reads settings written before open", async () => {
    const fs = new MemoryFileStore();
    await fs.writeText(
      manifestPath,
      jsonText({
        formatVersion: 2,
        createdAt: "2026-01-01T00:00:00.000Z",
        settings: { nowLimit: 9 },
      }),
    );
    const { workspace } = await openOn(fs);
    expect(workspace.settings.nowLimit).toBe(9);
  });
});

describe("progress lines", () => {
  const line = (cardId: string, at = "2026-10-02T10:00:00.000Z") => ({
    at,
    cardId,
    fill: 0.5,
    doneHours: 1,
    correction: { kind: "set-aside" as const, from: at, to: at },
  });

  it("reads the open canvas's log, and files corrections by canvas", async () => {
    const { fs, ids } = await storeWith([{ title: "A" }, { title: "B" }]);
    await new DataStore(fs).appendProgress("A", line("old"));
    const { workspace } = await openOn(fs);
    expect(workspace.progressEvents).toEqual([line("old")]);
    const told = vi.fn();
    workspace.onProgressLoaded(told);
    await workspace.logCorrection(ids[0]!, line("open"));
    expect(workspace.progressEvents.map((l) => (l as { cardId: string }).cardId)).toEqual([
      "old",
      "open",
    ]);
    expect(told).toHaveBeenCalledOnce();
    await workspace.logCorrection(ids[1]!, line("other"));
    expect(told).toHaveBeenCalledOnce();
    expect(await workspace.store.readProgress("B")).toEqual([line("other")]);
    await workspace.flush();
    expect(await workspace.store.readProgress("A")).toHaveLength(2);
  });

  it("hands every canvas's content to the progress report, the open one from memory", async () => {
    const { fs } = await storeWith([{ title: "A" }, { title: "B", cards: [taskCard("b1")] }]);
    const { workspace, controller } = await openOn(fs);
    controller.model.addCard(squareCard("unsaved", 0));
    const histories = await workspace.canvasHistories();
    expect(histories.map((h) => [h.title, h.cards.map((c) => c.id)])).toEqual([
      ["A", ["unsaved"]],
      ["B", ["b1"]],
    ]);
  });
});

describe("a data folder that takes no writes", () => {
  const full = "No space left on device";
  beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());
  /** Makes every write into the canvases fail, as a full disk does. */
  const fill = (fs: ScriptedFileStore) => {
    for (const op of ["writeText", "writeBytes", "appendText"] as const) {
      fs.fail(op, /^canvases\//, full);
    }
  };
  const waitingNames = (workspace: Workspace) => workspace.unsaved.all.map((e) => e.what);

  async function openFilled(options: WorkspaceOptions = {}) {
    const fs = new ScriptedFileStore();
    const opened = await openOn(fs as unknown as MemoryFileStore, options);
    fill(fs);
    return { fs, ...opened };
  }

  it("shows a pasted note and a typed card, keeps them waiting, and writes them once it can", async () => {
    const { fs, workspace, controller } = await openFilled();
    await workspace.pasteText("# Shopping\nbread", { x: 0, y: 0 });
    const blank = await (workspace.capture as CaptureController).addBlank({ x: 9, y: 0 });
    controller.content.setContent(blank!.id, "# Typed\nwords");
    controller.content.finishContent(blank!.id, "# Typed\nwords");
    await workspace.flush();
    expect(controller.allCards.map((c) => c.title).sort()).toEqual(["Shopping", "Typed"]);
    expect(waitingNames(workspace)).toEqual(
      expect.arrayContaining([`the card \u201cShopping\u201d`, `the text of \u201cShopping\u201d`]),
    );
    // What waits is what readers get meanwhile.
    const shopping = controller.allCards.find((c) => c.title === "Shopping")!;
    expect(await controller.content.loadContent(shopping.id)).toContain("bread");
    fs.heal();
    await workspace.unsaved.retry();
    await workspace.flush();
    expect(workspace.unsaved.size).toBe(0);
    const stored = await new DataStore(fs).loadScene("My canvas");
    const typed = [...stored.cards.values()].find((c) => c.title === "Typed")!;
    expect(typed.source).toEqual({ kind: "markdown", path: "Notes/Typed.md" });
    expect(await fs.readText("canvases/My canvas/Notes/Typed.md")).toBe("# Typed\nwords");
    expect(await fs.readText("canvases/My canvas/Notes/Shopping.md")).toContain("bread");
  });

  it("makes a canvas whose record it cannot write, and writes the record later", async () => {
    const { fs, workspace } = await openFilled();
    await workspace.createCanvas("Trips");
    expect(workspace.current.title).toBe("Trips");
    expect(waitingNames(workspace)).toEqual([`the canvas \u201cTrips\u201d`]);
    fs.heal();
    await workspace.unsaved.retry();
    expect((await new DataStore(fs).listCanvases()).map((c) => c.title)).toContain("Trips");
  });

  it("lists at the next start a canvas whose record waited when the last run ended", async () => {
    const kept = keptFile();
    const { fs, workspace } = await openFilled({ keptAside: new KeptAside(kept) });
    await workspace.createCanvas("Trips");
    await workspace.flushForClose();
    const again = await openOn(fs as unknown as MemoryFileStore, {
      keptAside: new KeptAside(kept),
    });
    expect(again.workspace.canvases.map((c) => c.title)).toEqual(["My canvas", "Trips"]);
    expect(again.workspace.current.title).toBe("Trips");
  });

  it("shows what waited on a canvas left and opened again", async () => {
    const { fs, ids } = await storeWith([{ title: "A" }, { title: "B" }]);
    const scripted = new ScriptedFileStore();
    for (const path of await allFiles(fs))
      await scripted.memory.writeText(path, (await fs.readText(path))!);
    const { workspace, controller } = await openOn(scripted as unknown as MemoryFileStore);
    fill(scripted);
    controller.model.addCard(taskCard("w", { title: "Waits" }));
    await workspace.openCanvas(ids[1]!);
    await workspace.openCanvas(ids[0]!);
    expect(controller.allCards.map((c) => c.title)).toEqual(["Waits"]);
    scripted.heal();
    await workspace.unsaved.retry();
    expect((await new DataStore(scripted).readCard(ids[0]!, "w"))?.title).toBe("Waits");
  });

  /** The store's files in a scripted store, which a test can then make fail. */
  async function scriptedCopy(fs: MemoryFileStore): Promise<ScriptedFileStore> {
    const scripted = new ScriptedFileStore();
    for (const [path, content] of fs.files) scripted.memory.files.set(path, content);
    return scripted;
  }

  it("adds a card pasted from another canvas, shows its text, and copies its files once it can", async () => {
    const note = noteCard("n1", "Notes/Idea.md", {
      title: "Idea",
      cover: ".pellory/covers/n1.png",
    });
    const { fs } = await storeWith([{ title: "Home" }, { title: "Other", cards: [note] }]);
    await fs.writeText("canvases/Other/Notes/Idea.md", "# Idea\nwords");
    await fs.writeBytes("canvases/Other/.pellory/covers/n1.png", new Uint8Array([7, 8]));
    const scripted = await scriptedCopy(fs);
    const { workspace, controller } = await openOn(scripted as unknown as MemoryFileStore);
    fill(scripted);
    await workspace.pasteText(cardClipboardText("Other", note), { x: 0, y: 0 });
    await workspace.flush();
    const [copy] = controller.allCards;
    expect(copy).toMatchObject({ title: "Idea", source: { path: "Notes/Idea.md" } });
    expect(await controller.content.loadContent(copy!.id)).toBe("# Idea\nwords");
    expect(waitingNames(workspace).sort()).toEqual([
      "the card \u201cIdea\u201d",
      "the files of \u201cIdea\u201d",
      "the text of \u201cIdea\u201d",
    ]);

    scripted.heal();
    await workspace.unsaved.retry();
    expect(workspace.unsaved.size).toBe(0);
    const home = "canvases/Home";
    expect(await scripted.readText(`${home}/Notes/Idea.md`)).toBe("# Idea\nwords");
    expect(await scripted.readBytes(`${home}/${copy!.cover}`)).toEqual(new Uint8Array([7, 8]));
    expect(await new DataStore(scripted).readCard("Home", copy!.id)).toMatchObject({
      title: "Idea",
    });
  });

  it("copies the text of a pasted card that waits itself, not the file it has not got", async () => {
    const { fs, workspace, controller } = await openFilled();
    await workspace.pasteText("# Shopping\nbread", { x: 0, y: 0 });
    const [card] = controller.allCards;
    await workspace.pasteText(cardClipboardText("My canvas", card!), { x: 9, y: 0 });
    const copy = controller.allCards.find((c) => c.id !== card!.id)!;
    expect(await controller.content.loadContent(copy.id)).toBe("# Shopping\nbread");
    fs.heal();
    await workspace.unsaved.retry();
    await workspace.flush();
    expect(workspace.unsaved.size).toBe(0);
    const path = copy.source.kind === "markdown" ? copy.source.path : "";
    expect(await fs.readText(`canvases/My canvas/${path}`)).toBe("# Shopping\nbread");
  });

  it("attaches a file whose copy waited once it can, also after its canvas was left", async () => {
    const host = taskCard("host", { title: "Host" });
    const { fs, ids } = await storeWith([{ title: "A", cards: [host] }, { title: "B" }]);
    const scripted = await scriptedCopy(fs);
    const { workspace } = await openOn(scripted as unknown as MemoryFileStore);
    fill(scripted);
    const bytes = new TextEncoder().encode("talk");
    const held = { name: "talk.pdf", size: 4, arrayBuffer: async () => bytes.buffer };
    await (workspace.capture as CaptureController).attachFiles("host", [held]);
    await workspace.openCanvas(ids[1]!);
    // The card's record waits too: only what waits says that the file is on it.
    expect(waitingNames(workspace).sort()).toEqual([
      "the card \u201cHost\u201d",
      "the file \u201ctalk.pdf\u201d for \u201cHost\u201d",
    ]);

    scripted.heal();
    await workspace.unsaved.retry();
    expect(workspace.unsaved.size).toBe(0);
    const stored = await new DataStore(scripted).readCard(ids[0]!, "host");
    const [attachment] = stored?.attachments ?? [];
    expect(attachment).toMatchObject({ name: "talk.pdf" });
    expect(attachment).not.toHaveProperty("copying");
    if (attachment?.kind !== "file") throw new Error("a file attachment");
    expect(await scripted.readBytes(`canvases/${ids[0]}/${attachment.path}`)).toEqual(bytes);
  });

  it("writes a card of a canvas not open with what its lookup found, over an older state tried again", async () => {
    const { fs, ids } = await storeWith([{ title: "A" }, { title: "B" }]);
    const scripted = await scriptedCopy(fs);
    const { workspace, controller } = await openOn(scripted as unknown as MemoryFileStore);
    fill(scripted);
    controller.model.addCard(taskCard("w", { title: "Waits" }));
    await workspace.openCanvas(ids[1]!);
    scripted.heal();
    const written: string[] = [];
    const write = scripted.writeText;
    scripted.writeText = (path, text) => {
      if (path.endsWith("/cards/w.json")) written.push(JSON.parse(text).title);
      return write(path, text);
    };
    const release = scripted.hold("writeText", /\/cards\/w\.json$/);
    const found = (workspace.capture as CaptureController).apply(
      taskCard("w"),
      ids[0]!,
      (card) => ({ ...card, title: "Found" }),
    );
    await vi.waitFor(() => expect(written).toEqual(["Found"]));
    // A retry of the card that starts now writes its newest state, not the one that waited.
    const retried = workspace.unsaved.retry();
    await vi.waitFor(() => expect(written).toHaveLength(2));
    release();
    await Promise.all([found, retried]);
    expect(written).toEqual(["Found", "Found"]);
    expect((await new DataStore(scripted).readCard(ids[0]!, "w"))?.title).toBe("Found");
    expect(workspace.unsaved.size).toBe(0);
  });

  it("keeps at the next start a file that a card kept aside for a canvas not open lists", async () => {
    const talkPath = "Attachments/Host/talk.pdf";
    const talk = fileAttachment("talk.pdf", talkPath);
    const host = taskCard("host", { title: "Host" });
    const { fs } = await storeWith([{ title: "A" }, { title: "B", cards: [host] }], "A");
    const scripted = await scriptedCopy(fs);
    // The file was taken off and put back on its card; the card's newest record, which lists it,
    // waited and was kept aside when the last run ended, and the disk takes it no better now.
    await scripted.memory.writeBytes(`canvases/B/${talkPath}`, new Uint8Array(4));
    await scripted.memory.writeText(
      "canvases/B/.pellory/purge-pending.json",
      JSON.stringify({ paths: [talkPath] }),
    );
    const kept = keptFile();
    const folder = (await manifestOf(fs)).createdAt as string;
    const card = { ...host, attachments: [talk] };
    kept.text = JSON.stringify({
      folders: { [folder]: [{ canvasId: "B", record: { kind: "card", card } }] },
    });
    scripted.fail("writeText", /^canvases\/B\/\.pellory\/cards\//, full);
    const run = await openOn(scripted as unknown as MemoryFileStore, {
      keptAside: new KeptAside(kept),
    });
    await run.workspace.leftFilesRemoved;
    expect(await scripted.memory.exists(`canvases/B/${talkPath}`)).toBe(true);
    expect(waitingNames(run.workspace)).toEqual(["the card \u201cHost\u201d"]);
  });

  describe("what was kept aside, at the next start", () => {
    const folder = "canvases/My canvas";
    const plan = noteCard("n", "Notes/Plan.md", { title: "Plan" });

    /** A run that changes the card Plan and its text while nothing is written, then quits. */
    async function keptAtQuit() {
      const { fs } = await storeWith([{ title: "My canvas", cards: [plan] }]);
      await fs.writeText(`${folder}/Notes/Plan.md`, "first");
      const scripted = await scriptedCopy(fs);
      const kept = keptFile();
      const run = await openOn(scripted as unknown as MemoryFileStore, {
        keptAside: new KeptAside(kept),
      });
      fill(scripted);
      run.controller.content.setContent("n", "typed while full");
      run.controller.model.replaceCard({ ...plan, title: "Plan renamed" });
      await run.workspace.flushForClose();
      scripted.heal();
      const start = () =>
        openOn(scripted as unknown as MemoryFileStore, { keptAside: new KeptAside(kept) });
      return { scripted, start };
    }

    const copies = (fs: ScriptedFileStore) =>
      fs.memory.paths().filter((path) => path.includes("(kept aside "));

    it("leaves a file that changed since, and saves the kept version beside it, once", async () => {
      const { scripted, start } = await keptAtQuit();
      // A synced copy changes both files meanwhile: they are the newer.
      await scripted.memory.writeText(`${folder}/Notes/Plan.md`, "synced text");
      const synced = jsonText({ ...plan, title: "Synced" });
      await scripted.memory.writeText(`${folder}/.pellory/cards/n.json`, synced);

      const next = await start();
      await next.workspace.flush();
      expect(await scripted.readText(`${folder}/Notes/Plan.md`)).toBe("synced text");
      expect(await scripted.readText(`${folder}/.pellory/cards/n.json`)).toBe(synced);
      expect(next.controller.scene.cards.get("n")?.title).toBe("Synced");
      const when = String.raw`\(kept aside \d{4}-\d\d-\d\d \d\d\.\d\d\)`;
      const [card, text] = copies(scripted);
      expect(card).toMatch(new RegExp(`^${folder}/Kept aside/Plan renamed ${when}\\.json$`));
      expect(text).toMatch(new RegExp(`^${folder}/Notes/Plan ${when}\\.md$`));
      expect(JSON.parse((await scripted.readText(card!))!).title).toBe("Plan renamed");
      expect(await scripted.readText(text!)).toBe("typed while full");
      expect(next.workspace.keptBeside.map((copy) => copy.path).sort()).toEqual([card, text]);
      expect(next.workspace.unsaved.size).toBe(0);

      const third = await start();
      await third.workspace.flush();
      expect(third.workspace.keptBeside).toEqual([]);
      expect(copies(scripted)).toHaveLength(2);
    });

    it("saves the kept version beside a file it cannot read now, never over it", async () => {
      const { scripted, start } = await keptAtQuit();
      vi.spyOn(console, "warn").mockImplementation(() => undefined);
      scripted.fail("readText", `${folder}/Notes/Plan.md`, "the file is not UTF-8 text");
      const next = await start();
      await next.workspace.flush();
      expect(await scripted.memory.readText(`${folder}/Notes/Plan.md`)).toBe("first");
      const [text] = copies(scripted);
      expect(text).toMatch(/^canvases\/My canvas\/Notes\/Plan \(kept aside .*\)\.md$/);
      expect(await scripted.memory.readText(text!)).toBe("typed while full");
      expect(next.workspace.keptBeside).toEqual([
        { what: "the text of \u201cPlan renamed\u201d", path: text, why: "unreadable" },
      ]);
      // The card's own file, which still holds what it held, takes the kept card.
      expect(next.controller.scene.cards.get("n")?.title).toBe("Plan renamed");
      expect(next.workspace.unsaved.size).toBe(0);
    });

    it("drops, with no copy beside it, what the host refuses to read or write there", async () => {
      const { scripted, start } = await keptAtQuit();
      vi.spyOn(console, "warn").mockImplementation(() => undefined);
      const refused = (verb: string) => `${verb}: /home/ada/Pellory/${folder}/Notes/Plan.md`;
      scripted.fail("readText", `${folder}/Notes/Plan.md`, refused("forbidden path"));
      scripted.fail("writeText", /\/Notes\//, refused("not in the data folder"));
      const next = await start();
      await next.workspace.flush();
      // Nor is the user told of a copy saved beside it, which could never be.
      expect(next.workspace.keptBeside).toEqual([]);
      expect(copies(scripted)).toEqual([]);
      expect(await scripted.memory.readText(`${folder}/Notes/Plan.md`)).toBe("first");
      expect(next.workspace.unsaved.size).toBe(0);
    });

    it("writes nothing again where the kept version had landed before the end", async () => {
      const { scripted, start } = await keptAtQuit();
      await scripted.memory.writeText(`${folder}/Notes/Plan.md`, "typed while full");
      const before = scripted.changes().length;
      const next = await start();
      await next.workspace.flush();
      expect(copies(scripted)).toEqual([]);
      expect(next.workspace.keptBeside).toEqual([]);
      expect(next.controller.scene.cards.get("n")?.title).toBe("Plan renamed");
      // Only the card, which had not landed, is written.
      expect(scripted.changes().slice(before)).toEqual([
        `writeText ${folder}/.pellory/cards/n.json`,
      ]);
    });
  });

  it("keeps aside at the close what still waits, and the next start writes and shows it", async () => {
    const kept = keptFile();
    const { fs, workspace } = await openFilled({ keptAside: new KeptAside(kept) });
    await workspace.pasteText("# Last words\nbefore the quit", { x: 0, y: 0 });
    await workspace.flushForClose();
    const folders = JSON.parse(kept.text!).folders;
    expect(Object.values(folders)).toEqual([[expect.anything(), expect.anything()]]);

    // Still full at the next start: shown all the same, waiting.
    const again = await openOn(fs as unknown as MemoryFileStore, {
      keptAside: new KeptAside(kept),
    });
    expect(again.controller.allCards.map((c) => c.title)).toEqual(["Last words"]);
    expect(again.workspace.unsaved.size).toBe(2);

    fs.heal();
    const third = await openOn(fs as unknown as MemoryFileStore, {
      keptAside: new KeptAside(kept),
    });
    expect(third.controller.allCards.map((c) => c.title)).toEqual(["Last words"]);
    expect(third.workspace.unsaved.size).toBe(0);
    expect(await fs.readText("canvases/My canvas/Notes/Last words.md")).toContain("the quit");
    expect(JSON.parse(kept.text!).folders).toEqual({});
  });
});

describe("a pasted link", () => {
  it("has its card's file written before its lookup starts", async () => {
    const fs = new MemoryFileStore();
    let asked: (written: boolean) => void = () => undefined;
    const cardOnDisk = new Promise<boolean>((resolve) => (asked = resolve));
    // The lookup's first step is to take the fetch function: the card must be on disk by then.
    const makeFetcher = async () => {
      asked((await fs.list("canvases/My canvas/.pellory/cards")).length === 1);
      return (async () => new Response("<title>T</title>", { status: 200 })) as never;
    };
    const { workspace } = await openOn(fs, {
      capture: (w) =>
        new CaptureController({
          app: w.app,
          store: w.store,
          currentCanvasId: () => w.current.id,
          rates: () => w.settings.rates,
          reportError: () => undefined,
          unsaved: w.unsaved,
          written: (canvasId, cards) => w.writeCardsNow(canvasId, cards),
          makeFetcher,
        }),
    });
    await workspace.pasteText("https://a.example/article", { x: 0, y: 0 });
    expect(await cardOnDisk).toBe(true);
  });
});

/** Every file path of a memory store. */
async function allFiles(fs: MemoryFileStore, folder = ""): Promise<string[]> {
  const found: string[] = [];
  for (const name of await fs.list(folder)) {
    const path = folder === "" ? name : `${folder}/${name}`;
    if ((await fs.readText(path).catch(() => undefined)) !== undefined) found.push(path);
    else found.push(...(await allFiles(fs, path)));
  }
  return found;
}

/** The application's own file of what was kept aside, in memory. */
function keptFile() {
  const file = {
    text: null as string | null,
    read: async () => file.text,
    write: async (text: string) => void (file.text = text),
  };
  return file;
}
