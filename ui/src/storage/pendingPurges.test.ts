import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { DataFolderFileStore } from "./dataFolderFileStore";
import { jsonText } from "./jsonFiles";
import { cardFilePath, inCanvas } from "./layout";
import { MemoryFileStore } from "./memoryFileStore";
import { isPurgeablePath, PendingPurges, purgeRecordPath } from "./pendingPurges";
import { fileAttachment, fileCard, taskCard } from "./testing/cards";
import { nodeShell } from "./testing/nodeShell";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

const canvas = "Plans";
const at = (path: string) => inCanvas(canvas, path);
const nothingNamed = { now: () => [], stillNamed: () => false };

async function writeCard(fs: MemoryFileStore, card: Card, stash = ""): Promise<void> {
  const prefix = stash === "" ? "" : `${stash}/${card.id}/`;
  await fs.writeText(at(prefix + cardFilePath(card.id)), jsonText(card));
}

/** The paths the canvas's record names; none without a record. */
async function recordOf(fs: MemoryFileStore): Promise<string[]> {
  const text = await fs.readText(at(purgeRecordPath));
  return text === undefined ? [] : JSON.parse(text).paths;
}

describe("paths a purge record may name", () => {
  it.each([
    ["Attachments/Host/talk.wav", true],
    ["Files/report.pdf", true],
    [".pellory/previews/host/a1.jpg", true],
    ["Notes/mine.md", false],
    ["Pages/Article/page.md", false],
    [".pellory/cards/host.json", false],
    ["pellory.json", false],
    ["Attachments/../pellory.json", false],
    ["Attachments//x.pdf", false],
    ["Attachments/", false],
    ["/etc/passwd", false],
    ["Attachments\\..\\x", false],
    [42, false],
  ])("%j: %s", (path, purgeable) => {
    expect(isPurgeablePath(path)).toBe(purgeable);
  });
});

describe("files taken off their cards in an earlier run", () => {
  /**
   * A canvas whose files are listed by a card on it, one in its trash and one in its archive,
   * with the user's own file beside them, and every one of them recorded as taken off.
   */
  async function canvasWithRecord(recorded: string[]) {
    const fs = new MemoryFileStore();
    const host = taskCard("host", {
      attachments: [fileAttachment("a", "Attachments/Host/kept.pdf")],
    });
    await writeCard(fs, host);
    await writeCard(fs, fileCard("binned", "Files/binned.pdf"), ".pellory/trash");
    await writeCard(fs, fileCard("stored", "Files/stored.pdf"), ".pellory/archive");
    for (const path of [
      "Attachments/Host/kept.pdf",
      "Attachments/Host/gone.pdf",
      "Attachments/Host/mine.pdf",
      "Attachments/Host/undoable.pdf",
      "Files/binned.pdf",
      "Files/stored.pdf",
      "Files/in memory.pdf",
      "Notes/mine.md",
      ".pellory/previews/host/gone.jpg",
    ]) {
      await fs.writeBytes(at(path), new Uint8Array([1]));
    }
    if (recorded.length > 0) {
      await fs.writeText(at(purgeRecordPath), JSON.stringify({ paths: recorded }));
    }
    return fs;
  }

  it("are removed only where no card lists them and no undo step names them", async () => {
    const fs = await canvasWithRecord([
      "Attachments/Host/gone.pdf",
      ".pellory/previews/host/gone.jpg",
      "Attachments/Host/kept.pdf",
      "Attachments/Host/never there.pdf",
      "Attachments/Host/undoable.pdf",
      "Files/binned.pdf",
      "Files/stored.pdf",
      "Files/in memory.pdf",
      "Notes/mine.md",
      "Attachments/../pellory.json",
    ]);
    await new PendingPurges(fs).settle(canvas, {
      now: () => ["Files/In Memory.pdf"],
      stillNamed: (path) => path === "Attachments/Host/undoable.pdf",
    });
    expect(fs.paths().filter((path) => !path.startsWith(at(".pellory/cards/")))).toEqual(
      [
        ".pellory/archive/stored/.pellory/cards/stored.json",
        ".pellory/purge-pending.json",
        ".pellory/trash/binned/.pellory/cards/binned.json",
        "Attachments/Host/kept.pdf",
        "Attachments/Host/mine.pdf",
        "Attachments/Host/undoable.pdf",
        "Files/binned.pdf",
        "Files/in memory.pdf",
        "Files/stored.pdf",
        "Notes/mine.md",
      ].map(at),
    );
    // What a step may still bring back stays recorded; the rest is settled.
    expect(await recordOf(fs)).toEqual(["Attachments/Host/undoable.pdf"]);
  });

  it("are all kept while a card record of the canvas cannot be read", async () => {
    const fs = await canvasWithRecord(["Attachments/Host/gone.pdf"]);
    await fs.writeText(at(".pellory/trash/torn/.pellory/cards/torn.json"), '{"id": "torn"');
    await new PendingPurges(fs).settle(canvas, nothingNamed);
    expect(await fs.exists(at("Attachments/Host/gone.pdf"))).toBe(true);
    expect(await recordOf(fs)).toEqual(["Attachments/Host/gone.pdf"]);
  });

  it("are recorded at once, and outlast the run that recorded them, however it ended", async () => {
    const fs = await canvasWithRecord([]);
    const run = new PendingPurges(fs);
    await run.unlisted(canvas, ["Attachments/Host/gone.pdf", "Notes/mine.md"]);
    expect(await recordOf(fs)).toEqual(["Attachments/Host/gone.pdf"]);
    // The run that took it off may still bring it back: it removes nothing it recorded.
    await run.settle(canvas, nothingNamed);
    expect(await fs.exists(at("Attachments/Host/gone.pdf"))).toBe(true);
    await new PendingPurges(fs).settle(canvas, nothingNamed);
    expect(await fs.exists(at("Attachments/Host/gone.pdf"))).toBe(false);
    expect(await fs.exists(at(purgeRecordPath))).toBe(false);
  });

  it("are forgotten once the run removed them itself", async () => {
    const fs = await canvasWithRecord([]);
    const run = new PendingPurges(fs);
    await run.unlisted(canvas, ["Attachments/Host/gone.pdf", "Attachments/Host/mine.pdf"]);
    await run.purged(canvas, ["Attachments/Host/gone.pdf"]);
    expect(await recordOf(fs)).toEqual(["Attachments/Host/mine.pdf"]);
  });

  it("are recorded only once a copy made from them is whole", async () => {
    const fs = await canvasWithRecord([]);
    const run = new PendingPurges(fs);
    for (const [path, copied] of [
      ["Attachments/Host/gone.pdf", true],
      ["Attachments/Host/mine.pdf", false],
    ] as const) {
      run.hold(canvas, path);
      await run.unlisted(canvas, [path]);
      expect(await recordOf(fs)).not.toContain(path);
      await run.letGo(canvas, path, copied);
    }
    expect(await recordOf(fs)).toEqual(["Attachments/Host/gone.pdf"]);
  });

  it("keep a record that is no record of ours, and touch nothing it names", async () => {
    const fs = await canvasWithRecord([]);
    const huge = JSON.stringify({ paths: ["Attachments/Host/gone.pdf"], padding: "x".repeat(5e6) });
    await fs.writeText(at(purgeRecordPath), huge);
    await new PendingPurges(fs).settle(canvas, nothingNamed);
    expect(await fs.exists(at("Attachments/Host/gone.pdf"))).toBe(true);
  });
});

