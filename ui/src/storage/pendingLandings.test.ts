import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { DataStore } from "./dataStore";
import { jsonText } from "./jsonFiles";
import { cardFilePath, inCanvas } from "./layout";
import { MemoryFileStore } from "./memoryFileStore";
import { entryOf, landingRecordPath, PendingLandings } from "./pendingLandings";
import { ScriptedFileStore } from "./testing/scriptedFileStore";
import { fileCard, noteCard } from "./testing/cards";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

const canvas = "Plans";
const at = (path: string) => inCanvas(canvas, path);
const nothingListed = { now: () => [] };

/** The ids of the cards the canvas's record holds; none without a record. */
async function recordedIds(fs: MemoryFileStore): Promise<string[]> {
  const text = await fs.readText(at(landingRecordPath));
  return text === undefined
    ? []
    : JSON.parse(text).cards.map((entry: { card: Card }) => entry.card.id);
}

async function storedCard(fs: MemoryFileStore, id: string, stash = ""): Promise<Card | undefined> {
  const text = await fs.readText(at(stash + cardFilePath(id)));
  return text === undefined ? undefined : (JSON.parse(text) as Card);
}

describe("what a record of cards written ahead may hold", () => {
  const note = noteCard("n1", "Notes/Plan.md");
  it.each([
    ["a card and a file it lists", { card: note, paths: ["Notes/Plan.md"] }, true],
    ["a file the card does not list", { card: note, paths: ["Notes/Other.md"] }, false],
    ["no file", { card: note, paths: [] }, false],
    ["files that are no list", { card: note, paths: "Notes/Plan.md" }, false],
    [
      "a card whose id is no file name",
      { card: { ...note, id: "../n1" }, paths: ["Notes/Plan.md"] },
      false,
    ],
    ["no card", { card: { title: "Plan" }, paths: ["Notes/Plan.md"] }, false],
    ["nothing", null, false],
  ])("%s: %s", (_, value, kept) => {
    expect(entryOf(value) !== undefined).toBe(kept);
  });
});

describe("a card recorded ahead of its files, in the run that writes them", () => {
  const pasted = noteCard("p1", "Notes/Pasted.md");

  it("is recorded before its text is written, and done with once its own file lands", async () => {
    const fs = new ScriptedFileStore();
    const store = new DataStore(fs);
    await store.landings.ahead(canvas, pasted, ["Notes/Pasted.md", "Notes/Elsewhere.md"]);
    expect(await recordedIds(fs.memory)).toEqual(["p1"]);
    const record = JSON.parse((await fs.memory.readText(at(landingRecordPath)))!);
    // Only what the card lists is recorded: nothing else is ever made its file.
    expect(record.cards[0].paths).toEqual(["Notes/Pasted.md"]);
    await store.writeContent(canvas, pasted, "# Pasted\nwords");
    await store.saveCard(canvas, pasted);
    await store.landings.settled();
    expect(await fs.memory.exists(at(landingRecordPath))).toBe(false);
  });

  it("stays recorded through a write of its card that began before it was recorded", async () => {
    const fs = new ScriptedFileStore();
    const store = new DataStore(fs);
    const release = fs.hold("writeText", /cards\/p1\.json$/);
    const older = store.saveCard(canvas, pasted);
    await store.landings.ahead(canvas, { ...pasted, title: "Named" }, ["Notes/Pasted.md"]);
    release();
    await older;
    await store.landings.settled();
    expect(await recordedIds(fs.memory)).toEqual(["p1"]);
  });

  it("is done with once the card goes to the trash with its files", async () => {
    const fs = new MemoryFileStore();
    const store = new DataStore(fs);
    await store.landings.ahead(canvas, pasted, ["Notes/Pasted.md"]);
    await store.writeContent(canvas, pasted, "words");
    await store.deleteCard(canvas, pasted);
    await store.landings.settled();
    expect(await fs.exists(at(landingRecordPath))).toBe(false);
    expect(await fs.exists(at(".pellory/trash/p1/Notes/Pasted.md"))).toBe(true);
  });

  it("keeps what an earlier run left beside what this run records", async () => {
    const fs = new MemoryFileStore();
    const left = noteCard("e1", "Notes/Earlier.md");
    await fs.writeText(
      at(landingRecordPath),
      jsonText({ cards: [{ card: left, paths: ["Notes/Earlier.md"] }] }),
    );
    const store = new DataStore(fs);
    await store.landings.ahead(canvas, pasted, ["Notes/Pasted.md"]);
    await store.saveCard(canvas, pasted);
    await store.landings.settled();
    expect(await recordedIds(fs)).toEqual(["e1"]);
  });
});

