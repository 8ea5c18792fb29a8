// The file-store contract on the data-folder store in the real application: the store runs
// here in Node, and every shell operation it makes is forwarded into the running main page,
// through the real bridge, the host's data-folder commands and its file-system plug-in.
import { mkdir, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { beforeAll, describe, expect, test } from "vitest";
import { assetUrl } from "../../ui/src/shell/plugins/asset";
import { DataFolderFileStore } from "../../ui/src/storage/dataFolderFileStore";
import type {
  DataFolderShell,
  FolderEntry,
  TextFileRead,
} from "../../ui/src/storage/dataFolderShell";
import { fileStoreContract } from "../../ui/src/storage/fileStoreContract";
import { defaultDataFolder, RunningApp, useRunningApp, waitFor, type Profile } from "./harness";

/** A page script that calls one host command with JSON arguments and answers its result. */
function invokeScript(command: string, args: Record<string, unknown>): string {
  return `return await window.__PELLORY_INTERNALS__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});`;
}

/** The shell port of the data-folder store, carried out by the main page of the running app. */
function pageShell(app: RunningApp): DataFolderShell {
  const call = <T>(command: string, args: Record<string, unknown>) =>
    app.evalIn<T>("main", invokeScript(command, args));
  const done = async (pending: Promise<unknown>) => {
    await pending;
  };
  return {
    writeDataText: (file, text) => done(call("write_data_text", { path: file, text })),
    appendDataText: (file, text) => done(call("append_data_text", { path: file, text })),
    // Bytes cross the control channel as base64 and become a typed array inside the page.
    writeDataBytes: (bytes, headers) =>
      done(
        app.evalIn(
          "main",
          `const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(bytes).toString("base64"))}), (c) => c.charCodeAt(0));
          return await window.__PELLORY_INTERNALS__.invokeBytes("write_data_bytes", bytes, ${JSON.stringify(headers)});`,
        ),
      ),
    removeDataPath: (file) => done(call("remove_data_path", { path: file })),
    readTextFile: (file) => call<string>("fs.read_text_file", { path: file }),
    readTextFiles: (files) => call<TextFileRead[]>("fs.read_text_files", { paths: files }),
    readFile: async (file) =>
      new Uint8Array(Buffer.from(await call<string>("fs.read_file", { path: file }), "base64")),
    exists: (file) => call<boolean>("fs.exists", { path: file }),
    readDir: async (file) =>
      (await call<FolderEntry[]>("fs.read_dir", { path: file })).map(({ name }) => ({ name })),
    assetUrl,
  };
}

describe("the data-folder store over the running application", () => {
  const session = useRunningApp();
  let shell: DataFolderShell;
  let nextFolder = 0;

  /** A fresh, empty folder inside the data folder, the only place the host lets pages write. */
  const freshStore = () =>
    new DataFolderFileStore(path.join(session.dataFolder, "contract", String(++nextFolder)), shell);

  beforeAll(() => {
    shell = pageShell(session.app);
  });

  test.each(fileStoreContract.map((entry) => [entry.name, entry] as const))(
    "%s",
    async (_name, entry) => {
      await entry.run(freshStore());
    },
  );

  test("what the store wrote is on disk byte for byte, under the names it was given", async () => {
    const store = freshStore();
    const bytes = new Uint8Array([0, 1, 127, 128, 255, 10, 13]);
    const notes = "canvases/Café ☕ 2/Notes";
    await store.writeText(`${notes}/Über #1 & more.md`, "# Über\n\nline ✓ 😀\n");
    await store.writeBytes("canvases/Café ☕ 2/Files/a b%.bin", bytes);
    await store.appendText("log/2026-02.jsonl", '{"a":1}\n');
    await store.appendText("log/2026-02.jsonl", '{"a":2}\n');
    const root = store.location;
    expect(await readdir(path.join(root, notes))).toEqual(["Über #1 & more.md"]);
    expect(await readFile(path.join(root, notes, "Über #1 & more.md"), "utf8")).toBe(
      "# Über\n\nline ✓ 😀\n",
    );
    expect([...(await readFile(path.join(root, "canvases/Café ☕ 2/Files/a b%.bin")))]).toEqual([
      ...bytes,
    ]);
    expect(await readFile(path.join(root, "log/2026-02.jsonl"), "utf8")).toBe('{"a":1}\n{"a":2}\n');
    await store.remove("canvases");
    await expect(stat(path.join(root, "canvases"))).rejects.toThrow(/ENOENT/);
  });

  test("a located file is served to the page at its address", async () => {
    const store = freshStore();
    await store.writeText("Pages/A page/page.md", "served ✓");
    const location = await store.locate("Pages/A page/page.md");
    expect(location?.absolutePath).toBe(path.join(store.location, "Pages/A page/page.md"));
    const served = await session.app.evalIn<string>(
      "main",
      `const answer = await fetch(${JSON.stringify(location?.url)});
      return answer.status + " " + (await answer.text());`,
    );
    expect(served).toBe("200 served ✓");
  });

  test("several files are read in one call, each as a single read answers it", async () => {
    const store = freshStore();
    await store.writeText("canvases/C/.pellory/cards/a.json", '{"a":"✓"}');
    await store.writeText("canvases/C/.pellory/cards/b.json/inside.json", "{}");
    const texts = await store.readTexts([
      "canvases/C/.pellory/cards/a.json",
      "canvases/C/.pellory/cards/missing.json",
      "canvases/C/.pellory/cards/b.json",
      "../../../../etc/hostname",
    ]);
    expect(texts.slice(0, 2)).toEqual(['{"a":"✓"}', undefined]);
    expect(String(texts[2])).toMatch(/directory/i);
    expect(texts[3]).toBeInstanceOf(Error);
  });

  test("a path outside the data folder is refused and nothing is written there", async () => {
    const outside = new DataFolderFileStore(path.join(session.profile.root, "outside"), shell);
    await expect(outside.writeText("x.txt", "no")).rejects.toThrow();
    const escaping = freshStore();
    await expect(escaping.writeText("../../../../escaped.txt", "no")).rejects.toThrow();
    await expect(stat(path.join(session.profile.root, "outside"))).rejects.toThrow(/ENOENT/);
    await expect(stat(path.join(session.profile.root, "home", "escaped.txt"))).rejects.toThrow(
      /ENOENT/,
    );
  });
});

describe("temporary files of writes that an earlier run was killed in the middle of", () => {
  const leftOver = ".pellory-write-0123456789abcdef.tmp";
  const cards = (profile: Profile) =>
    path.join(defaultDataFolder(profile), "canvases", "Kept", ".pellory", "cards");
  const session = useRunningApp({
    prepare: async (profile) => {
      await mkdir(cards(profile), { recursive: true });
      await writeFile(path.join(cards(profile), leftOver), '{"id":"half');
      await writeFile(path.join(cards(profile), "notes.tmp"), "the user's own");
    },
  });

  test("are removed at the start; the user's own files stay", async () => {
    const folder = cards(session.profile);
    await waitFor("the left-over temporary file to go", async () =>
      (await readdir(folder)).includes(leftOver) ? undefined : true,
    );
    expect(await readdir(folder)).toEqual(["notes.tmp"]);
  });
});
