import { execFileSync } from "node:child_process";
import { lstat, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Group } from "../model/card";
import type { Ink } from "../model/ink";
import { newId } from "../model/ids";
import { createScene } from "../model/scene";
import { normaliseSettings } from "../model/settings";
import { DataFolderFileStore } from "./dataFolderFileStore";
import type { DataFolderShell } from "./dataFolderShell";
import {
  damagedMetaName,
  DataStore,
  loadBatchSize,
  loadBatchesAhead,
  maxCanvasMetaBytes,
} from "./dataStore";
import { jsonText } from "./jsonFiles";
import { logFileName } from "./layout";
import { noHeldArticlesText, type FileStore } from "./fileStore";
import { checkManifestText, FolderRefused } from "./manifest";
import { MemoryFileStore } from "./memoryFileStore";
import { fileCard, noteCard, pageCard, taskCard } from "./testing/cards";
import { nodeShell } from "./testing/nodeShell";

const now = new Date("2026-03-02T08:00:00.000Z");
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  warn.mockRestore();
});

const warnings = (): string[] => warn.mock.calls.map((call: unknown[]) => String(call[0]));

async function openStore(files: Record<string, string> = {}) {
  const fs = new MemoryFileStore();
  for (const [path, text] of Object.entries(files)) await fs.writeText(path, text);
  const store = new DataStore(fs);
  await store.open(now);
  return { fs, store };
}

const tempFolders: string[] = [];
afterAll(async () => {
  for (const folder of tempFolders) await rm(folder, { recursive: true, force: true });
});

async function diskStore(shell: DataFolderShell = nodeShell()) {
  const root = await mkdtemp(join(tmpdir(), "pellory-data-"));
  tempFolders.push(root);
  return { root, store: new DataStore(new DataFolderFileStore(root, shell)) };
}

describe("the manifest", () => {
  it("is written for an empty folder, and nothing else is", async () => {
    const { fs, store } = await openStore();
    expect(fs.paths()).toEqual(["pellory.json"]);
    const written = await fs.readText("pellory.json");
    expect(written).toBe(jsonText(store.manifest));
    expect(JSON.parse(written!)).toEqual({
      formatVersion: 2,
      createdAt: now.toISOString(),
      settings: JSON.parse(JSON.stringify(normaliseSettings(undefined))),
    });
  });

  it("cannot be read before the store has opened", () => {
    expect(() => new DataStore(new MemoryFileStore()).manifest).toThrow(
      "DataStore.open() has not completed",
    );
  });

  it("refuses a folder of the older format, unless a manifest stands beside it", async () => {
    const refused = openStore({ "hollowmere.json": "{}" });
    await expect(refused).rejects.toBeInstanceOf(FolderRefused);
    await expect(refused).rejects.toMatchObject({
      name: "FolderRefused",
      title: "This folder uses an older data format",
      detail: expect.stringContaining("move the contents of the data folder together"),
    });
    const manifest = JSON.stringify({ formatVersion: 2, createdAt: "2026-01-01T00:00:00.000Z" });
    const { store } = await openStore({ "hollowmere.json": "{}", "pellory.json": manifest });
    expect(store.manifest.createdAt).toBe("2026-01-01T00:00:00.000Z");
  });

  it("refuses a newer format and keeps an older one as it was", async () => {
    const newer = JSON.stringify({ formatVersion: 3, createdAt: "x" });
    await expect(openStore({ "pellory.json": newer })).rejects.toMatchObject({
      title: "This folder needs a newer version of Pellory",
      message:
        "This folder needs a newer version of Pellory. Update Pellory, then reopen this folder. Data format: 3.",
    });
    const older = JSON.stringify({ formatVersion: 1, createdAt: "2020-01-01T00:00:00.000Z" });
    const { fs, store } = await openStore({ "pellory.json": older });
    expect(await fs.readText("pellory.json")).toBe(older);
    await store.setLastOpenedCanvas("A");
    expect(JSON.parse((await fs.readText("pellory.json"))!)).toMatchObject({
      formatVersion: 1,
      lastOpenedCanvasId: "A",
    });
  });

  it("keeps an unreadable manifest beside the new one instead of losing it", async () => {
    const broken = '{"formatVersion": 2, "settings": {"wheel": "pan"'; // cut short
    const { fs, store } = await openStore({ "pellory.json": broken });
    expect(warnings()).toContain("Not valid JSON: pellory.json");
    expect(await fs.readText("pellory.unreadable.json")).toBe(broken);
    expect(JSON.parse((await fs.readText("pellory.json"))!).createdAt).toBe(now.toISOString());
    await store.setLastOpenedCanvas("A");
    expect(fs.paths()).toEqual(["pellory.json", "pellory.unreadable.json"]);

    await fs.writeText("pellory.json", "garbage again");
    await new DataStore(fs).open(now);
    expect(await fs.readText("pellory.unreadable 2.json")).toBe("garbage again");
  });

  it("leaves a manifest without createdAt untouched until the next change, then keeps it", async () => {
    const odd = JSON.stringify({ formatVersion: 2, settings: { wheel: "pan" } });
    const { fs, store } = await openStore({ "pellory.json": odd });
    const kept: string[] = [];
    store.onManifestKept((name) => kept.push(name));
    expect(fs.paths()).toEqual(["pellory.json"]);
    expect(await fs.readText("pellory.json")).toBe(odd);
    await store.setFocusOrder([{ canvasId: "A", cardId: "1" }]);
    expect(await fs.readText("pellory.unreadable.json")).toBe(odd);
    store.onManifestKept((name) => kept.push("late " + name));
    expect(kept).toEqual(["pellory.unreadable.json", "late pellory.unreadable.json"]);
    expect(JSON.parse((await fs.readText("pellory.json"))!).focusOrder).toEqual([
      { canvasId: "A", cardId: "1" },
    ]);
  });

  it("drops an empty Focus order and writes nothing for an unchanged last canvas", async () => {
    const { fs, store } = await openStore();
    await store.setFocusOrder([{ canvasId: "A", cardId: "1" }]);
    await store.setFocusOrder([]);
    expect(JSON.parse((await fs.readText("pellory.json"))!)).not.toHaveProperty("focusOrder");
    await store.setLastOpenedCanvas("A");
    const write = vi.spyOn(fs, "writeText");
    await store.setLastOpenedCanvas("A");
    expect(write).not.toHaveBeenCalled();
  });

  it("reads a stored Focus order with only its well-formed references", async () => {
    const manifest = {
      formatVersion: 2,
      createdAt: "2026-01-01T00:00:00.000Z",
      lastOpenedCanvasId: 7,
      focusOrder: [{ canvasId: "A", cardId: "1", x: 1 }, "B/2"],
    };
    const { store } = await openStore({ "pellory.json": JSON.stringify(manifest) });
    expect(store.manifest.focusOrder).toEqual([{ canvasId: "A", cardId: "1" }]);
    expect(store.manifest).not.toHaveProperty("lastOpenedCanvasId");
  });

  it.each([
    [
      JSON.stringify({ formatVersion: 5, createdAt: "x" }),
      "This folder needs a newer version of Pellory.",
    ],
    [JSON.stringify({ formatVersion: 2, createdAt: "x" }), undefined],
    ["not json", undefined],
    ["{}", undefined],
  ])("checkManifestText(%j) gives %j", (text, refusal) => {
    expect(checkManifestText(text)).toBe(refusal);
  });
});

