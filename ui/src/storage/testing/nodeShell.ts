// A stand-in for the desktop shell over a real folder of this machine, so the data-folder
// store runs in unit tests on a disk with real folders, links and error texts.
import {
  appendFile,
  mkdir,
  readFile,
  readdir,
  rename,
  rm,
  stat,
  writeFile,
} from "node:fs/promises";
import { dirname } from "node:path";
import type { DataFolderShell } from "../dataFolderShell";

export interface NodeShellCall {
  command: string;
  path: string;
}

/**
 * Records every command and, like the host, runs the writes to one path in call order;
 * the host's path rules are not this fake's concern.
 */
export function nodeShell(calls: NodeShellCall[] = []): DataFolderShell {
  const lanes = new Map<string, Promise<unknown>>();
  const inOrder = (path: string, work: () => Promise<unknown>): Promise<void> => {
    const run = (lanes.get(path) ?? Promise.resolve()).catch(() => undefined).then(work);
    lanes.set(path, run);
    return run.then(() => undefined);
  };
  return {
    writeDataText(path, text) {
      calls.push({ command: "write_data_text", path });
      return inOrder(path, async () => {
        await mkdir(dirname(path), { recursive: true });
        await writeFile(path + ".tmp", text);
        await rename(path + ".tmp", path);
      });
    },
    appendDataText(path, text) {
      calls.push({ command: "append_data_text", path });
      return inOrder(path, async () => {
        await mkdir(dirname(path), { recursive: true });
        await appendFile(path, text);
      });
    },
    writeDataBytes(bytes, headers) {
      const path = decodeURIComponent(headers.path);
      calls.push({ command: "write_data_bytes", path: headers.path });
      return inOrder(path, async () => {
        await mkdir(dirname(path), { recursive: true });
        await writeFile(path, bytes);
      });
    },
    removeDataPath(path) {
      calls.push({ command: "remove_data_path", path });
      return inOrder(path, () => rm(path, { recursive: true, force: true }));
    },
    readTextFile: (path) => readFile(path, "utf8"),
    readTextFiles: (paths) =>
      Promise.all(
        paths.map((path) =>
          readFile(path, "utf8").then(
            (text) => ({ text }),
            (error: unknown) => ({ error: String(error) }),
          ),
        ),
      ),
    readFile: async (path) => new Uint8Array(await readFile(path)),
    exists: (path) =>
      stat(path).then(
        () => true,
        () => false,
      ),
    readDir: async (path) => (await readdir(path)).map((name) => ({ name })),
    assetUrl: (path) => "asset://localhost/" + encodeURIComponent(path),
  };
}