describe("files taken off their cards, on a disk", () => {
  const roots: string[] = [];
  afterAll(async () => {
    for (const root of roots) await rm(root, { recursive: true, force: true });
  });

  it("leave anything but a plain file in place, and an emptied card folder goes", async () => {
    const root = await mkdtemp(join(tmpdir(), "pellory-purge-"));
    roots.push(root);
    const folder = join(root, "canvases", canvas);
    await mkdir(join(folder, "Attachments", "Host"), { recursive: true });
    await mkdir(join(folder, "Attachments", "Full", "Taken"), { recursive: true });
    // Empty folders the user made where recorded files were: never the purge's to remove.
    await mkdir(join(folder, "Files", "Mine"), { recursive: true });
    await mkdir(join(folder, "Attachments", "Yours"), { recursive: true });
    await mkdir(join(folder, ".pellory", "cards"), { recursive: true });
    await writeFile(join(folder, "Attachments", "Host", "talk.wav"), "sound");
    await writeFile(join(folder, "Attachments", "Full", "Taken", "mine.txt"), "the user's");
    execFileSync("mkfifo", [join(folder, "Attachments", "Full", "pipe")]);
    await writeFile(
      join(folder, purgeRecordPath),
      JSON.stringify({
        paths: [
          "Attachments/Host/talk.wav",
          "Attachments/Full/Taken",
          "Attachments/Full/pipe",
          "Files/Mine",
          "Attachments/Yours",
        ],
      }),
    );
    const fs = new DataFolderFileStore(root, nodeShell());
    await new PendingPurges(fs).settle(canvas, nothingNamed);
    expect((await readdir(join(folder, "Attachments"))).sort()).toEqual(["Full", "Yours"]);
    expect((await readdir(join(folder, "Attachments", "Full"))).sort()).toEqual(["Taken", "pipe"]);
    expect(await readdir(join(folder, "Attachments", "Full", "Taken"))).toEqual(["mine.txt"]);
    expect(await readdir(join(folder, "Files"))).toEqual(["Mine"]);
    // What is not ours there is no longer recorded, so that no later start looks at it again.
    expect(await readdir(join(folder, ".pellory"))).toEqual(["cards"]);
  });
});