describe("canvases", () => {
  it("refuses a data folder whose canvases is a file, naming it and what to do", async () => {
    const { root, store } = await diskStore();
    await writeFile(join(root, "canvases"), "not a folder");
    await store.open(now);
    const refusal = await store.listCanvases().catch((error: unknown) => error);
    expect(refusal).toBeInstanceOf(FolderRefused);
    expect((refusal as FolderRefused).title).toBe("Pellory can't open the canvases in this folder");
    expect((refusal as FolderRefused).detail).toMatch(
      /^“canvases” in the data folder below can't be read as a folder \(.*not a directory.*\)\. Move or rename it, then restart Pellory\.$/i,
    );
  });

  it("lists nothing for a data folder without canvases", async () => {
    const { store } = await diskStore();
    await store.open(now);
    expect(await store.listCanvases()).toEqual([]);
  });

  it("lists readable canvases by their folder names, oldest first", async () => {
    const { fs, store } = await openStore({
      "canvases/B/.pellory/canvas.json": JSON.stringify({
        id: "other",
        title: "B",
        createdAt: "2026-02-01",
      }),
      "canvases/A/.pellory/canvas.json": JSON.stringify({
        id: "A",
        title: "A",
        createdAt: "2026-03-01",
      }),
      "canvases/C/Notes/x.md": "no canvas.json here",
    });
    const canvases = await store.listCanvases();
    expect(canvases.map((c) => [c.id, c.title])).toEqual([
      ["B", "B"],
      ["A", "A"],
    ]);
    expect(warnings()).toEqual(["Skipping canvas folder without a readable canvas.json: C"]);
    expect(fs.paths()).toContain("canvases/C/Notes/x.md");
    expect(store.unreadableCanvases).toEqual([]);
    expect(store.damagedCanvases).toEqual([]);
  });

  it("makes a lost canvas.json again from a folder that still has cards, and only then", async () => {
    const oldest = Date.UTC(2025, 4, 6, 7, 8, 9);
    const { fs, store } = await openStore({
      [`canvases/Reading list/.pellory/cards/${newId(oldest)}.json`]: "{}",
      [`canvases/Reading list/.pellory/cards/${newId(oldest + 60_000)}.json`]: "{}",
      "canvases/Empty/.pellory/cards/stray.txt": "not a card",
      "canvases/Notes only/Notes/x.md": "no cards",
    });
    const canvases = await store.listCanvases();
    const rebuilt = {
      id: "Reading list",
      title: "Reading list",
      createdAt: new Date(oldest).toISOString(),
    };
    expect(canvases).toEqual([rebuilt]);
    expect(JSON.parse((await fs.readText("canvases/Reading list/.pellory/canvas.json"))!)).toEqual(
      rebuilt,
    );
    expect(store.rebuiltCanvases).toEqual(["Reading list"]);
    expect(store.unreadableCanvases).toEqual([]);
    expect(fs.paths()).not.toContain("canvases/Empty/.pellory/canvas.json");
    // Once written, the next listing reads it as any other.
    expect(await store.listCanvases()).toEqual([rebuilt]);
    expect(store.rebuiltCanvases).toEqual([]);
  });

  it("writes a rebuilt canvas.json only once the data folder's manifest has been read", async () => {
    const fs = new MemoryFileStore();
    await fs.writeText(`canvases/Trip/.pellory/cards/${newId()}.json`, "{}");
    const store = new DataStore(fs);
    // Listed while the manifest is still being read, as the start-up does.
    const listing = store.listCanvases();
    expect((await listing).map((c) => c.id)).toEqual(["Trip"]);
    expect(await fs.exists("canvases/Trip/.pellory/canvas.json")).toBe(false);
    await store.open(now);
    expect(await fs.exists("canvases/Trip/.pellory/canvas.json")).toBe(true);
  });

  it("skips a stray file among the canvas folders on disk", async () => {
    const { root, store } = await diskStore();
    await store.open(now);
    const meta = await store.createCanvas("Real", now);
    await writeFile(join(root, "canvases", ".DS_Store"), "junk");
    expect((await store.listCanvases()).map((c) => c.id)).toEqual([meta.id]);
    expect(warnings().at(-1)).toBe(
      "Skipping canvas folder without a readable canvas.json: .DS_Store",
    );
    expect(store.unreadableCanvases).toEqual([]);
  });

  it.each([
    [
      ["My canvas", "My canvas"],
      ["My canvas", "My canvas 2"],
    ],
    [
      ["Plans: 2026/27", "con", "", "my CANVAS"],
      ["Plans 2026 27", "con_", "Canvas", "my CANVAS"],
    ],
  ])("creates canvases %j as folders %j", async (titles, ids) => {
    const { fs, store } = await openStore();
    const made = [];
    for (const title of titles) made.push(await store.createCanvas(title, now));
    expect(made.map((meta) => meta.id)).toEqual(ids);
    expect(made.map((meta) => meta.title)).toEqual(titles);
    expect(await fs.readText(`canvases/${ids[0]}/.pellory/canvas.json`)).toBe(
      jsonText({ id: ids[0], title: titles[0], createdAt: now.toISOString() }),
    );
  });

  it("keeps the camera in canvas.json", async () => {
    const { fs, store } = await openStore();
    const meta = await store.createCanvas("Cam", now);
    const saved = await store.saveCanvasCamera(meta, { x: 1, y: 2, zoom: 30 });
    expect(saved).toEqual({ ...meta, camera: { x: 1, y: 2, zoom: 30 } });
    expect(JSON.parse((await fs.readText("canvases/Cam/.pellory/canvas.json"))!)).toEqual(saved);
  });
});

