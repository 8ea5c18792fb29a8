import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CanvasMeta, Card } from "../model/card";
import { Autosave, autosaveDelayMs, cameraDelayMs } from "./autosave";
import { DataStore } from "./dataStore";
import { landingRecordPath } from "./pendingLandings";
import { noteAttachment, noteCard, taskCard } from "./testing/cards";
import { ScriptedFileStore } from "./testing/scriptedFileStore";
import { unsavedKey, unsavedRetryMs, UnsavedWrites } from "./unsavedWrites";

const meta: CanvasMeta = { id: "C", title: "C", createdAt: "2026-01-01T00:00:00.000Z" };
const canvas = "canvases/C/";
const cardFile = (id: string) => `${canvas}.pellory/cards/${id}.json`;

let fs: ScriptedFileStore;
let store: DataStore;
let errors: unknown[];
let repaths: [string, string, string][];
let autosave: Autosave;
let unsaved: UnsavedWrites;

beforeEach(() => {
  vi.useFakeTimers();
  fs = new ScriptedFileStore();
  store = new DataStore(fs);
  errors = [];
  repaths = [];
  unsaved = new UnsavedWrites();
  autosave = new Autosave(
    store,
    "C",
    { ...meta },
    (e) => errors.push(e),
    (...r) => repaths.push(r),
    unsaved,
  );
  // As the session does for the open canvas: its autosave writes again what waits.
  unsaved.setWriter((entry) => autosave.rewrite(entry));
});

afterEach(() => {
  vi.useRealTimers();
});

const storedCard = async (id: string) => store.readCard("C", id);
const writesOf = (path: string) => fs.changes().filter((entry) => entry.endsWith(" " + path));

describe("writing after a quiet time", () => {
  it("writes a card once, with its last state, after its own quiet time", async () => {
    const card = taskCard("a");
    autosave.cardChanged({ ...card, title: "one" });
    await vi.advanceTimersByTimeAsync(300);
    autosave.cardChanged({ ...card, title: "two" });
    autosave.cardChanged(taskCard("b"));
    await vi.advanceTimersByTimeAsync(300);
    autosave.cardChanged({ ...card, title: "three" });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs - 1);
    expect(writesOf(cardFile("a"))).toEqual([]);
    expect(writesOf(cardFile("b"))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(writesOf(cardFile("a"))).toHaveLength(1);
    expect((await storedCard("a"))?.title).toBe("three");
  });

  it("writes groups, the Focus list and ink after 400 ms, the camera after 1000 ms", async () => {
    autosave.groupChanged({ id: "g", title: "G", cardIds: ["a"] });
    autosave.nowChanged(["a"]);
    autosave.inkChanged({ labels: [], arrows: [] });
    autosave.cameraChanged({ x: 1, y: 1, zoom: 20 });
    autosave.cameraChanged({ x: 2, y: 2, zoom: 30 });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    expect(fs.changes()).toEqual([
      `writeText ${canvas}.pellory/groups/g.json`,
      `writeText ${canvas}.pellory/now.json`,
      `remove ${canvas}.pellory/ink.json`,
    ]);
    await vi.advanceTimersByTimeAsync(cameraDelayMs - autosaveDelayMs);
    expect(JSON.parse((await fs.readText(`${canvas}.pellory/canvas.json`))!).camera).toEqual({
      x: 2,
      y: 2,
      zoom: 30,
    });
    expect(autosave.meta.camera).toEqual({ x: 2, y: 2, zoom: 30 });
  });

  it("appends progress lines at once and in order", async () => {
    const hold = fs.hold("appendText", /log/);
    autosave.progressLogged({ at: "2026-02-01T00:00:00.000Z", n: 1 } as never);
    autosave.progressLogged({ at: "2026-02-02T00:00:00.000Z", n: 2 } as never);
    hold();
    await vi.advanceTimersByTimeAsync(0);
    expect(await store.readProgress("C")).toEqual([
      { at: "2026-02-01T00:00:00.000Z", n: 1 },
      { at: "2026-02-02T00:00:00.000Z", n: 2 },
    ]);
  });
});

