import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { RestoreIncomplete, trashAgeLimitMs } from "./cardFiles";
import { DataFolderFileStore } from "./dataFolderFileStore";
import { DataStore } from "./dataStore";
import { jsonText } from "./jsonFiles";
import { MemoryFileStore } from "./memoryFileStore";
import {
  fileAttachment,
  fileCard,
  noteAttachment,
  noteCard,
  pageCard,
  taskCard,
} from "./testing/cards";
import { listingOf } from "./ownFiles";
import { nodeShell } from "./testing/nodeShell";
import { ScriptedFileStore } from "./testing/scriptedFileStore";

const now = new Date("2026-03-02T08:00:00.000Z");
const canvas = "canvases/C/";
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => warn.mockRestore());

/** A store over memory with the card saved and the given files written in canvas C. */
async function withCard(card: Card, files: Record<string, string | Uint8Array>) {
  const fs = new MemoryFileStore();
  const store = new DataStore(fs);
  await store.saveCard("C", card);
  for (const [path, content] of Object.entries(files)) {
    if (typeof content === "string") await fs.writeText(canvas + path, content);
    else await fs.writeBytes(canvas + path, content);
  }
  return { fs, store };
}

const inC = (fs: MemoryFileStore) =>
  fs.paths().flatMap((path) => (path.startsWith(canvas) ? [path.slice(canvas.length)] : []));

