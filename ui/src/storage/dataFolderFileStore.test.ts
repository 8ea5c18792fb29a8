import { mkdtemp, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { bytesPieceSize, DataFolderFileStore, isMissingFileError } from "./dataFolderFileStore";
import type { DataFolderShell } from "./dataFolderShell";
import { noHeldArticlesText } from "./fileStore";
import { fileStoreContract } from "./fileStoreContract";
import { nodeShell, type NodeShellCall } from "./testing/nodeShell";

const made: string[] = [];

async function freshFolder(): Promise<string> {
  const folder = await mkdtemp(join(tmpdir(), "pellory-store-"));
  made.push(folder);
  return folder;
}

afterAll(async () => {
  for (const folder of made) await rm(folder, { recursive: true, force: true });
});

describe("data-folder store contract, on a real folder", () => {
  it.each(fileStoreContract.map((entry) => [entry.name, entry] as const))("%s", async (_n, entry) =>
    entry.run(new DataFolderFileStore(await freshFolder(), nodeShell())),
  );
});

describe("data-folder store", () => {
  it("writes only through the four commands, with absolute paths", async () => {
    const root = await freshFolder();
    const calls: NodeShellCall[] = [];
    const store = new DataFolderFileStore(root, nodeShell(calls));
    await store.writeText("canvases/a b/x.json", "{}");
    await store.appendText("log.jsonl", "1\n");
    await store.writeBytes("Files/a b%.png", new Uint8Array([9]));
    await store.remove("canvases");
    expect(calls).toEqual([
      { command: "write_data_text", path: `${root}/canvases/a b/x.json` },
      { command: "append_data_text", path: `${root}/log.jsonl` },
      { command: "write_data_bytes", path: encodeURIComponent(`${root}/Files/a b%.png`) },
      { command: "remove_data_path", path: `${root}/canvases` },
    ]);
    expect([...(await readFile(join(root, "Files/a b%.png")))]).toEqual([9]);
    expect(store.location).toBe(root);
  });

  it("writes a byte file larger than a piece in pieces, in order, the last one naming it", async () => {
    const root = await freshFolder();
    const calls: NodeShellCall[] = [];
    const store = new DataFolderFileStore(root, nodeShell(calls));
    const bytes = new Uint8Array(2 * bytesPieceSize + 5).map((_, i) => i % 251);
    await store.writeBytes("Files/talk.mp4", bytes);
    await store.writeBytes("Files/small.png", new Uint8Array(bytesPieceSize));
    const path = encodeURIComponent(`${root}/Files/talk.mp4`);
    expect(calls).toEqual([
      { command: "write_data_piece", path, piece: { offset: 0, last: false } },
      { command: "write_data_piece", path, piece: { offset: bytesPieceSize, last: false } },
      { command: "write_data_piece", path, piece: { offset: 2 * bytesPieceSize, last: true } },
      { command: "write_data_bytes", path: encodeURIComponent(`${root}/Files/small.png`) },
    ]);
    const written = await readFile(join(root, "Files/talk.mp4"));
    expect(written.equals(bytes), "the pieces joined are the file").toBe(true);
  });

  it("keeps the pieces of two writes of one path at once apart", async () => {
    const root = await freshFolder();
    const store = new DataFolderFileStore(root, nodeShell());
    const size = bytesPieceSize + 5;
    await Promise.all([
      store.writeBytes("Files/talk.mp4", new Uint8Array(size).fill(1)),
      store.writeBytes("Files/talk.mp4", new Uint8Array(size).fill(2)),
    ]);
    const written = await readFile(join(root, "Files/talk.mp4"));
    expect(written.length).toBe(size);
    expect(new Set(written).size, "one write's bytes, whole").toBe(1);
  });

  it("has the host write a captured article at the absolute path, and only a host can", async () => {
    const root = await freshFolder();
    const asked: unknown[] = [];
    const shell: DataFolderShell = {
      ...nodeShell(),
      writeCapturedArticle: async (...args) => void asked.push(args),
    };
    await new DataFolderFileStore(root, shell).writeCapturedArticle("P/page.md", "id", ["1.png"]);
    expect(asked).toEqual([[`${root}/P/page.md`, "id", ["1.png"]]]);
    await expect(
      new DataFolderFileStore(root, nodeShell()).writeCapturedArticle("P/page.md", "id", []),
    ).rejects.toThrow(noHeldArticlesText);
  });

  it("reads any file as bytes and as text", async () => {
    const root = await freshFolder();
    const store = new DataFolderFileStore(root, nodeShell());
    await store.writeText("t.md", "é");
    expect([...((await store.readBytes("t.md")) ?? [])]).toEqual([0xc3, 0xa9]);
    await store.writeBytes("b.bin", new Uint8Array([0x68, 0x69, 0xff]));
    expect(await store.readText("b.bin")).toBe("hi\ufffd");
  });

  it("raises a read refused for a reason other than a missing file", async () => {
    const root = await freshFolder();
    await writeFile(join(root, "file"), "x");
    await mkdir(join(root, "folder.json"));
    const store = new DataFolderFileStore(root, nodeShell());
    await expect(store.readText("file/inside.json")).rejects.toThrow(/not a directory/i);
    await expect(store.readText("folder.json")).rejects.toThrow(/directory/i);
    expect(await store.readText("missing/inside.json")).toBeUndefined();
  });

  it("reads several texts in one call, each as a single read would answer it", async () => {
    const root = await freshFolder();
    await writeFile(join(root, "a.json"), "A");
    await writeFile(join(root, "big.json"), "B");
    await mkdir(join(root, "folder.json"));
    const shell = nodeShell();
    // A file past the batch's size budget is answered with an error and read on its own.
    const budgeted: DataFolderShell = {
      ...shell,
      readTextFiles: async (paths) =>
        (await shell.readTextFiles(paths)).map((read, at) =>
          paths[at].endsWith("big.json")
            ? { error: "the file is too large to read at once" }
            : read,
        ),
    };
    const store = new DataFolderFileStore(root, budgeted);
    const texts = await store.readTexts(["a.json", "missing.json", "big.json", "folder.json"]);
    expect(texts.slice(0, 3)).toEqual(["A", undefined, "B"]);
    expect(texts[3]).toBeInstanceOf(Error);
    expect(String(texts[3])).toMatch(/directory/i);
  });

  it("locates any path without looking whether a file is there", async () => {
    const store = new DataFolderFileStore("/data/Pellory", nodeShell());
    expect(await store.locate("canvases/x/Files/a b.pdf")).toEqual({
      url: "asset://localhost/" + encodeURIComponent("/data/Pellory/canvases/x/Files/a b.pdf"),
      absolutePath: "/data/Pellory/canvases/x/Files/a b.pdf",
    });
  });

  it.each([
    ["No such file or directory (os error 2)", true],
    ["The system cannot find the file specified. (os error 2)", true],
    ["cannot find the path", true],
    ["path not found", true],
    ["os error 20", false],
    ["os error 21", false],
    ["Not a directory (os error 20)", false],
    ["Permission denied (os error 13)", false],
  ])("%j counts as a missing file: %s", async (message, missing) => {
    expect(isMissingFileError(new Error(message))).toBe(missing);
    expect(isMissingFileError(message)).toBe(missing);
    const shell: DataFolderShell = { ...nodeShell(), readTextFile: () => Promise.reject(message) };
    const read = new DataFolderFileStore("/r", shell).readText("x");
    if (missing) await expect(read).resolves.toBeUndefined();
    else await expect(read).rejects.toBe(message);
  });
  it("lists a folder, or a missing one, in one trip to the host", async () => {
    const root = await freshFolder();
    await mkdir(join(root, "cards"));
    await writeFile(join(root, "cards", "b.json"), "{}");
    await writeFile(join(root, "cards", "a.json"), "{}");
    await writeFile(join(root, "file"), "x");
    const shell = nodeShell();
    const trips: string[] = [];
    const counted: DataFolderShell = {
      ...shell,
      readDir: (path) => (trips.push("readDir"), shell.readDir(path)),
      exists: (path) => (trips.push("exists"), shell.exists(path)),
    };
    const store = new DataFolderFileStore(root, counted);
    expect(await store.list("cards")).toEqual(["a.json", "b.json"]);
    expect(await store.list("nowhere")).toEqual([]);
    expect(trips).toEqual(["readDir", "readDir"]);
    // Below a file is missing; the file itself is no folder to list.
    expect(await store.list("file/inner")).toEqual([]);
    await expect(store.list("file")).rejects.toThrow(/directory/i);
  });
});