describe("writes that fail", () => {
  const full = "No space left on device";
  const line = (n: number) => ({ at: `2026-02-0${n}T00:00:00.000Z`, n }) as never;
  const note = noteCard("n", "Notes/Plan.md");

  it.each([
    [
      "a card",
      /cards\/a\.json/,
      `the card \u201cTask a\u201d`,
      () => autosave.cardChanged(taskCard("a")),
    ],
    [
      "a card's text",
      /Plan\.md/,
      `the text of \u201cNote n\u201d`,
      () => autosave.contentChanged(note, "typed"),
    ],
    [
      "a note",
      /Idea\.md/,
      `the note \u201cIdea\u201d`,
      () => autosave.noteChanged("Attachments/A/Idea.md", "idea"),
    ],
    [
      "a group",
      /groups/,
      `the group \u201cReading\u201d`,
      () => autosave.groupChanged({ id: "g", title: "Reading", cardIds: [] }),
    ],
    [
      "the ink",
      /ink\.json/,
      "the labels and arrows",
      () => autosave.inkChanged({ labels: [{ id: "l", text: "x" }], arrows: [] } as never),
    ],
    ["the Focus list", /now\.json/, "your Focus list", () => autosave.nowChanged(["a"])],
    ["a progress line", /log/, "your progress", () => autosave.progressLogged(line(1))],
    [
      "the canvas's view",
      /canvas\.json/,
      `the canvas \u201cC\u201d`,
      () => autosave.cameraChanged({ x: 1, y: 2, zoom: 3 }),
    ],
  ])(
    "keeps %s whose write failed and writes it once the disk takes it",
    async (_, path, what, change) => {
      fs.fail("any", path, full, 2);
      change();
      await vi.advanceTimersByTimeAsync(cameraDelayMs);
      expect(unsaved.all.map((entry) => [entry.what, entry.reason])).toEqual([[what, full]]);
      expect(autosave.hasUnsaved).toBe(true);
      // Still full at the first retry, free at the second.
      await vi.advanceTimersByTimeAsync(unsavedRetryMs);
      expect(unsaved.size).toBe(1);
      const before = fs.changes().length;
      await vi.advanceTimersByTimeAsync(unsavedRetryMs);
      expect(unsaved.size).toBe(0);
      expect(
        fs
          .changes()
          .slice(before)
          .some((change) => path.test(change)),
      ).toBe(true);
    },
  );

  it("writes the newest state of a card that changed while its writes failed", async () => {
    fs.fail("writeText", cardFile("a"), full);
    autosave.cardChanged({ ...taskCard("a"), title: "first" });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    autosave.cardChanged({ ...taskCard("a"), title: "second" });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    expect(unsaved.all.map((entry) => entry.what)).toEqual([`the card \u201csecond\u201d`]);
    fs.heal();
    await unsaved.retry();
    expect((await storedCard("a"))?.title).toBe("second");
    expect(unsaved.size).toBe(0);
  });

  it("serves a text whose write failed to readers until a write of it lands", async () => {
    await store.writeContent("C", note, "on disk");
    fs.fail("writeText", /Plan\.md/, full);
    autosave.contentChanged(note, "typed");
    await autosave.flush();
    expect(autosave.unwrittenContent("n")).toBe("typed");
    fs.heal();
    await unsaved.retry();
    expect(await store.readContent("C", note)).toBe("typed");
    expect(autosave.unwrittenContent("n")).toBeUndefined();
  });

  it("no longer writes what a deleted card left unsaved", async () => {
    fs.fail("writeText", /cards\/n\.json|Plan\.md/, full);
    autosave.cardChanged(note);
    autosave.contentChanged(note, "typed");
    await autosave.flush();
    expect(unsaved.size).toBe(2);
    autosave.cardRemoved(note);
    await autosave.flush();
    expect(unsaved.size).toBe(0);
    fs.heal();
    await vi.advanceTimersByTimeAsync(unsavedRetryMs);
    expect(await fs.exists(cardFile("n"))).toBe(false);
    expect(await fs.exists(canvas + "Notes/Plan.md")).toBe(false);
  });

  it("writes a draft's unsaved text under the name the draft got meanwhile", async () => {
    const draft = noteCard("k", ".pellory/drafts/k.md");
    await store.writeContent("C", draft, "");
    fs.fail("writeText", /k\.md|Named\.md/, full);
    autosave.contentChanged(draft, "# Named");
    autosave.fileMoved("k", ".pellory/drafts/k.md", "Notes/Named.md");
    autosave.cardChanged(noteCard("k", "Notes/Named.md"));
    await autosave.flush();
    expect(autosave.unwrittenContent("k")).toBe("# Named");
    fs.heal();
    await unsaved.retry();
    expect(await fs.readText(canvas + "Notes/Named.md")).toBe("# Named");
  });

  it("appends each progress line once, also when the log failed half-way", async () => {
    autosave.progressLogged(line(1));
    await vi.advanceTimersByTimeAsync(0);
    fs.fail("appendText", /log/, full, 2, 1);
    autosave.progressLogged(line(2));
    autosave.progressLogged(line(3));
    await vi.advanceTimersByTimeAsync(0);
    expect(unsaved.all[0]?.record).toEqual({ kind: "progress", lines: [line(3)] });
    autosave.progressLogged(line(4));
    await vi.advanceTimersByTimeAsync(0);
    expect(await store.readProgress("C")).toEqual([line(1), line(2), line(3), line(4)]);
    expect(unsaved.size).toBe(0);
  });

  it.each([
    [
      "a card",
      /cards\/a\.json/,
      (v: string) => autosave.cardChanged(taskCard("a", { title: v })),
      (record: unknown) => (record as { card: Card }).card.title,
    ],
    [
      "a card's text",
      /Plan\.md/,
      (v: string) => autosave.contentChanged(note, v),
      (record: unknown) => (record as { text: string }).text,
    ],
    [
      "a group",
      /groups/,
      (v: string) => autosave.groupChanged({ id: "g", title: v, cardIds: [] }),
      (record: unknown) => (record as { group: { title: string } }).group.title,
    ],
    [
      "the Focus list",
      /now\.json/,
      (v: string) => autosave.nowChanged([v]),
      (record: unknown) => (record as { ids: string[] }).ids[0],
    ],
    [
      "the progress",
      /log/,
      (v: string) => autosave.progressLogged({ at: "2026-02-01T00:00:00.000Z", v } as never),
      (record: unknown) => (record as { lines: { v: string }[] }).lines.map((l) => l.v).join(),
    ],
  ])(
    "has a newer write of %s that waits take its place at once, before it lands",
    async (_, path, change, material) => {
      fs.fail("any", path, full, 1);
      change("older");
      await vi.advanceTimersByTimeAsync(autosaveDelayMs);
      const [waiting] = unsaved.all;
      expect(material(waiting?.record)).toBe("older");
      // The newer write is held on its way: a page that ended now would keep it aside.
      const release = fs.hold("any", path);
      change("newer");
      await vi.advanceTimersByTimeAsync(autosaveDelayMs);
      expect(unsaved.all).toHaveLength(1);
      expect(material(unsaved.all[0]?.record)).toMatch(/newer$/);
      release();
      await autosave.flush();
      expect(unsaved.size).toBe(0);
    },
  );

  it("takes over what an earlier opening of the canvas left unsaved", async () => {
    const earlier = new UnsavedWrites();
    earlier.failed(
      unsavedKey("content", "C", "n"),
      { canvasId: "C", cardId: "n", record: { kind: "content", card: note, text: "kept" } },
      full,
    );
    earlier.failed(
      unsavedKey("progress", "C"),
      { canvasId: "C", record: { kind: "progress", lines: [line(1)] } },
      full,
    );
    const again = new Autosave(store, "C", meta, (e) => errors.push(e), undefined, earlier);
    again.progressLogged(line(2));
    for (const entry of earlier.all) void again.rewrite(entry);
    expect(again.unwrittenContent("n")).toBe("kept");
    await again.flush();
    expect(await store.readContent("C", note)).toBe("kept");
    expect(await store.readProgress("C")).toEqual([line(1), line(2)]);
    expect(earlier.size).toBe(0);
  });
});

