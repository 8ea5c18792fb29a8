// What every file store promises, as plain cases that run without a test framework: the
// unit tests run them on the memory store, the browser tests in Chromium on the browser
// store, and the desktop application can run them on the data-folder store.
import type { FileStore } from "./fileStore";

export interface ContractCase {
  name: string;
  /** Runs on a fresh, empty store; throws when the store breaks the contract. */
  run(store: FileStore): Promise<void>;
}

export interface ContractResult {
  name: string;
  error?: string;
}

function show(value: unknown): string {
  if (value instanceof Uint8Array) return `bytes[${Array.from(value).join(",")}]`;
  return JSON.stringify(value) ?? String(value);
}

function expectSame(actual: unknown, expected: unknown, what: string): void {
  if (show(actual) !== show(expected)) {
    throw new Error(`${what}: expected ${show(expected)}, got ${show(actual)}`);
  }
}

const sampleBytes = new Uint8Array([0, 1, 127, 128, 255]);

export const fileStoreContract: readonly ContractCase[] = [
  {
    name: "text and bytes read back as written; a missing file reads as nothing",
    async run(store) {
      await store.writeText("a/note.md", "# Title\n\nbody ✓ 😀");
      await store.writeBytes("a/picture.png", sampleBytes);
      expectSame(await store.readText("a/note.md"), "# Title\n\nbody ✓ 😀", "text");
      expectSame(await store.readBytes("a/picture.png"), sampleBytes, "bytes");
      expectSame(await store.readText("a/none.md"), undefined, "missing text");
      expectSame(await store.readBytes("a/none.png"), undefined, "missing bytes");
      expectSame(await store.readBytes("nowhere/x.png"), undefined, "bytes in a missing folder");
    },
  },
  {
    name: "a write replaces the whole file and makes missing folders",
    async run(store) {
      await store.writeText("deep/er/file.txt", "a longer first text");
      await store.writeText("deep/er/file.txt", "short");
      expectSame(await store.readText("deep/er/file.txt"), "short", "text");
      expectSame(await store.exists("deep"), true, "outer folder");
      expectSame(await store.exists("deep/er"), true, "inner folder");
    },
  },
  {
    name: "appending creates a missing file and adds at its end",
    async run(store) {
      await store.appendText("log/2026-02.jsonl", '{"a":1}\n');
      await store.appendText("log/2026-02.jsonl", '{"a":2}\n');
      expectSame(await store.readText("log/2026-02.jsonl"), '{"a":1}\n{"a":2}\n', "log");
    },
  },
  {
    name: "listing gives the direct children in code-unit order",
    async run(store) {
      await store.writeText("c/b.txt", "");
      await store.writeText("c/B.txt", "");
      await store.writeText("c/a/inner.txt", "");
      await store.writeText("c/ä.txt", "");
      await store.writeText("top.txt", "");
      expectSame(await store.list("c"), ["B.txt", "a", "b.txt", "ä.txt"], "folder");
      expectSame(await store.list("c/a"), ["inner.txt"], "subfolder");
      expectSame(await store.list("missing"), [], "missing folder");
      const root = await store.list("");
      expectSame(root.includes("c") && root.includes("top.txt"), true, "root names");
    },
  },
  {
    name: "existence holds for files and the folders above them",
    async run(store) {
      await store.writeText("a/b/c.txt", "x");
      expectSame(await store.exists("a/b/c.txt"), true, "file");
      expectSame(await store.exists("a"), true, "folder");
      expectSame(await store.exists("a/b"), true, "inner folder");
      expectSame(await store.exists("a/b/d.txt"), false, "missing file");
      expectSame(await store.exists("a/b/c"), false, "prefix of a name");
    },
  },
  {
    name: "removing takes a file, or a folder with everything below it, and nothing else",
    async run(store) {
      await store.writeText("t/one/a.txt", "a");
      await store.writeBytes("t/one/b/c.bin", sampleBytes);
      await store.writeText("t/one.txt", "sibling");
      await store.writeText("t/onex/a.txt", "other folder");
      await store.remove("t/one");
      expectSame(await store.exists("t/one"), false, "removed folder");
      expectSame(await store.readBytes("t/one/b/c.bin"), undefined, "file below it");
      expectSame(await store.list("t"), ["one.txt", "onex"], "what is left");
      await store.remove("t/one.txt");
      expectSame(await store.readText("t/one.txt"), undefined, "removed file");
      await store.remove("t/never/there.txt");
    },
  },
  {
    name: "writes to one path started together leave the last one",
    async run(store) {
      await Promise.all(
        ["first", "second", "third", "fourth"].map((text) => store.writeText("race.txt", text)),
      );
      expectSame(await store.readText("race.txt"), "fourth", "text");
    },
  },
  {
    name: "names with spaces and characters beyond ASCII are kept as they are",
    async run(store) {
      const path = "canvases/Café ☕ 2/Notes/Über #1 & more.md";
      await store.writeText(path, "text");
      expectSame(await store.readText(path), "text", "text");
      expectSame(await store.list("canvases/Café ☕ 2/Notes"), ["Über #1 & more.md"], "list");
    },
  },
  {
    name: "a located file names an address and an absolute path",
    async run(store) {
      await store.writeText("where.txt", "x");
      const location = await store.locate("where.txt");
      if (location === undefined) return;
      expectSame(typeof location.url, "string", "url");
      expectSame(location.absolutePath.endsWith("where.txt"), true, "absolute path");
    },
  },
];

/** Runs every case on its own fresh store and reports each outcome. */
export async function runFileStoreContract(
  makeStore: () => Promise<FileStore>,
): Promise<ContractResult[]> {
  const results: ContractResult[] = [];
  for (const entry of fileStoreContract) {
    try {
      await entry.run(await makeStore());
      results.push({ name: entry.name });
    } catch (error) {
      results.push({ name: entry.name, error: String(error) });
    }
  }
  return results;
}