describe("cards an earlier run recorded ahead of their files, at the next start", () => {
  const named = noteCard("n1", "Notes/Named.md", {
    title: "Named",
    estimate: { kind: "derived", basis: { measure: "words", count: 300 } },
  });
  const asDraft = noteCard("n1", ".pellory/drafts/n1.md", { title: "Untitled" });

  /**
   * A canvas whose last run ended before these cards' own files landed, each recorded with the
   * files written for it, beside the user's own note and the cards that did land.
   */
  async function leftCanvas() {
    const fs = new MemoryFileStore();
    const entries: [Card, string[], string?][] = [
      // A pasted note whose text landed, and one whose text did not.
      [noteCard("p1", "Notes/Pasted.md"), ["Notes/Pasted.md"], "# Pasted\nwords"],
      [noteCard("p2", "Notes/Never.md"), ["Notes/Never.md"]],
      // One that landed after all: its card is on disk as it was written last.
      [noteCard("l1", "Notes/Landed.md"), ["Notes/Landed.md"], "landed"],
      // A draft moved to its name while the card on disk still names the draft.
      [named, ["Notes/Named.md"], "Named\nthree hundred words"],
      // New cards: one the user typed nothing into, one the user typed into.
      [noteCard("b1", ".pellory/drafts/b1.md"), [".pellory/drafts/b1.md"], " \n"],
      [noteCard("t1", ".pellory/drafts/t1.md"), [".pellory/drafts/t1.md"], "Typed\nbefore the end"],
      // One the user deleted since, and one whose file is listed by what waits to be written.
      [noteCard("d1", "Notes/Deleted.md"), ["Notes/Deleted.md"], "deleted"],
      [noteCard("w1", "Notes/Waiting.md"), ["Notes/Waiting.md"], "waiting"],
      // A copy whose files landed in part.
      [fileCard("c1", "Files/Report 2.pdf"), ["Files/Report 2.pdf", ".pellory/covers/c1.png"]],
    ];
    for (const [, paths, text] of entries) {
      if (text !== undefined) await fs.writeText(at(paths[0]!), text);
    }
    await fs.writeBytes(at("Files/Report 2.pdf"), new Uint8Array([1]));
    await fs.writeText(
      at(cardFilePath("l1")),
      jsonText(noteCard("l1", "Notes/Landed.md", { title: "Landed later" })),
    );
    await fs.writeText(at(cardFilePath("n1")), jsonText(asDraft));
    await fs.writeText(
      at(".pellory/trash/d1/" + cardFilePath("d1")),
      // Deleted before its named version landed: its trash holds it with its draft.
      jsonText(noteCard("d1", ".pellory/drafts/d1.md")),
    );
    await fs.writeText(at("Notes/Mine.md"), "the user's own note");
    const cards = entries.map(([card, paths]) => ({ card, paths }));
    cards.push({
      card: { ...noteCard("x1", "Notes/Pasted.md"), id: "../x1" },
      paths: ["Notes/Pasted.md"],
    });
    await fs.writeText(at(landingRecordPath), jsonText({ cards }));
    return fs;
  }

  it("become their cards where their files are there and no card lists them", async () => {
    const fs = await leftCanvas();
    const store = new DataStore(fs);
    const made = await store.landings.settle(canvas, { now: () => ["Notes/Waiting.md"] }, (card) =>
      store.saveCard(canvas, card),
    );
    expect(made.map((card) => card.id)).toEqual(["p1", "n1", "t1", "c1"]);
    expect(await storedCard(fs, "p1")).toEqual(noteCard("p1", "Notes/Pasted.md"));
    expect(await storedCard(fs, "n1")).toEqual(named);
    expect(await storedCard(fs, "t1")).toMatchObject({ source: { path: ".pellory/drafts/t1.md" } });
    expect(await storedCard(fs, "c1")).toMatchObject({
      source: { assetPath: "Files/Report 2.pdf" },
    });
    // Neither a text that never landed, nor a blank draft, nor what the user deleted or put
    // there by hand becomes a card; the one that landed keeps what it was written with.
    for (const id of ["p2", "b1", "d1", "w1", "x1"])
      expect(await storedCard(fs, id)).toBeUndefined();
    expect(await storedCard(fs, "l1")).toMatchObject({ title: "Landed later" });
    expect(fs.paths().filter((path) => path.startsWith(at("Notes/")))).toEqual(
      [
        "Notes/Deleted.md",
        "Notes/Landed.md",
        "Notes/Mine.md",
        "Notes/Named.md",
        "Notes/Pasted.md",
        "Notes/Waiting.md",
      ].map(at),
    );
    expect(await fs.exists(at(".pellory/drafts/b1.md"))).toBe(false);
    expect(await fs.exists(at(landingRecordPath))).toBe(false);
    // Once settled, a second look finds nothing to do.
    expect(
      await new PendingLandings(fs).settle(canvas, nothingListed, async () => undefined),
    ).toEqual([]);
  });

  it("stay recorded while a card of the canvas cannot be read, or theirs cannot be written", async () => {
    const fs = await leftCanvas();
    await fs.writeText(at(cardFilePath("torn")), '{"id": "torn"');
    const tried: string[] = [];
    const failing = async (card: Card) => {
      tried.push(card.id);
      throw new Error("the disk is full");
    };
    expect(await new PendingLandings(fs).settle(canvas, nothingListed, failing)).toEqual([]);
    expect(tried).toEqual([]);
    await fs.remove(at(cardFilePath("torn")));
    expect(await new PendingLandings(fs).settle(canvas, nothingListed, failing)).toEqual([]);
    expect(tried).toEqual(["p1", "n1", "t1", "w1", "c1"]);
    expect(await recordedIds(fs)).toEqual(["p1", "n1", "t1", "w1", "c1"]);
    expect(await storedCard(fs, "n1")).toEqual(asDraft);
  });

  it("are not read from a file larger than a record, which is left as it is", async () => {
    const fs = await leftCanvas();
    const text = jsonText({
      cards: [{ card: noteCard("p1", "Notes/Pasted.md"), paths: ["Notes/Pasted.md"] }],
      padding: "x".repeat(2 * 1024 * 1024),
    });
    await fs.writeText(at(landingRecordPath), text);
    const landings = new PendingLandings(fs);
    expect(await landings.hasLeft(canvas)).toBe(false);
    expect(await storedCard(fs, "p1")).toBeUndefined();
    expect(await fs.readText(at(landingRecordPath))).toBe(text);
  });
});