describe("flushing", () => {
  it("writes everything pending at once, the camera too, and waits for it", async () => {
    autosave.cardChanged(taskCard("a"));
    autosave.noteChanged("Notes/N.md", "text");
    autosave.cameraChanged({ x: 0, y: 0, zoom: 5 });
    await autosave.flush();
    expect(await storedCard("a")).toEqual(taskCard("a"));
    expect(await store.readNote("C", "Notes/N.md")).toBe("text");
    expect(autosave.meta.camera).toEqual({ x: 0, y: 0, zoom: 5 });
    await vi.advanceTimersByTimeAsync(cameraDelayMs);
    expect(writesOf(`${canvas}.pellory/canvas.json`)).toHaveLength(1);
  });

  it("reports a failing write, still resolves, and writes later changes", async () => {
    fs.fail("writeText", cardFile("a"), "the disk is full", 1);
    autosave.cardChanged(taskCard("a"));
    await autosave.flush();
    expect(errors.map(String)).toEqual(["Error: the disk is full"]);
    autosave.cardChanged({ ...taskCard("a"), title: "later" });
    await autosave.flush();
    expect((await storedCard("a"))?.title).toBe("later");
  });
});

describe("texts not yet written", () => {
  it("serves a note's unwritten text until it has been written", async () => {
    await store.writeNote("C", "Notes/N.md", "old");
    autosave.noteChanged("Notes/N.md", "new");
    expect(autosave.unwrittenNote("Notes/N.md")).toBe("new");
    const hold = fs.hold("writeText", canvas + "Notes/N.md");
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    autosave.noteChanged("Notes/N.md", "newer");
    hold();
    await vi.advanceTimersByTimeAsync(0);
    expect(autosave.unwrittenNote("Notes/N.md")).toBe("newer");
    await autosave.flush();
    expect(autosave.unwrittenNote("Notes/N.md")).toBeUndefined();
    expect(await store.readNote("C", "Notes/N.md")).toBe("newer");
  });

  it("writes a draft's last text under its old name, then moves it", async () => {
    const card = noteCard("k", ".pellory/drafts/k.md");
    autosave.contentChanged(card, "# Named at last");
    autosave.fileMoved("k", ".pellory/drafts/k.md", "Notes/Named at last.md");
    await autosave.flush();
    expect(await fs.readText(canvas + "Notes/Named at last.md")).toBe("# Named at last");
    expect(await fs.exists(canvas + ".pellory/drafts/k.md")).toBe(false);
    expect(autosave.unwrittenContent("k")).toBeUndefined();
  });

  it("records the card as named before its text moves, until the card lands so", async () => {
    const named = noteCard("k", "Notes/Named.md", { title: "Named" });
    autosave.cardChanged(noteCard("k", ".pellory/drafts/k.md"));
    await autosave.flush();
    autosave.contentChanged(named, "# Named");
    autosave.fileMoved("k", ".pellory/drafts/k.md", "Notes/Named.md");
    autosave.cardChanged(named);
    // The end comes once the text is under its name, before the card that names it is written.
    const cardWrite = fs.hold("writeText", cardFile("k"));
    await vi.waitFor(async () => expect(await fs.exists(canvas + "Notes/Named.md")).toBe(true));
    const record = JSON.parse((await fs.readText(canvas + landingRecordPath))!);
    expect(record.cards).toEqual([{ card: named, paths: ["Notes/Named.md"] }]);
    cardWrite();
    await autosave.flush();
    await store.landings.settled();
    expect(await fs.exists(canvas + landingRecordPath)).toBe(false);
  });
});