const ink: Ink = {
  labels: [{ id: "l1", text: "Read first", x: 1, y: 2, sizeWorld: 0.5, colour: "plum" }],
  arrows: [
    {
      id: "a1",
      from: { kind: "card", cardId: "k1" },
      to: { kind: "point", x: 3, y: 4 },
      widthWorld: 0.05,
      colour: "clay",
    },
  ],
};

describe("a canvas.json that cannot be read", () => {
  const canvasFolder = (root: string) => join(root, "canvases", "Reading list");
  const metaPath = (root: string) => join(canvasFolder(root), ".pellory", "canvas.json");
  const oldest = Date.UTC(2025, 4, 6, 7, 8, 9);
  const cardId = newId(oldest);

  /** A data folder whose one canvas has a card, and `damage` done to its canvas.json. */
  async function damagedFolder(damage: (path: string) => Promise<void>) {
    const { root, store } = await diskStore();
    await mkdir(join(canvasFolder(root), ".pellory", "cards"), { recursive: true });
    await writeFile(
      join(canvasFolder(root), ".pellory", "cards", `${cardId}.json`),
      JSON.stringify(taskCard(cardId)),
    );
    await damage(metaPath(root));
    return { root, store };
  }

  const cases: {
    name: string;
    damage: (path: string) => Promise<void>;
    /** What is found where the damaged file was kept. */
    kept: (path: string) => Promise<unknown>;
    keptWas: unknown;
  }[] = [
    {
      name: "a folder",
      damage: async (path) => {
        await mkdir(path);
        await writeFile(join(path, "inside.txt"), "the user's");
      },
      kept: (path) => readFile(join(path, "inside.txt"), "utf8"),
      keptWas: "the user's",
    },
    {
      name: "a named pipe, which no read may wait on",
      damage: async (path) => void execFileSync("mkfifo", [path]),
      kept: async (path) => (await lstat(path)).isFIFO(),
      keptWas: true,
    },
    {
      name: "an empty file",
      damage: (path) => writeFile(path, ""),
      kept: (path) => readFile(path, "utf8"),
      keptWas: "",
    },
    {
      name: "text that is not JSON",
      damage: (path) => writeFile(path, '{"id": "Reading list", "title": '),
      kept: (path) => readFile(path, "utf8"),
      keptWas: '{"id": "Reading list", "title": ',
    },
    {
      name: "JSON that is no canvas record",
      damage: (path) => writeFile(path, "[]"),
      kept: (path) => readFile(path, "utf8"),
      keptWas: "[]",
    },
    {
      name: "a file far larger than a record, read only in part",
      damage: (path) => writeFile(path, "x".repeat(maxCanvasMetaBytes + 1)),
      kept: async (path) => (await lstat(path)).size,
      keptWas: maxCanvasMetaBytes + 1,
    },
  ];

  it.each(cases)("as $name is kept aside and made again from the cards", async (c) => {
    const { root, store } = await damagedFolder(c.damage);
    await store.open(now);
    const rebuilt = {
      id: "Reading list",
      title: "Reading list",
      createdAt: new Date(oldest).toISOString(),
    };
    expect(await store.listCanvases()).toEqual([rebuilt]);
    expect(store.damagedCanvases).toEqual([
      { canvas: "Reading list", keptAs: `.pellory/${damagedMetaName}` },
    ]);
    expect(store.unreadableCanvases).toEqual([]);
    expect(await c.kept(join(canvasFolder(root), ".pellory", damagedMetaName))).toEqual(c.keptWas);
    expect(JSON.parse(await readFile(metaPath(root), "utf8"))).toEqual(rebuilt);
    expect([...(await store.loadScene("Reading list")).cards.keys()]).toEqual([cardId]);
    // The next start reads the new record as any other.
    expect(await store.listCanvases()).toEqual([rebuilt]);
    expect(store.damagedCanvases).toEqual([]);
  });

  it("is kept beside one kept before, and a canvas without cards is made again too", async () => {
    const { root, store } = await diskStore();
    await mkdir(join(canvasFolder(root), ".pellory"), { recursive: true });
    await writeFile(join(canvasFolder(root), ".pellory", damagedMetaName), "the first");
    await writeFile(metaPath(root), "the second");
    await store.open(now);
    const [canvas] = await store.listCanvases();
    expect(canvas).toMatchObject({ id: "Reading list", title: "Reading list" });
    expect(store.damagedCanvases).toEqual([
      { canvas: "Reading list", keptAs: `.pellory/${damagedMetaName} 2` },
    ]);
    const kept = (name: string) => readFile(join(canvasFolder(root), ".pellory", name), "utf8");
    expect(await kept(damagedMetaName)).toBe("the first");
    expect(await kept(`${damagedMetaName} 2`)).toBe("the second");
  });

  it("is not moved or written over before the manifest is read, nor when it is refused", async () => {
    const { root, store } = await damagedFolder((path) => writeFile(path, "{"));
    await writeFile(join(root, "hollowmere.json"), "{}");
    const listing = store.listCanvases();
    await expect(store.open(now)).rejects.toThrow(FolderRefused);
    expect(await listing).toEqual([]);
    expect(store.unreadableCanvases).toEqual(["Reading list"]);
    expect(await readFile(metaPath(root), "utf8")).toBe("{");
  });

  it("is left where it is by a store that cannot move it, and the canvas is not shown", async () => {
    const fs = new MemoryFileStore();
    await fs.writeText("canvases/Trip/.pellory/canvas.json", "{");
    const store = new DataStore(Object.assign(fs, { move: undefined }));
    await store.open(now);
    expect(await store.listCanvases()).toEqual([]);
    expect(store.unreadableCanvases).toEqual(["Trip"]);
    expect(await fs.readText("canvases/Trip/.pellory/canvas.json")).toBe("{");
  });
});

