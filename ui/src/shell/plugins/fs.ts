// The file-system plug-in: reads only, confined by the host to the granted folders (the data
// folder). A missing file fails with "No such file or directory (os error 2)".
import type { DirEntry, FileInfo, FolderTextRead, TextFileRead, TextHead } from "../commandTable";
import { bytesFromBase64, type Invoke } from "./invoke";

export type { DirEntry, FileInfo, FolderTextRead, TextFileRead, TextHead };

export interface FsPlugin {
  exists(path: string): Promise<boolean>;
  stat(path: string): Promise<FileInfo>;
  readFile(path: string): Promise<Uint8Array>;
  /** The file decoded as UTF-8, invalid sequences as U+FFFD. */
  readTextFile(path: string): Promise<string>;
  /**
   * The text of at most the file's first `maxBytes` bytes, cut back to whole characters, and
   * whether that is all of the file.
   */
  readTextHead(path: string, maxBytes: number): Promise<TextHead>;
  /** Several files read as `readTextFile` reads one, in one call to the host. */
  readTextFiles(paths: string[]): Promise<TextFileRead[]>;
  readDir(path: string): Promise<DirEntry[]>;
  /**
   * Every entry of the folder whose name ends with the suffix, read as `readTextFile` reads
   * one, in one call and one pass over the folder; rejects as a read of the folder would.
   */
  readFolderTexts(path: string, suffix: string): Promise<FolderTextRead[]>;
  /**
   * The data folder's status and every read the host made ahead of the main page, each with
   * the answer its own call would get, handed over once; as the host sends it.
   */
  takeReadsAhead(): Promise<unknown>;
}

export function createFs(invoke: Invoke): FsPlugin {
  return {
    exists: async (path) => (await invoke("fs.exists", { path })) as boolean,
    stat: async (path) => (await invoke("fs.stat", { path })) as FileInfo,
    readFile: async (path) => bytesFromBase64((await invoke("fs.read_file", { path })) as string),
    readTextFile: async (path) => (await invoke("fs.read_text_file", { path })) as string,
    readTextHead: async (path, maxBytes) =>
      (await invoke("fs.read_text_head", { path, maxBytes })) as TextHead,
    readTextFiles: async (paths) =>
      (await invoke("fs.read_text_files", { paths })) as TextFileRead[],
    readDir: async (path) => (await invoke("fs.read_dir", { path })) as DirEntry[],
    readFolderTexts: async (path, suffix) =>
      (await invoke("fs.read_folder_texts", { path, suffix })) as FolderTextRead[],
    takeReadsAhead: () => invoke("fs.take_reads_ahead"),
  };
}