describe("order of writes and moves", () => {
  it("lets the later of two writes of one card land last, even when the first is slow", async () => {
    const hold = fs.hold("writeText", cardFile("a"));
    autosave.cardChanged({ ...taskCard("a"), title: "first" });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    hold();
    autosave.cardChanged({ ...taskCard("a"), title: "second" });
    await autosave.flush();
    expect((await storedCard("a"))?.title).toBe("second");
  });

  it("never lets an earlier write of a card overtake its deletion", async () => {
    const card = taskCard("a");
    await store.saveCard("C", card);
    const hold = fs.hold("writeText", cardFile("a"));
    autosave.cardChanged({ ...card, title: "edited" });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    autosave.cardRemoved(card);
    await vi.advanceTimersByTimeAsync(0);
    hold();
    await autosave.flush();
    expect(await fs.exists(cardFile("a"))).toBe(false);
    const stashed = await fs.readText(`${canvas}.pellory/trash/a/.pellory/cards/a.json`);
    expect(JSON.parse(stashed!).title).toBe("edited");
  });

  it("never lets an earlier text write put a deleted card's file back", async () => {
    const card = noteCard("n", "Notes/Plan.md", {
      attachments: [noteAttachment("x", "Attachments/Note n/Idea.md")],
    });
    await store.saveCard("C", card);
    await store.writeContent("C", card, "old");
    const hold = fs.hold("writeText", /^canvases\/C\/(Notes\/Plan|Attachments\/Note n\/Idea)\.md$/);
    autosave.contentChanged(card, "typed");
    autosave.noteChanged("Attachments/Note n/Idea.md", "idea");
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    autosave.cardRemoved(card);
    await vi.advanceTimersByTimeAsync(0);
    hold();
    await autosave.flush();
    expect(await fs.exists(canvas + "Notes/Plan.md")).toBe(false);
    expect(await fs.exists(canvas + "Attachments")).toBe(false);
    expect(await fs.readText(`${canvas}.pellory/trash/n/Notes/Plan.md`)).toBe("typed");
    expect(await fs.readText(`${canvas}.pellory/trash/n/Attachments/Note n/Idea.md`)).toBe("idea");
  });

  it("drops what a card had pending when it is deleted within the quiet time", async () => {
    const card = noteCard("n", "Notes/Plan.md");
    await store.saveCard("C", card);
    await store.writeContent("C", card, "on disk");
    const before = fs.changes().length;
    autosave.cardChanged({ ...card, title: "changed" });
    autosave.contentChanged(card, "typed");
    autosave.cardRemoved(card);
    await vi.advanceTimersByTimeAsync(autosaveDelayMs * 2);
    await autosave.flush();
    expect(
      fs
        .changes()
        .slice(before)
        .filter((c) => c.includes("writeText")),
    ).toEqual([
      `writeText ${canvas}.pellory/trash/n/.pellory/cards/n.json`,
      `writeText ${canvas}.pellory/trash/n/Notes/Plan.md`,
      `writeText ${canvas}.pellory/trash/n/deleted.json`,
    ]);
    expect(await fs.readText(`${canvas}.pellory/trash/n/Notes/Plan.md`)).toBe("on disk");
    expect(autosave.unwrittenContent("n")).toBeUndefined();
  });

  it("runs a deletion and its undoing strictly one after the other", async () => {
    const card = noteCard("n", "Notes/Plan.md");
    await store.saveCard("C", card);
    await store.writeContent("C", card, "text");
    const hold = fs.hold("writeText", `${canvas}.pellory/trash/n/Notes/Plan.md`);
    autosave.cardRemoved(card);
    autosave.cardRestored(card);
    autosave.cardChanged(card);
    await vi.advanceTimersByTimeAsync(autosaveDelayMs * 3);
    expect(await fs.exists(`${canvas}.pellory/trash/n/deleted.json`)).toBe(false);
    hold();
    await autosave.flush();
    expect(await store.readContent("C", card)).toBe("text");
    expect(await fs.exists(`${canvas}.pellory/trash`)).toBe(false);
    expect(await storedCard("n")).toEqual(card);
    expect(errors).toEqual([]);
  });

  it("tells where a restored note went when its name was taken, and stores that path", async () => {
    const card = noteCard("n", "Notes/Plan.md");
    await store.saveCard("C", card);
    await store.writeContent("C", card, "mine");
    autosave.cardRemoved(card);
    await autosave.flush();
    await fs.writeText(canvas + "Notes/Plan.md", "a new note");
    const hold = fs.hold("writeText", canvas + "Notes/Plan 2.md");
    autosave.cardRestored(card);
    autosave.cardChanged(card);
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    hold();
    await autosave.flush();
    expect(repaths).toEqual([["n", "Notes/Plan.md", "Notes/Plan 2.md"]]);
    expect((await storedCard("n"))?.source).toEqual({ kind: "markdown", path: "Notes/Plan 2.md" });
    expect(await fs.readText(canvas + "Notes/Plan.md")).toBe("a new note");
  });

  it("removes a group's file after a slow earlier write of it", async () => {
    const hold = fs.hold("writeText", /groups\/g\.json/);
    autosave.groupChanged({ id: "g", title: "G", cardIds: [] });
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    autosave.groupRemoved("g");
    await vi.advanceTimersByTimeAsync(0);
    hold();
    await autosave.flush();
    expect(await fs.exists(`${canvas}.pellory/groups/g.json`)).toBe(false);
  });

  it("removes purged attachments at once, after a note write already started", async () => {
    const hold = fs.hold("writeText", /Idea\.md/);
    autosave.noteChanged("Attachments/A/Idea.md", "idea");
    await vi.advanceTimersByTimeAsync(autosaveDelayMs);
    autosave.attachmentsPurged(["Attachments/A/Idea.md"]);
    await vi.advanceTimersByTimeAsync(0);
    hold();
    await autosave.flush();
    expect(await fs.exists(canvas + "Attachments/A/Idea.md")).toBe(false);
    expect(autosave.unwrittenNote("Attachments/A/Idea.md")).toBeUndefined();
  });

  it("archives with the group's title and brings the card back", async () => {
    const card: Card = taskCard("a");
    await store.saveCard("C", card);
    autosave.cardArchived(card, "Reading");
    await autosave.flush();
    expect((await store.listArchive("C")).map((e) => e.group)).toEqual(["Reading"]);
    autosave.cardUnarchived(card);
    autosave.cardPurged("gone");
    await autosave.flush();
    expect(await storedCard("a")).toEqual(card);
    expect(await store.countArchive("C")).toBe(0);
  });
});
