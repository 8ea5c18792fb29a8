// A stand-in for the desktop shell over a real folder of this machine, so the data-folder
// store runs in unit tests on a disk with real folders, links and error texts.
import {
  appendFile,
  lstat,
  mkdir,
  open,
  readFile,
  readdir,
  rename,
  rm,
  rmdir,
  stat,
  unlink,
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

/** As the host, reads only regular files: a pipe would hold the read for ever. */
async function regularFile(path: string): Promise<string> {
  const found = await stat(path);
  if (found.isDirectory()) throw new Error("Is a directory (os error 21)");
  if (!found.isFile())
    throw new Error("not a regular file: pipes, devices and sockets are not read");
  return path;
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
    removeDataFile(path, emptyFolder) {
      calls.push({ command: "remove_data_file", path });
      return inOrder(path, async () => {
        const found = await lstat(path).catch(() => undefined);
        if (found === undefined) return;
        if (found.isDirectory()) {
          if (!emptyFolder)
            throw new Error(
              `only a file was to be removed, so this folder was left in place: ${path}`,
            );
          return rmdir(path).catch(() => {
            throw new Error(`the folder holds something, so it was left in place: ${path}`);
          });
        }
        if (!found.isFile())
          throw new Error(
            `only a file or an empty folder is removed this way, so this was left in place: ${path}`,
          );
        return unlink(path);
      });
    },
    moveDataPath(from, path, entry) {
      calls.push({ command: "move_data_path", path: from });
      return inOrder(from, async () => {
        const found = await lstat(from).catch(() => undefined);
        if (found !== undefined && entry !== undefined) {
          if (entry === "file" && !found.isFile())
            throw new Error(`only a file was to be moved, so this was left in place: ${from}`);
          if (entry === "folder" && !found.isDirectory())
            throw new Error(`only a folder was to be moved, so this was left in place: ${from}`);
        }
        if (
          await lstat(path).then(
            () => true,
            () => false,
          )
        )
          throw new Error(`taken: ${path}`);
        await mkdir(dirname(path), { recursive: true });
        await rename(from, path);
      });
    },
    readTextFile: async (path) => readFile(await regularFile(path), "utf8"),
    async readTextHead(path, maxBytes) {
      const file = await open(await regularFile(path));
      try {
        const buffer = Buffer.alloc(maxBytes + 1);
        const { bytesRead } = await file.read(buffer, 0, buffer.length, 0);
        const whole = bytesRead <= maxBytes;
        const text = new TextDecoder().decode(buffer.subarray(0, Math.min(bytesRead, maxBytes)), {
          stream: !whole,
        });
        return { text, whole };
      } finally {
        await file.close();
      }
    },
    readTextFiles: (paths) =>
      Promise.all(
        paths.map((path) =>
          (async () => readFile(await regularFile(path), "utf8"))().then(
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