describe("scenes", () => {
  it("loads a saved scene as the same scene, from files of the documented form", async () => {
    const { fs, store } = await openStore();
    const cards = [
      noteCard("k2", "Notes/Second.md", { createdAt: "2026-01-02T00:00:00.000Z" }),
      fileCard("k1", "Files/Report.pdf", { createdAt: "2026-01-01T00:00:00.000Z" }),
      taskCard("k3", {
        createdAt: "2026-01-02T00:00:00.000Z",
        units: [{ id: "k3-u1", title: "One", hours: 1, done: true }],
      }),
    ];
    const groups: Group[] = [{ id: "g1", title: "Reading", cardIds: ["k1", "k2"] }];
    for (const card of cards) await store.saveCard("C", card);
    for (const group of groups) await store.saveGroup("C", group);
    await store.saveNow("C", ["k3", "k1"]);
    await store.saveInk("C", ink);

    const loaded = await store.loadScene("C");
    expect(loaded).toEqual(
      createScene([cards[1]!, cards[0]!, cards[2]!], groups, ["k3", "k1"], ink),
    );
    expect(fs.paths()).toEqual([
      "canvases/C/.pellory/cards/k1.json",
      "canvases/C/.pellory/cards/k2.json",
      "canvases/C/.pellory/cards/k3.json",
      "canvases/C/.pellory/groups/g1.json",
      "canvases/C/.pellory/ink.json",
      "canvases/C/.pellory/now.json",
      "pellory.json",
    ]);
    expect(await fs.readText("canvases/C/.pellory/cards/k1.json")).toBe(
      JSON.stringify(cards[1], null, 2) + "\n",
    );
    expect(await fs.readText("canvases/C/.pellory/now.json")).toBe(
      '{\n  "cardIds": [\n    "k3",\n    "k1"\n  ]\n}\n',
    );
    expect(await fs.readText("canvases/C/.pellory/groups/g1.json")).toBe(jsonText(groups[0]));
    expect(await fs.readText("canvases/C/.pellory/ink.json")).toBe(jsonText(ink));
  });

  it("removes the Focus and ink files once they are empty", async () => {
    const { fs, store } = await openStore();
    await store.saveNow("C", ["k1"]);
    await store.saveInk("C", ink);
    await store.saveNow("C", []);
    await store.saveInk("C", { labels: [], arrows: [] });
    expect(fs.paths()).toEqual(["pellory.json"]);
    expect(await store.readNow("C")).toEqual([]);
  });

  it("skips what it cannot read and loads the rest", async () => {
    const { store } = await openStore({
      "canvases/C/.pellory/cards/notes.txt": "not a card file",
      "canvases/C/.pellory/cards/x.json": "{",
      "canvases/C/.pellory/cards/y.json": JSON.stringify({ id: "y", title: "no rect" }),
      "canvases/C/.pellory/cards/b.json": JSON.stringify(taskCard("b")),
      "canvases/C/.pellory/cards/a.json": JSON.stringify(taskCard("a")),
      "canvases/C/.pellory/groups/g.json": JSON.stringify({ id: "g", title: "G" }),
      "canvases/C/.pellory/now.json": JSON.stringify({ cardIds: ["a", 3, null, "b"] }),
      "canvases/C/.pellory/ink.json": "[1, 2]",
    });
    const scene = await store.loadScene("C");
    expect(scene.order).toEqual(["a", "b"]);
    expect(scene.groups.size).toBe(0);
    expect(scene.now).toEqual(["a", "b"]);
    expect(scene.ink).toEqual({ labels: [], arrows: [] });
    expect(warnings()).toEqual([
      "Not valid JSON: canvases/C/.pellory/cards/x.json",
      "Skipping unreadable card file: canvases/C/.pellory/cards/x.json",
      "Skipping unreadable card file: canvases/C/.pellory/cards/y.json",
      "Skipping unreadable group file: canvases/C/.pellory/groups/g.json",
    ]);
  });

  it("skips a folder named like a card file on disk", async () => {
    const { root, store } = await diskStore();
    await store.saveCard("C", taskCard("good"));
    await mkdir(join(root, "canvases/C/.pellory/cards/odd.json"));
    await mkdir(join(root, "canvases/C/.pellory/now.json"));
    const scene = await store.loadScene("C");
    expect(scene.order).toEqual(["good"]);
    expect(warnings()).toContain(
      "Skipping unreadable card file: canvases/C/.pellory/cards/odd.json",
    );
  });

  it("loads the cards when the groups folder and the log folder are files on disk", async () => {
    const { root, store } = await diskStore();
    await store.saveCard("C", taskCard("good"));
    await writeFile(join(root, "canvases/C/.pellory/groups"), "not a folder");
    await writeFile(join(root, "canvases/C/.pellory/log"), "not a folder");
    expect((await store.loadScene("C")).order).toEqual(["good"]);
    expect(await store.readProgress("C")).toEqual([]);
    expect(warnings().filter((w) => w.startsWith("Could not list"))).toHaveLength(2);
  });

  it("hands the cards over in batches as they are read", async () => {
    const { store } = await openStore();
    const count = loadBatchSize * 2 + 2;
    for (let i = 0; i < count; i++)
      await store.saveCard("C", taskCard("c" + String(i).padStart(3, "0")));
    const batches: number[] = [];
    const scene = await store.loadScene("C", (cards) => batches.push(cards.length));
    expect(batches).toEqual([loadBatchSize, loadBatchSize, 2]);
    expect(scene.cards.size).toBe(count);
  });

  it("reads each batch of a disk store's cards in one call to the host", async () => {
    const reads: string[] = [];
    const shell = nodeShell();
    const counted: DataFolderShell = {
      ...shell,
      readTextFile: (path) => (reads.push("one"), shell.readTextFile(path)),
      readTextFiles: (paths) => (
        reads.push(`batch of ${paths.length}`),
        shell.readTextFiles(paths)
      ),
    };
    const { store } = await diskStore(counted);
    for (let i = 0; i < loadBatchSize + 1; i++) await store.saveCard("C", taskCard(`c${i}`));
    reads.length = 0;
    const scene = await store.loadScene("C");
    expect(scene.cards.size).toBe(loadBatchSize + 1);
    expect(reads.filter((read) => read.startsWith("batch"))).toEqual([
      `batch of ${loadBatchSize}`,
      "batch of 1",
    ]);
  });

  // Over a thousand cards are written to disk first: seconds on a busy two-core machine.
  it("asks for batches ahead and hands them over in order however they finish", async () => {
    const shell = nodeShell();
    const asked: string[][] = [];
    const held: (() => void)[] = [];
    let outstanding = 0;
    let mostOutstanding = 0;
    const gated: DataFolderShell = {
      ...shell,
      readTextFiles: (paths) => {
        asked.push(paths);
        outstanding += 1;
        mostOutstanding = Math.max(mostOutstanding, outstanding);
        const answer = shell.readTextFiles(paths);
        return new Promise((resolve) =>
          held.push(() => {
            outstanding -= 1;
            resolve(answer);
          }),
        );
      },
    };
    const { store } = await diskStore(gated);
    const count = loadBatchSize * (loadBatchesAhead + 2) + 1;
    for (let i = 0; i < count; i++) await store.saveCard("C", taskCard(`c${i}`));
    asked.length = 0;
    const handed: string[] = [];
    let finished = false;
    const loading = store
      .loadScene("C", (cards) => handed.push(...cards.map((card) => card.id)))
      .finally(() => (finished = true));
    while (!finished) {
      await new Promise((tick) => setTimeout(tick, 1));
      // The latest asked is answered first.
      while (held.length > 0) held.pop()!();
    }
    await loading;
    expect(mostOutstanding).toBe(loadBatchesAhead);
    const cardIdOf = (path: string) => /([^/]+)\.json$/.exec(path)![1];
    const askedCards = asked.flat().filter((path) => path.includes("/cards/"));
    expect(handed).toEqual(askedCards.map(cardIdOf));
    expect(handed).toHaveLength(count);
  }, 60_000);

  it("still loads the cards one by one when the host refuses a batch read", async () => {
    const shell = nodeShell();
    const refusing: DataFolderShell = {
      ...shell,
      readTextFiles: () => Promise.reject(new Error("unknown command: fs.read_text_files")),
    };
    const { store } = await diskStore(refusing);
    await store.saveCard("C", taskCard("a"));
    await store.saveCard("C", taskCard("b"));
    expect((await store.loadScene("C")).order).toEqual(["a", "b"]);
  });

  it("reads a folder of records in one call where the host reads whole folders", async () => {
    const shell = nodeShell();
    const trips: string[] = [];
    const wholeFolders: DataFolderShell = {
      ...shell,
      readDir: (path) => (trips.push(`list ${path}`), shell.readDir(path)),
      readTextFiles: (paths) => (
        trips.push(`batch of ${paths.length}`),
        shell.readTextFiles(paths)
      ),
      readFolderTexts: async (path, suffix) => {
        trips.push(`folder ${path}`);
        const names = (await shell.readDir(path).catch(() => [])).map((entry) => entry.name);
        const wanted = names.filter((name) => name.endsWith(suffix)).reverse();
        const reads = await shell.readTextFiles(wanted.map((name) => `${path}/${name}`));
        // One file past the read's budget is answered with an error and read on its own.
        return wanted.map((name, at) =>
          name === "c1.json" ? { name, error: "the file is too large" } : { name, ...reads[at] },
        );
      },
    };
    const { root, store } = await diskStore(wholeFolders);
    const count = loadBatchSize + 2;
    for (let i = 0; i < count; i++) await store.saveCard("C", taskCard(`c${i}`));
    await writeFile(join(root, "canvases/C/.pellory/cards/broken.json"), "{");
    trips.length = 0;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const batches: number[] = [];
    const scene = await store.loadScene("C", (cards) => batches.push(cards.length));
    const cards = `${root}/canvases/C/.pellory/cards`;
    expect(trips.filter((trip) => trip.includes("/cards"))).toEqual([`folder ${cards}`]);
    // In the batches of the listing: the unreadable file takes its place in the first.
    expect(batches).toEqual([loadBatchSize - 1, 3]);
    expect(scene.cards.size).toBe(count);
    expect(warn).toHaveBeenCalledWith(
      `Skipping unreadable card file: canvases/C/.pellory/cards/broken.json`,
    );
    warn.mockRestore();
    // The same scene as the listing and the batches give.
    const { store: listed } = await diskStore();
    for (const card of scene.cards.values()) await listed.saveCard("C", card);
    expect(await listed.loadScene("C")).toEqual(scene);
    // A canvas without a cards folder has no cards.
    expect((await store.loadScene("empty")).cards.size).toBe(0);
  });

  it("takes a read ahead once, for the first scene load only", async () => {
    const shell = nodeShell();
    const trips: string[] = [];
    const wholeFolders: DataFolderShell = {
      ...shell,
      readFolderTexts: async (path, suffix) => {
        trips.push(path.slice(path.indexOf("canvases/")));
        const names = (await shell.readDir(path).catch(() => [])).map((entry) => entry.name);
        const wanted = names.filter((name) => name.endsWith(suffix));
        const reads = await shell.readTextFiles(wanted.map((name) => `${path}/${name}`));
        return wanted.map((name, at) => ({ name, ...reads[at] }));
      },
    };
    const { store } = await diskStore(wholeFolders);
    await store.saveCard("C", taskCard("a"));
    await store.saveCard("D", taskCard("d1"));
    store.readSceneAhead("C");
    store.readSceneAhead("D");
    // Whatever lands after the reads ahead began must not be hidden from a later load.
    const reads = trips.length;
    expect((await store.loadScene("C")).order).toEqual(["a"]);
    expect(trips.length).toBe(reads);
    await store.saveCard("D", taskCard("d2"));
    expect((await store.loadScene("D")).order).toEqual(["d1", "d2"]);
    expect(trips.slice(reads)).toEqual(["canvases/D/.pellory/cards", "canvases/D/.pellory/groups"]);
  });

  it("refuses to write a card whose numbers would not survive, keeping the last good file", async () => {
    const { fs, store } = await openStore();
    const card = taskCard("k");
    await store.saveCard("C", card);
    for (const bad of [
      { hours: NaN },
      { progress: Infinity },
      { rect: { x: 0, y: NaN, w: 1, h: 1 } },
    ]) {
      await expect(store.saveCard("C", { ...card, ...bad })).rejects.toThrow(/not saved/);
    }
    expect(await store.readCard("C", "k")).toEqual(card);
    expect(await store.cardExists("C", "k")).toBe(true);
    expect(await fs.readText("canvases/C/.pellory/cards/k.json")).toBe(jsonText(card));
  });
});

