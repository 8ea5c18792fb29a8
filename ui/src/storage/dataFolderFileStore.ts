// The normal store inside the desktop shell: reads through the file-system plug-in, writes
// only through the host's data-folder commands.
import type { DataFolderShell, FolderTextRead, TextHead } from "./dataFolderShell";
import {
  byCodeUnits,
  noHeldArticlesText,
  offeredFilesText,
  type FileLocation,
  type FileStore,
  type FolderText,
  type MovedEntry,
  type ServedFile,
} from "./fileStore";
import { joinPath } from "./paths";

/** How the plug-in and the systems it runs on word a missing file or folder. */
const missingFilePattern =
  /no such file|cannot find the file|cannot find the path|os error 2\b|not found/i;

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(errorText(error));
}

/** Whether a read failure only says that the file is not there. */
export function isMissingFileError(error: unknown): boolean {
  return missingFilePattern.test(errorText(error));
}

/**
 * Byte files larger than this go to the host in pieces of it. Each piece crosses the bridge as
 * one message that holds the page until it has gone (it is encoded first): this size crosses in
 * a fraction of a second even on a busy machine, and the steps cost nothing beside the bytes.
 */
export const bytesPieceSize = 2 * 1024 * 1024;

export class DataFolderFileStore implements FileStore {
  /** Only where the shell reads the start of a file alone. */
  readonly readTextHead?: (path: string, maxBytes: number) => Promise<TextHead | undefined>;
  /** Only where the shell reads a whole folder in one call. */
  readonly readFolderTexts?: (folder: string, suffix: string) => Promise<FolderText[]>;
  /** Only where the host removes a plain file (or an empty folder) and nothing else. */
  readonly removeFile?: (path: string, emptyFolder?: boolean) => Promise<void>;
  /** Only where the host moves an entry within the data folder. */
  readonly move?: (from: string, to: string, entry?: MovedEntry) => Promise<void>;

  constructor(
    private readonly root: string,
    private readonly shell: DataFolderShell,
  ) {
    const readHead = shell.readTextHead;
    if (readHead !== undefined) {
      this.readTextHead = (path, maxBytes) =>
        readHead.call(shell, this.full(path), maxBytes).catch((error: unknown) => {
          if (isMissingFileError(error)) return undefined;
          throw error;
        });
    }
    const readFolder = shell.readFolderTexts;
    if (readFolder !== undefined) {
      this.readFolderTexts = (folder, suffix) => this.readFolder(folder, suffix, readFolder);
    }
    const removeFile = shell.removeDataFile;
    if (removeFile !== undefined) {
      this.removeFile = (path, emptyFolder) => removeFile.call(shell, this.full(path), emptyFolder);
    }
    const move = shell.moveDataPath;
    if (move !== undefined)
      this.move = (from, to, entry) => move.call(shell, this.full(from), this.full(to), entry);
  }

  get location(): string {
    return this.root;
  }

  full(path: string): string {
    return joinPath(this.root, path);
  }

  async readText(path: string): Promise<string | undefined> {
    try {
      return await this.shell.readTextFile(this.full(path));
    } catch (error) {
      if (isMissingFileError(error)) return undefined;
      throw error;
    }
  }

  /**
   * One trip to the host for all the paths. A file the batch could not answer for a reason
   * other than its absence (one past the batch's size budget) is read again on its own, so
   * that each answer is what `readText` would give.
   */
  async readTexts(paths: readonly string[]): Promise<(string | undefined | Error)[]> {
    const reads = await this.shell.readTextFiles(paths.map((path) => this.full(path)));
    return Promise.all(
      reads.map((read, at) => {
        if ("text" in read) return read.text;
        if (isMissingFileError(read.error)) return undefined;
        return this.readText(paths[at]).catch((error: unknown) => asError(error));
      }),
    );
  }

