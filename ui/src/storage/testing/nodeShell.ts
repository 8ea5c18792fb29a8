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
  /** A piece's offset and whether it was the last. */
  piece?: { offset: number; last: boolean };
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
  // The pieces of files written in pieces, by path and write, held until the last one names
  // the file.
  const unfinished = new Map<string, Uint8Array[]>();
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
    writeDataPiece(bytes, headers) {
      const path = decodeURIComponent(headers.path);
      const offset = Number(headers.offset);
      const last = headers.last === "1";
      calls.push({ command: "write_data_piece", path: headers.path, piece: { offset, last } });
      const key = JSON.stringify([path, headers.write]);
      return inOrder(path, async () => {
        const pieces = offset === 0 ? [] : unfinished.get(key);
        const written = pieces?.reduce((sum, piece) => sum + piece.length, 0);
        if (pieces === undefined || written !== offset) throw new Error("pieces out of order");
        pieces.push(bytes.slice());
        unfinished.set(key, pieces);
        if (!last) return;
        unfinished.delete(key);
        await mkdir(dirname(path), { recursive: true });
        await writeFile(path, Buffer.concat(pieces));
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