describe("texts and files of cards", () => {
  it("reads and writes a card's own text, and refuses a card without one", async () => {
    const { fs, store } = await openStore();
    const note = noteCard("n", "Notes/Plan.md");
    await store.writeContent("C", note, "# Plan");
    expect(await store.readContent("C", note)).toBe("# Plan");
    await fs.writeBytes("canvases/C/Files/t.txt", new TextEncoder().encode("bytes ✓"));
    const text = fileCard("t", "Files/t.txt", {
      source: { kind: "file", type: "text", originalName: "t.txt", assetPath: "Files/t.txt" },
    });
    expect(await store.readContent("C", text)).toBe("bytes ✓");
    expect(await store.readContent("C", taskCard("x"))).toBe("");
    expect(await store.readContent("C", noteCard("m", "Notes/Missing.md"))).toBe("");
    await expect(store.writeContent("C", taskCard("x"), "t")).rejects.toThrow(
      "The card has no markdown content to write",
    );
  });

  it("reads only the start of a long text where the store can, and cuts it alike where not", async () => {
    const page = pageCard("p", "Pages/Long/page.md");
    const text = "# Long\n" + "é".repeat(100);
    const { fs, store } = await openStore();
    await fs.writeText("canvases/C/Pages/Long/page.md", text);
    const heads: { path: string; maxBytes: number }[] = [];
    const shell = nodeShell();
    const whole = vi.spyOn(shell, "readTextFile");
    const { root, store: onDisk } = await diskStore({
      ...shell,
      // As the host reads it: the bytes up to the limit, a cut character left out.
      async readTextHead(path, maxBytes) {
        heads.push({ path, maxBytes });
        const bytes = new Uint8Array(await readFile(path));
        const head = new TextDecoder().decode(bytes.subarray(0, maxBytes), { stream: true });
        return { text: head, whole: bytes.length <= maxBytes };
      },
    });
    await mkdir(join(root, "canvases/C/Pages/Long"), { recursive: true });
    await writeFile(join(root, "canvases/C/Pages/Long/page.md"), text);
    for (const reader of [store, onDisk]) {
      expect(await reader.readContentHead("C", page, 12)).toEqual({
        text: "# Long\néé",
        whole: false,
      });
      expect(await reader.readContentHead("C", page, 1000)).toEqual({ text, whole: true });
      expect(await reader.readContentHead("C", taskCard("x"), 10)).toEqual({
        text: "",
        whole: true,
      });
    }
    expect(heads).toEqual([
      { path: join(root, "canvases/C/Pages/Long/page.md"), maxBytes: 12 },
      { path: join(root, "canvases/C/Pages/Long/page.md"), maxBytes: 1000 },
    ]);
    expect(whole).not.toHaveBeenCalled();
  });

  it("writes a captured page into a free folder of its own", async () => {
    const { fs, store } = await openStore();
    const page = {
      markdown: "# B-trees",
      images: [{ name: "fig.png", bytes: new Uint8Array([1]) }],
    };
    expect(await store.writePage("C", "Understanding B-trees", page)).toBe(
      "Pages/Understanding B-trees/page.md",
    );
    expect(await store.writePage("C", "Understanding B-trees", page)).toBe(
      "Pages/Understanding B-trees 2/page.md",
    );
    expect(await store.writePage("C", "???", page)).toBe("Pages/Page/page.md");
    expect(await fs.readBytes("canvases/C/Pages/Understanding B-trees 2/fig.png")).toEqual(
      new Uint8Array([1]),
    );
  });

  it("has the host write a page it keeps, after the images, and fails where no host keeps it", async () => {
    const { fs, store } = await openStore();
    const page = {
      capture: "0a".repeat(16),
      names: ["1.png", "https://a.example/gone.png"],
      images: [{ name: "1.png", bytes: new Uint8Array([1]) }],
    };
    await expect(store.writePage("C", "Held", page)).rejects.toThrow(noHeldArticlesText);

    const written: { path: string; capture: string; names: string[]; image?: Uint8Array }[] = [];
    const host: FileStore = fs;
    host.writeCapturedArticle = async (path, capture, names) => {
      const image = await fs.readBytes("canvases/C/Pages/Held 2/1.png");
      written.push({ path, capture, names, image });
    };
    expect(await store.writePage("C", "Held", page)).toBe("Pages/Held 2/page.md");
    expect(written).toEqual([
      {
        path: "canvases/C/Pages/Held 2/page.md",
        capture: page.capture,
        names: page.names,
        image: new Uint8Array([1]),
      },
    ]);
  });

  it("serves a page's image by its reference, and nothing outside the page folder", async () => {
    const { fs, store } = await openStore();
    const card = pageCard("p", "Pages/Paper/page.md");
    await fs.writeBytes("canvases/C/Pages/Paper/images/fig 1.png", new Uint8Array([7]));
    await fs.writeBytes("canvases/C/secret.png", new Uint8Array([9]));
    expect(await store.contentFile("C", card, "images/fig%201.png")).toEqual({
      bytes: new Uint8Array([7]),
    });
    expect(await store.contentFile("C", card, "../secret.png")).toBeUndefined();
    expect(await store.contentFile("C", card, "images/none.png")).toBeUndefined();
    expect(await store.contentFile("C", taskCard("t"), "images/fig%201.png")).toBeUndefined();
  });

  it("locates files on disk, also when nothing is there yet", async () => {
    const { root, store } = await diskStore();
    const card = pageCard("p", "Pages/Paper/page.md");
    expect(await store.contentFile("C", card, "images/fig%201.png")).toEqual({
      url: expect.any(String),
      absolutePath: `${root}/canvases/C/Pages/Paper/images/fig 1.png`,
    });
    const served = await store.serveFile("C", "Files/a.mp3");
    expect(served?.absolutePath).toBe(`${root}/canvases/C/Files/a.mp3`);
    expect(await store.filePathOf("C", fileCard("f", "Files/R.pdf"))).toBe(
      `${root}/canvases/C/Files/R.pdf`,
    );
    expect(await store.filePathOf("C", taskCard("t"))).toBeUndefined();
  });

  it("serves a recording from the media server where the store has one, else as a file", async () => {
    const asked: string[] = [];
    let serving = true;
    const fs = Object.assign(new MemoryFileStore(), {
      async serveMedia(path: string) {
        asked.push(path);
        if (!serving) throw new Error("no media server");
        return { url: "http://127.0.0.1:1/t", release: () => undefined };
      },
    });
    const store = new DataStore(fs);
    await store.open(now);
    await store.writeAsset("C", "Files/a.mp3", new Uint8Array([1]));
    expect((await store.playablePath("C", "Files/a.mp3"))?.url).toBe("http://127.0.0.1:1/t");
    serving = false;
    const file = await store.playablePath("C", "Files/a.mp3");
    expect(file?.url).toMatch(/^blob:/);
    file?.release();
    expect(asked).toEqual(["canvases/C/Files/a.mp3", "canvases/C/Files/a.mp3"]);
  });

  it("serves stored bytes through an object address that release revokes", async () => {
    const { store } = await openStore();
    await store.writeAsset("C", ".pellory/covers/k.png", new Uint8Array([1, 2]));
    const served = await store.serveFile("C", ".pellory/covers/k.png");
    expect(served?.url).toMatch(/^blob:/);
    expect(await (await fetch(served!.url)).arrayBuffer()).toEqual(new Uint8Array([1, 2]).buffer);
    served!.release();
    await expect(fetch(served!.url)).rejects.toThrow();
    expect(await store.serveFile("C", "Files/none.mp3")).toBeUndefined();
    expect(await store.playablePath("C", "Files/none.mp3")).toBeUndefined();
    await store.removeAsset("C", ".pellory/covers");
    expect(await store.readAsset("C", ".pellory/covers/k.png")).toBeUndefined();
  });
});