  /**
   * A file the folder read could not answer for a reason other than its absence (one past
   * the read's size budget) is read again on its own, as `readTexts` does.
   */
  private async readFolder(
    folder: string,
    suffix: string,
    read: NonNullable<DataFolderShell["readFolderTexts"]>,
  ): Promise<FolderText[]> {
    const full = this.full(folder);
    let reads: FolderTextRead[];
    try {
      reads = await read.call(this.shell, full, suffix);
    } catch (error) {
      if (isMissingFileError(error) || !(await this.shell.exists(full))) return [];
      throw error;
    }
    const texts = await Promise.all(
      reads.map((entry) => {
        if ("text" in entry) return entry.text;
        if (isMissingFileError(entry.error)) return undefined;
        return this.readText(`${folder}/${entry.name}`).catch((error: unknown) => asError(error));
      }),
    );
    return reads
      .map((entry, at) => ({ name: entry.name, text: texts[at] }))
      .filter((entry) => entry.name.endsWith(suffix))
      .sort((a, b) => byCodeUnits(a.name, b.name));
  }

  async readBytes(path: string): Promise<Uint8Array | undefined> {
    const full = this.full(path);
    if (!(await this.shell.exists(full))) return undefined;
    return this.shell.readFile(full);
  }

  /**
   * One trip to the host for a folder that is there or plainly missing; only a listing that
   * failed otherwise asks whether the path exists (one below a file is missing, not refused).
   */
  async list(path: string): Promise<string[]> {
    const full = this.full(path);
    let entries: { name: string }[];
    try {
      entries = await this.shell.readDir(full);
    } catch (error) {
      if (isMissingFileError(error) || !(await this.shell.exists(full))) return [];
      throw error;
    }
    return entries.map((entry) => entry.name).sort(byCodeUnits);
  }

  exists(path: string): Promise<boolean> {
    return this.shell.exists(this.full(path));
  }

  writeText(path: string, text: string): Promise<void> {
    return this.shell.writeDataText(this.full(path), text);
  }

  writeCapturedArticle(path: string, capture: string, names: string[]): Promise<void> {
    if (!this.shell.writeCapturedArticle) return Promise.reject(new Error(noHeldArticlesText));
    return this.shell.writeCapturedArticle(this.full(path), capture, names);
  }

  appendText(path: string, text: string): Promise<void> {
    return this.shell.appendDataText(this.full(path), text);
  }

  async writeBytes(path: string, bytes: Uint8Array): Promise<void> {
    const encoded = encodeURIComponent(this.full(path));
    const writePiece = this.shell.writeDataPiece;
    if (writePiece === undefined || bytes.length <= bytesPieceSize) {
      return this.shell.writeDataBytes(bytes, { path: encoded });
    }
    // One piece after another: none holds the page or its close for long, and a file whose
    // pieces stop coming never takes the path. The write's own name keeps its pieces apart from
    // those of another write of the same path.
    const write = crypto.randomUUID();
    for (let offset = 0; offset < bytes.length; offset += bytesPieceSize) {
      const piece = bytes.subarray(offset, offset + bytesPieceSize);
      const last = offset + piece.length >= bytes.length ? "1" : "0";
      const headers = { path: encoded, offset: String(offset), last, write };
      await writePiece.call(this.shell, piece, headers);
    }
  }

  remove(path: string): Promise<void> {
    return this.shell.removeDataPath(this.full(path));
  }

  async locate(path: string): Promise<FileLocation | undefined> {
    const absolutePath = this.full(path);
    return { url: this.shell.assetUrl(absolutePath), absolutePath };
  }

  importOffered(
    path: string,
    offeredId: number,
    onProgress?: (share: number) => void,
  ): Promise<void> {
    if (this.shell.importOfferedFile === undefined) {
      return Promise.reject(new Error(offeredFilesText));
    }
    return this.shell.importOfferedFile(offeredId, this.full(path), onProgress);
  }

  copyWithin(from: string, to: string, onProgress?: (share: number) => void): Promise<void> {
    if (this.shell.copyDataFile === undefined) {
      return this.readBytes(from).then((bytes) => {
        if (bytes === undefined) throw new Error(`No file to copy at ${from}`);
        return this.writeBytes(to, bytes);
      });
    }
    return this.shell.copyDataFile(this.full(from), this.full(to), onProgress);
  }

  async serveMedia(path: string): Promise<ServedFile> {
    const absolutePath = this.full(path);
    if (this.shell.serveMedia === undefined) throw new Error("media serving is not offered");
    const served = await this.shell.serveMedia(absolutePath);
    return { url: served.url, absolutePath, release: () => served.release() };
  }
}