describe("the trash", () => {
  it("takes all of a note card's files to one stash with its marker", async () => {
    const note = noteCard("n1", "Notes/Plan.md");
    const { fs, store } = await withCard(note, {
      "Notes/Plan.md": "# Plan",
      ".pellory/text/n1.txt": "plain",
      "Notes/Other.md": "stays",
    });
    await store.deleteCard("C", note, now);
    expect(inC(fs)).toEqual([
      ".pellory/trash/n1/.pellory/cards/n1.json",
      ".pellory/trash/n1/.pellory/text/n1.txt",
      ".pellory/trash/n1/Notes/Plan.md",
      ".pellory/trash/n1/deleted.json",
      "Notes/Other.md",
    ]);
    expect(await fs.readText(canvas + ".pellory/trash/n1/deleted.json")).toBe(
      '{"deletedAt":"2026-03-02T08:00:00.000Z"}',
    );
  });

  it("puts a note back under a free name when another note took its name", async () => {
    const note = noteCard("n1", "Notes/Plan.md");
    const { fs, store } = await withCard(note, { "Notes/Plan.md": "# Mine" });
    await store.deleteCard("C", note, now);
    await fs.writeText(canvas + "Notes/Plan.md", "# Someone else's");
    const restored = await store.restoreCard("C", note);
    expect(restored.source).toEqual({ kind: "markdown", path: "Notes/Plan 2.md" });
    expect(await fs.readText(canvas + "Notes/Plan 2.md")).toBe("# Mine");
    expect(await fs.readText(canvas + "Notes/Plan.md")).toBe("# Someone else's");
    expect(await fs.readText(canvas + ".pellory/cards/n1.json")).toBe(jsonText(restored));
    expect(inC(fs).some((path) => path.startsWith(".pellory/trash"))).toBe(false);
  });

  it("removes an attachment folder the card emptied, and makes it again on restoring", async () => {
    const root = await mkdtemp(join(tmpdir(), "pellory-trash-"));
    try {
      const store = new DataStore(new DataFolderFileStore(root, nodeShell()));
      const card = taskCard("k", {
        title: "Trip",
        attachments: [
          fileAttachment("a1", "Attachments/Trip/map.png", ".pellory/previews/k/a1.png"),
          noteAttachment("a2", "Attachments/Trip/Packing.md"),
        ],
      });
      await store.saveCard("C", card);
      await store.writeAsset("C", "Attachments/Trip/map.png", new Uint8Array([1]));
      await store.writeAsset("C", ".pellory/previews/k/a1.png", new Uint8Array([2]));
      await store.writeNote("C", "Attachments/Trip/Packing.md", "socks");
      await store.deleteCard("C", card, now);
      expect(await readdir(join(root, "canvases/C/Attachments"))).toEqual([]);
      expect(await store.restoreCard("C", card)).toBe(card);
      expect((await readdir(join(root, "canvases/C/Attachments/Trip"))).sort()).toEqual([
        "Packing.md",
        "map.png",
      ]);
      expect(await store.readAsset("C", ".pellory/previews/k/a1.png")).toEqual(new Uint8Array([2]));
      expect(await readdir(join(root, "canvases/C/.pellory/trash"))).toEqual([]);
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  });

  it("moves a captured page's folder and renames it when its name was taken", async () => {
    const card = pageCard("p", "Pages/Paper/page.md", { cover: ".pellory/covers/p.jpg" });
    const { fs, store } = await withCard(card, {
      "Pages/Paper/page.md": "# Paper",
      "Pages/Paper/fig.png": new Uint8Array([5]),
      ".pellory/covers/p.jpg": new Uint8Array([6]),
    });
    await store.deleteCard("C", card, now);
    expect(inC(fs)).toContain(".pellory/trash/p/Pages/Paper/fig.png");
    await fs.writeText(canvas + "Pages/Paper/page.md", "# Another");
    const restored = await store.restoreCard("C", card);
    expect(restored.source).toMatchObject({ pagePath: "Pages/Paper 2/page.md" });
    expect(restored.cover).toBe(".pellory/covers/p.jpg");
    expect(await fs.readBytes(canvas + "Pages/Paper 2/fig.png")).toEqual(new Uint8Array([5]));
    expect(await fs.readBytes(canvas + ".pellory/covers/p.jpg")).toEqual(new Uint8Array([6]));
  });

  it.each([
    ["exactly seven days old", trashAgeLimitMs, false],
    ["a millisecond younger", trashAgeLimitMs - 1, true],
  ])("empties an entry %s: kept %s", async (_name, age, kept) => {
    const { fs, store } = await withCard(taskCard("k"), {});
    await store.deleteCard("C", taskCard("k"), new Date(now.getTime() - age));
    await store.emptyOldTrash("C", trashAgeLimitMs, now);
    expect(await fs.exists(canvas + ".pellory/trash/k")).toBe(kept);
  });

  it("empties an entry without a marker at once and never one whose time does not parse", async () => {
    const { fs, store } = await withCard(taskCard("k"), {
      ".pellory/trash/old/.pellory/cards/old.json": "{}",
      ".pellory/trash/odd/deleted.json": '{"deletedAt":"last Tuesday"}',
      ".pellory/trash/blank/deleted.json": '{"deletedAt":""}',
    });
    await store.emptyOldTrash("C", trashAgeLimitMs, now);
    expect(await fs.list(canvas + ".pellory/trash")).toEqual(["odd"]);
    await store.purgeTrash("C", "odd");
    expect(await fs.list(canvas + ".pellory/trash")).toEqual([]);
  });
});

describe("the archive", () => {
  it("writes a marker with the group's title only when there is one", async () => {
    const { fs, store } = await withCard(taskCard("k"), {});
    await store.saveCard("C", taskCard("m"));
    await store.archiveCard("C", taskCard("k"), "Reading", now);
    await store.archiveCard("C", taskCard("m"), undefined, now);
    expect(await fs.readText(canvas + ".pellory/archive/k/archived.json")).toBe(
      '{"archivedAt":"2026-03-02T08:00:00.000Z","group":"Reading"}',
    );
    expect(await fs.readText(canvas + ".pellory/archive/m/archived.json")).toBe(
      '{"archivedAt":"2026-03-02T08:00:00.000Z"}',
    );
  });

  it("lists entries newest first, falling back to the card's time, skipping unreadable ones", async () => {
    const { fs, store } = await withCard(taskCard("a"), {});
    const older = taskCard("b", { updatedAt: "2026-01-01T00:00:00.000Z" });
    await store.saveCard("C", older);
    await store.archiveCard("C", taskCard("a"), "G", new Date("2026-02-01T00:00:00.000Z"));
    await store.archiveCard("C", older, "", now);
    await fs.remove(canvas + ".pellory/archive/b/archived.json");
    await fs.writeText(canvas + ".pellory/archive/c/archived.json", '{"archivedAt":"2026-03-01"}');
    const entries = await store.listArchive("C");
    expect(entries.map((e) => [e.card.id, e.archivedAt, e.group])).toEqual([
      ["a", "2026-02-01T00:00:00.000Z", "G"],
      ["b", "2026-01-01T00:00:00.000Z", undefined],
    ]);
    expect(warn).toHaveBeenCalledWith("Skipping archive folder without a readable card: c");
    expect(await store.countArchive("C")).toBe(3);
    await store.purgeArchive("C", "a");
    expect(await store.countArchive("C")).toBe(2);
  });

  it("brings an archived card back with its files", async () => {
    const card = fileCard("f", "Files/Report.pdf");
    const { fs, store } = await withCard(card, {
      "Files/Report.pdf": new Uint8Array([1]),
      ".pellory/covers/f.png": new Uint8Array([2]),
    });
    await store.archiveCard("C", card, "Work", now);
    expect(await fs.exists(canvas + "Files")).toBe(false);
    expect(await store.unarchiveCard("C", card)).toEqual(card);
    expect(inC(fs)).toEqual([".pellory/cards/f.json", ".pellory/covers/f.png", "Files/Report.pdf"]);
  });
});

describe("failures part way", () => {
  it("restores a card whose deletion stopped part way without renaming files that never moved", async () => {
    const card = fileCard("f", "Files/Report.pdf", {
      attachments: [noteAttachment("n", "Attachments/File f/Note.md")],
    });
    const fs = new ScriptedFileStore();
    const store = new DataStore(fs);
    await store.saveCard("C", card);
    await fs.writeBytes(canvas + "Files/Report.pdf", new Uint8Array([1]));
    await fs.writeBytes(canvas + ".pellory/covers/f.png", new Uint8Array([2]));
    await fs.writeText(canvas + "Attachments/File f/Note.md", "note");
    fs.fail("writeBytes", /trash\/f\/\.pellory\/covers/, "disk full", 1);
    await expect(store.deleteCard("C", card, now)).rejects.toThrow("disk full");

    const restored = await store.restoreCard("C", card);
    expect(restored).toEqual(card);
    for (const path of [
      "Files/Report.pdf",
      ".pellory/covers/f.png",
      "Attachments/File f/Note.md",
    ]) {
      expect(await fs.exists(canvas + path), path).toBe(true);
    }
  });

  it("tells where every file went when a restoration stops part way", async () => {
    const card = noteCard("n", "Notes/Plan.md", {
      cover: ".pellory/covers/n.png",
      attachments: [fileAttachment("a", "Attachments/Plan/a.pdf")],
    });
    const fs = new ScriptedFileStore();
    const store = new DataStore(fs);
    await store.saveCard("C", card);
    await fs.writeText(canvas + "Notes/Plan.md", "mine");
    await fs.writeBytes(canvas + ".pellory/covers/n.png", new Uint8Array([1]));
    await fs.writeBytes(canvas + "Attachments/Plan/a.pdf", new Uint8Array([2]));
    await store.deleteCard("C", card, now);
    await fs.writeText(canvas + "Notes/Plan.md", "another note took the name");
    await fs.writeBytes(canvas + "Attachments/Plan/a.pdf", new Uint8Array([9]));
    fs.fail("writeBytes", canvas + ".pellory/covers/n.png", "disk full", 1);

    const failure = await store.restoreCard("C", card).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(RestoreIncomplete);
    const told = (failure as RestoreIncomplete).card;
    expect(told.source).toEqual({ kind: "markdown", path: "Notes/Plan 2.md" });
    expect(told.attachments?.[0]).toMatchObject({ path: "Attachments/Plan/a 2.pdf" });
    expect(await fs.memory.readText(canvas + "Notes/Plan 2.md")).toBe("mine");
    expect(await fs.memory.readText(canvas + "Notes/Plan.md")).toBe("another note took the name");
    // The card file on disk names the same places as the card that was told.
    expect(await store.readCard("C", "n")).toEqual(told);
    // What did not move back is still in the stash, not lost.
    expect(await fs.memory.readBytes(canvas + ".pellory/trash/n/Attachments/Plan/a.pdf")).toEqual(
      new Uint8Array([2]),
    );
  });

  it("without a store that moves, does not remove a page folder whose inner folder it could not copy", async () => {
    const card = pageCard("p", "Pages/Paper/page.md");
    const { fs, store } = await withCard(card, {
      "Pages/Paper/page.md": "# Paper",
      "Pages/Paper/inner/deep.png": new Uint8Array([1]),
    });
    (fs as { move?: unknown }).move = undefined;
    await expect(store.deleteCard("C", card, now)).rejects.toThrow(/holds a folder/);
    expect(await fs.readBytes(canvas + "Pages/Paper/inner/deep.png")).toEqual(new Uint8Array([1]));
  });

  it("moves a card's files to the trash and back unread where the store moves entries", async () => {
    const card = fileCard("f", "Files/Film.mkv");
    const page = pageCard("p", "Pages/Paper/page.md");
    const { fs, store } = await withCard(card, { "Files/Film.mkv": new Uint8Array([7]) });
    await store.saveCard("C", page);
    await fs.writeText(canvas + "Pages/Paper/page.md", "# Paper");
    await fs.writeBytes(canvas + "Pages/Paper/inner/deep.png", new Uint8Array([1]));
    const read = vi.spyOn(fs, "readBytes");
    await store.deleteCard("C", card, now);
    await store.deleteCard("C", page, now);
    expect(read).not.toHaveBeenCalled();
    expect(inC(fs)).toEqual(
      expect.arrayContaining([
        ".pellory/trash/f/Files/Film.mkv",
        ".pellory/trash/p/Pages/Paper/inner/deep.png",
      ]),
    );
    await store.restoreCard("C", card);
    expect(read).not.toHaveBeenCalled();
    expect(await fs.readBytes(canvas + "Files/Film.mkv")).toEqual(new Uint8Array([7]));
  });
});

describe("copies and drafts", () => {
  it("pastes a file card into its own canvas under a free name with a new cover", async () => {
    const card = fileCard("0file", "Files/Report.pdf");
    const { fs, store } = await withCard(card, {
      "Files/Report.pdf": new Uint8Array([1]),
      ".pellory/covers/0file.png": new Uint8Array([2]),
      ".pellory/text/0file.txt": "words",
    });
    const copy = await store.copyCard(card, "C", "C", { x: 10, y: 20 }, now);
    expect(copy.id).not.toBe("0file");
    expect(copy.source).toMatchObject({ assetPath: "Files/Report 2.pdf" });
    expect(copy.cover).toBe(`.pellory/covers/${copy.id}.png`);
    expect(copy.rect).toEqual({ x: 9.5, y: 19.5, w: 1, h: 1 });
    expect(copy.createdAt).toBe(now.toISOString());
    expect(await fs.readBytes(canvas + "Files/Report 2.pdf")).toEqual(new Uint8Array([1]));
    expect(await fs.readBytes(canvas + copy.cover!)).toEqual(new Uint8Array([2]));
    expect(await fs.readText(canvas + `.pellory/text/${copy.id}.txt`)).toBe("words");
    expect(await store.cardExists("C", copy.id)).toBe(false);
  });

  it("puts all attachments of one folder into one new folder", async () => {
    const card = taskCard("0trip", {
      title: "Trip",
      attachments: [
        fileAttachment("a1", "Attachments/Trip/map.png", ".pellory/previews/0trip/a1.png"),
        fileAttachment("a2", "Attachments/Trip/tickets.pdf"),
        noteAttachment("a3", "Attachments/Trip/Packing.md"),
      ],
    });
    const { fs, store } = await withCard(card, {
      "Attachments/Trip/map.png": new Uint8Array([1]),
      "Attachments/Trip/tickets.pdf": new Uint8Array([2]),
      "Attachments/Trip/Packing.md": "socks",
      ".pellory/previews/0trip/a1.png": new Uint8Array([3]),
    });
    const copy = await store.copyCard(card, "C", "C", { x: 0, y: 0 }, now);
    expect(copy.attachments?.map((a) => ("path" in a ? a.path : ""))).toEqual([
      "Attachments/Trip 2/map.png",
      "Attachments/Trip 2/tickets.pdf",
      "Attachments/Trip 2/Packing.md",
    ]);
    expect(await fs.readText(canvas + "Attachments/Trip 2/Packing.md")).toBe("socks");
    expect(await fs.readBytes(canvas + `.pellory/previews/${copy.id}/a1.png`)).toEqual(
      new Uint8Array([3]),
    );
    expect(await store.attachmentFolderFor("C", copy)).toBe("Attachments/Trip 2");
  });

  it("copies a page folder into another canvas", async () => {
    const card = pageCard("0page", "Pages/Paper/page.md");
    const { fs, store } = await withCard(card, {
      "Pages/Paper/page.md": "# Paper",
      "Pages/Paper/fig.png": new Uint8Array([5]),
    });
    const copy = await store.copyCard(card, "C", "D", { x: 0, y: 0 }, now);
    expect(copy.source).toMatchObject({ pagePath: "Pages/Paper/page.md" });
    expect(await fs.readText("canvases/D/Pages/Paper/page.md")).toBe("# Paper");
    expect(await fs.readBytes("canvases/D/Pages/Paper/fig.png")).toEqual(new Uint8Array([5]));
    expect(await fs.readText(canvas + "Pages/Paper/page.md")).toBe("# Paper");
  });

  it("chooses a free attachment folder for a card without one, and moves a named draft", async () => {
    const { fs, store } = await withCard(taskCard("k"), { "Attachments/Trip/x.png": "taken" });
    expect(await store.attachmentFolderFor("C", taskCard("k", { title: "Trip" }))).toBe(
      "Attachments/Trip 2",
    );
    expect(await store.attachmentFolderFor("C", taskCard("k", { title: " " }))).toBe(
      "Attachments/Untitled",
    );
    await fs.writeText(canvas + ".pellory/drafts/k.md", "draft");
    await store.moveContent("C", ".pellory/drafts/k.md", "Notes/Named.md");
    expect(inC(fs)).toContain("Notes/Named.md");
    expect(inC(fs)).not.toContain(".pellory/drafts/k.md");
    await store.moveContent("C", ".pellory/drafts/gone.md", "Notes/Gone.md");
    expect(inC(fs)).not.toContain("Notes/Gone.md");
  });
});

describe("a card's own files, and only those", () => {
  /**
   * Canvas C with other cards' files, the user's own note and folder, a file in another canvas
   * and one beside the canvases.
   */
  async function canvasWith(card: Card) {
    const fs = new MemoryFileStore();
    const store = new DataStore(fs);
    for (const other of [
      noteCard("other", "Notes/Theirs.md"),
      fileCard("shared", "Files/Shared.pdf"),
      pageCard("paper", "Pages/Paper/page.md"),
    ]) {
      await store.saveCard("C", other);
    }
    await store.saveCard("C", card);
    const files: Record<string, string | Uint8Array> = {
      [canvas + "Notes/Theirs.md"]: "their note",
      [canvas + "Notes/Mine.md"]: "the user's note",
      [canvas + "Files/Shared.pdf"]: new Uint8Array([1, 2]),
      [canvas + ".pellory/covers/shared.png"]: new Uint8Array([3]),
      [canvas + "Files/Mine/keep.txt"]: "in the user's folder",
      [canvas + "Pages/Paper/page.md"]: "# Paper",
      [canvas + "Pages/Paper/fig.png"]: new Uint8Array([4]),
      [canvas + `.pellory/covers/${card.id}.png`]: new Uint8Array([9]),
      "canvases/Other/Files/x.pdf": new Uint8Array([5]),
      "elsewhere.pdf": new Uint8Array([6]),
    };
    for (const [path, content] of Object.entries(files)) {
      if (typeof content === "string") await fs.writeText(path, content);
      else await fs.writeBytes(path, content);
    }
    return { fs, store };
  }

  /** Every file but the card's own (its record and cover) and the trash and archive. */
  function othersOf(fs: MemoryFileStore, id: string): [string, string][] {
    const own = [`.pellory/cards/${id}.json`, `.pellory/covers/${id}.png`].map((p) => canvas + p);
    const stashes = [".pellory/trash/", ".pellory/archive/"].map((p) => canvas + p);
    return fs
      .paths()
      .filter((path) => !own.includes(path) && !stashes.some((stash) => path.startsWith(stash)))
      .map((path) => [path, String(fs.files.get(path))]);
  }

  const roads = [
    {
      road: "the trash",
      stash: ".pellory/trash/",
      away: (store: DataStore, card: Card) => store.deleteCard("C", card, now),
      back: (store: DataStore, card: Card) => store.restoreCard("C", card),
      purge: (store: DataStore, id: string) => store.purgeTrash("C", id),
    },
    {
      road: "the archive",
      stash: ".pellory/archive/",
      away: (store: DataStore, card: Card) => store.archiveCard("C", card, undefined, now),
      back: (store: DataStore, card: Card) => store.unarchiveCard("C", card),
      purge: (store: DataStore, id: string) => store.purgeArchive("C", id),
    },
  ];
  const attached = (path: string) => [fileAttachment("a", path)];

  describe.each(roads)("$road", ({ stash, away, back, purge }) => {
    it.each([
      ["a user's folder as its file", fileCard("d", "Files/Mine"), "Files/Mine"],
      ["the notes as its page's folder", pageCard("d", "Notes/Theirs.md"), "Notes/Theirs.md"],
      ["the notes folder as its text", noteCard("d", "Notes"), "Notes"],
      ["another card's file as its own", fileCard("d", "Files/Shared.pdf"), "Files/Shared.pdf"],
      ["another card's page as its own", pageCard("d", "Pages/Paper/page.md"), "Pages/Paper"],
      [
        "another card's page as an attachment",
        taskCard("d", { attachments: attached("Pages/Paper/fig.png") }),
        "Pages/Paper/fig.png",
      ],
      [
        "the user's note as a note attachment",
        taskCard("d", { attachments: [noteAttachment("n", "Notes/Mine.md")] }),
        "Notes/Mine.md",
      ],
      [
        "a file of another canvas",
        taskCard("d", { attachments: attached("../Other/Files/x.pdf") }),
        "../Other/Files/x.pdf",
      ],
      [
        "a file beside the canvases",
        taskCard("d", { attachments: attached("../../elsewhere.pdf") }),
        "../../elsewhere.pdf",
      ],
      [
        "another card's cover",
        fileCard("d", "Files/Gone.pdf", { cover: ".pellory/covers/shared.png" }),
        ".pellory/covers/shared.png",
      ],
    ])("leaves %s where it is, moving the rest", async (_name, named, left) => {
      // Each card owns an attachment with its preview besides what its record names wrongly.
      const card: Card = {
        ...named,
        attachments: [
          ...(named.attachments ?? []),
          fileAttachment("own", "Attachments/D/own.pdf", ".pellory/previews/d/own.png"),
        ],
      };
      const { fs, store } = await canvasWith(card);
      await fs.writeBytes(canvas + "Attachments/D/own.pdf", new Uint8Array([7]));
      await fs.writeBytes(canvas + ".pellory/previews/d/own.png", new Uint8Array([8]));
      const ownFile = (at: string) => fs.readBytes(`${canvas}${at}Attachments/D/own.pdf`);
      const others = () =>
        othersOf(fs, "d").filter(([path]) => !/Attachments\/D\/|previews\/d\//.test(path));
      const before = others();

      await away(store, card);
      expect(others()).toEqual(before);
      expect(await ownFile(`${stash}d/`)).toEqual(new Uint8Array([7]));
      expect(await fs.exists(`${canvas}${stash}d/.pellory/previews/d/own.png`)).toBe(true);
      expect(warn.mock.calls.flat().join("\n")).toContain(JSON.stringify(left).slice(1, -1));

      expect(await back(store, card)).toEqual(card);
      expect(others()).toEqual(before);
      expect(await ownFile("")).toEqual(new Uint8Array([7]));
      expect(await fs.exists(`${canvas}${stash}d`)).toBe(false);

      await away(store, card);
      await purge(store, "d");
      expect(others()).toEqual(before);
      expect(inC(fs).filter((path) => path.startsWith(stash) || /\/[Dd]\//.test(path))).toEqual([]);
    });
  });

  it("takes a file named as one in another card's stash, but not one that card left in place", async () => {
    const { fs, store } = await withCard(fileCard("new", "Files/Report.pdf"), {
      "Files/Report.pdf": "the new card's",
      "Files/Left.pdf": "the stopped deletion's",
      // A card deleted earlier, its file in its stash; another whose deletion stopped before
      // its file moved.
      ".pellory/trash/old/.pellory/cards/old.json": jsonText(fileCard("old", "Files/Report.pdf")),
      ".pellory/trash/old/Files/Report.pdf": "the old card's",
      ".pellory/trash/cut/.pellory/cards/cut.json": jsonText(fileCard("cut", "Files/Left.pdf")),
    });
    await store.deleteCard("C", fileCard("new", "Files/Report.pdf"), now);
    expect(await fs.readText(canvas + ".pellory/trash/new/Files/Report.pdf")).toBe(
      "the new card's",
    );

    const damaged = fileCard("d", "Files/Left.pdf");
    await store.saveCard("C", damaged);
    await store.deleteCard("C", damaged, now);
    expect(await fs.readText(canvas + "Files/Left.pdf")).toBe("the stopped deletion's");
    expect(await store.restoreCard("C", fileCard("cut", "Files/Left.pdf"))).toMatchObject({
      source: { assetPath: "Files/Left.pdf" },
    });
  });

  it("leaves a file the session's cards list, though no record on disk names it yet", async () => {
    const card = taskCard("d", { attachments: [fileAttachment("a", "Attachments/New/a.pdf")] });
    const { fs, store } = await withCard(card, { "Attachments/New/a.pdf": "a new card's" });
    let listed = [listingOf("Attachments/New/a.pdf", "fresh")];
    store.heldListings = () => ({ listed, whole: true });
    await store.deleteCard("C", card, now);
    expect(await fs.readText(canvas + "Attachments/New/a.pdf")).toBe("a new card's");
    await store.restoreCard("C", card);

    // The card's own states held for an undo are its own.
    listed = [listingOf("Attachments/New/a.pdf", "d")];
    await store.deleteCard("C", card, now);
    expect(await fs.exists(canvas + "Attachments/New/a.pdf")).toBe(false);
  });

  it("knows of a card archived after its stashes were first read", async () => {
    const { fs, store } = await withCard(fileCard("x", "Files/X.pdf"), {
      "Files/X.pdf": "x's own",
      "Files/Shared.pdf": "shared",
    });
    // Deleting x reads the stashes once; archiving k, which leaves the file its other lister
    // names in place, tells them of k.
    await store.deleteCard("C", fileCard("x", "Files/X.pdf"), now);
    await store.saveCard("C", fileCard("s", "Files/Shared.pdf"));
    await store.saveCard("C", fileCard("k", "Files/Shared.pdf"));
    await store.archiveCard("C", fileCard("k", "Files/Shared.pdf"), undefined, now);
    await fs.remove(canvas + ".pellory/cards/s.json");
    await store.deleteCard("C", fileCard("s", "Files/Shared.pdf"), now);
    expect(await fs.readText(canvas + "Files/Shared.pdf")).toBe("shared");
    // Once k is back and gone for good, the file is no one else's.
    await store.unarchiveCard("C", fileCard("k", "Files/Shared.pdf"));
    await fs.remove(canvas + ".pellory/cards/k.json");
    await store.restoreCard("C", fileCard("s", "Files/Shared.pdf"));
    await store.deleteCard("C", fileCard("s", "Files/Shared.pdf"), now);
    expect(await fs.readText(canvas + ".pellory/trash/s/Files/Shared.pdf")).toBe("shared");
  });

  it("purges an older stash of only the card's own files, keeping what was not its own", async () => {
    // An older version took the whole notes folder for a page, and a host card's attachment.
    const old = pageCard("old", "Notes/Theirs.md", {
      cover: ".pellory/covers/old.png",
      attachments: [fileAttachment("t", "Attachments/Host/talk.pdf")],
    });
    const host = taskCard("host", {
      attachments: [fileAttachment("t", "Attachments/Host/talk.pdf")],
    });
    const { fs, store } = await withCard(host, {
      ".pellory/trash/old/.pellory/cards/old.json": jsonText(old),
      ".pellory/trash/old/.pellory/covers/old.png": new Uint8Array([1]),
      ".pellory/trash/old/Notes/Theirs.md": "their note",
      ".pellory/trash/old/Notes/Mine.md": "the user's note",
      ".pellory/trash/old/Attachments/Host/talk.pdf": "the host's talk",
      ".pellory/trash/old/deleted.json": '{"deletedAt":"2026-01-01T00:00:00.000Z"}',
    });
    await store.emptyOldTrash("C", trashAgeLimitMs, now);
    expect(inC(fs).filter((path) => path.startsWith(".pellory/trash/"))).toEqual([
      ".pellory/trash/old/Attachments/Host/talk.pdf",
      ".pellory/trash/old/Notes/Mine.md",
      ".pellory/trash/old/Notes/Theirs.md",
    ]);
    expect(warn.mock.calls.flat().join("\n")).toContain("holds what is not the card's own");
  });

  it.each([
    ["Attachments/A/Idea.md", true],
    [".pellory/drafts/k-n.md", true],
    [".pellory/previews/k/a.png", true],
    ["Notes", false],
    ["Notes/Mine.md", false],
    ["Attachments/A", false],
    ["Attachments/User/folder", false],
    ["Attachments/Host/talk.pdf", false],
    ["../Other/Attachments/A/Idea.md", false],
  ])("removes %j taken off its card and named nowhere: %s", async (path, removed) => {
    // An archived card whose archiving stopped before its attachment moved lists it in place.
    const archived = taskCard("kept", {
      attachments: [fileAttachment("t", "Attachments/Host/talk.pdf")],
    });
    const { fs, store } = await withCard(taskCard("k"), {
      "Attachments/A/Idea.md": "idea",
      ".pellory/drafts/k-n.md": "draft",
      ".pellory/previews/k/a.png": new Uint8Array([1]),
      "Notes/Mine.md": "the user's note",
      "Attachments/User/folder/mine.txt": "the user's",
      "Attachments/Host/talk.pdf": "the archived card's",
      ".pellory/archive/kept/.pellory/cards/kept.json": jsonText(archived),
    });
    await fs.writeText("canvases/Other/Attachments/A/Idea.md", "another canvas's");
    const before = fs.paths();
    await store.purgeTakenOff("C", path);
    expect(fs.paths()).toEqual(removed ? before.filter((file) => file !== canvas + path) : before);
    if (!removed) expect(warn).toHaveBeenCalled();
  });

  it("on a disk, leaves a folder in the place of the card's file and empties the stash's folders", async () => {
    const root = await mkdtemp(join(tmpdir(), "pellory-own-"));
    try {
      const store = new DataStore(new DataFolderFileStore(root, nodeShell()));
      const card = fileCard("d", "Files/Mine", {
        attachments: [fileAttachment("a", "Attachments/D/a.pdf", ".pellory/previews/d/a.png")],
      });
      await store.saveCard("C", card);
      await store.writeAsset("C", "Files/Mine/keep.txt", new Uint8Array([1]));
      await store.writeAsset("C", "Attachments/D/a.pdf", new Uint8Array([2]));
      await store.writeAsset("C", ".pellory/previews/d/a.png", new Uint8Array([3]));
      await store.writeAsset("C", ".pellory/covers/d.png", new Uint8Array([4]));
      await store.deleteCard("C", card, now);
      expect(await readdir(join(root, "canvases/C/Files/Mine"))).toEqual(["keep.txt"]);
      expect(await readdir(join(root, "canvases/C/.pellory/trash/d/Attachments/D"))).toEqual([
        "a.pdf",
      ]);
      await store.purgeTrash("C", "d");
      expect(await readdir(join(root, "canvases/C/.pellory/trash"))).toEqual([]);
      expect(await store.readAsset("C", "Files/Mine/keep.txt")).toEqual(new Uint8Array([1]));
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  });
});