describe("free names", () => {
  it("never hands out a name twice in a run, case ignored", async () => {
    const { fs, store } = await openStore({ "canvases/C/Files/Report.pdf": "x" });
    expect(await store.freeFilePath("C", "Files", "report.pdf")).toBe("Files/report 2.pdf");
    expect(await store.freeFilePath("C", "Files", "REPORT.PDF")).toBe("Files/REPORT 3.pdf");
    await fs.remove("canvases/C/Files/Report.pdf");
    expect(await store.freeFilePath("C", "Files", "Report.pdf")).toBe("Files/Report.pdf");
    expect(await store.freeFilePath("C", "Files", "Report.pdf")).toBe("Files/Report 4.pdf");
    const afterRestart = new DataStore(fs);
    expect(await afterRestart.freeFilePath("C", "Files", "Report.pdf")).toBe("Files/Report.pdf");
  });

  it("gives two callers asking at once different names", async () => {
    const { store } = await openStore();
    const names = await Promise.all([
      store.freePath("C", "Notes", "Plan", ".md"),
      store.freePath("C", "Notes", "Plan", ".md"),
    ]);
    expect(new Set(names).size).toBe(2);
  });
});

describe("progress logs", () => {
  it("files a line by the UTC month of its own time", () => {
    // 00:30 on 1 April east of UTC is still March in UTC.
    expect(logFileName("2026-03-31T22:30:00.000Z")).toBe("2026-03.jsonl");
  });

  it("files each line under its UTC month as one compact line", async () => {
    const { fs, store } = await openStore();
    const line = { at: "2026-02-01T01:30:00.000Z", cardId: "k", fill: 0.5, doneHours: 1 };
    await store.appendProgress("C", line);
    await store.appendProgress("C", { ...line, at: "2026-01-31T23:00:00.000-02:00" });
    await store.appendProgress("C", { ...line, at: "2025-12-31T10:00:00.000Z" });
    expect(await fs.readText("canvases/C/.pellory/log/2026-02.jsonl")).toBe(
      JSON.stringify(line) +
        "\n" +
        JSON.stringify({ ...line, at: "2026-01-31T23:00:00.000-02:00" }) +
        "\n",
    );
    expect((await store.readProgress("C")).map((l) => (l as { at: string }).at)).toEqual([
      "2025-12-31T10:00:00.000Z",
      "2026-02-01T01:30:00.000Z",
      "2026-01-31T23:00:00.000-02:00",
    ]);
  });

  it("skips blank lines silently and bad lines with a warning", async () => {
    const { store } = await openStore({
      "canvases/C/.pellory/log/2026-01.jsonl": '{"a":1}\n\n   \n{oops\n{"a":2}\n',
    });
    expect(await store.readProgress("C")).toEqual([{ a: 1 }, { a: 2 }]);
    expect(warnings()).toEqual(["Skipping unreadable progress line in 2026-01.jsonl"]);
    expect(await store.readProgress("none")).toEqual([]);
  });
});
