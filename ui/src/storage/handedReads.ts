// Reads the host made before the page asked, handed over in one answer: each is served once, to
// the first call for the same command and path, as the host would have answered that call. The
// page's first reads then settle without a trip to the host each.
import { textHead } from "../model/textHead";
import type { DataFolderShell, FolderEntry, FolderTextRead, TextHead } from "./dataFolderShell";

/** What a call would have got: its value, or the host's one failure text. */
export type ReadOutcome = { value: unknown } | { error: string };

/** One read made ahead: the call it answers and that call's outcome. */
export interface HandedRead {
  command: string;
  path: string;
  /** Empty for a command that takes none. */
  suffix: string;
  outcome: ReadOutcome;
}

/** The host's answer that hands the reads over: the data folder's status, when it sent one. */
export interface HandedOver {
  dataFolder?: ReadOutcome;
  reads: HandedRead[];
}

// The commands whose reads the host makes ahead, as the page calls them.
const readTextCommand = "fs.read_text_file";
const readDirCommand = "fs.read_dir";
const readFolderCommand = "fs.read_folder_texts";

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function outcomeOf(value: Record<string, unknown>): ReadOutcome | undefined {
  if ("answer" in value) return { value: value.answer };
  if (typeof value.error === "string") return { error: value.error };
  return undefined;
}

function readOf(value: unknown): HandedRead | undefined {
  if (!isObject(value)) return undefined;
  const { command, path, suffix } = value;
  const outcome = outcomeOf(value);
  if (typeof command !== "string" || typeof path !== "string" || typeof suffix !== "string") {
    return undefined;
  }
  return outcome && { command, path, suffix, outcome };
}

/**
 * The reads in the host's answer; nothing for an answer of another shape (a shell without the
 * command answers nothing), and a read of another shape is left out.
 */
export function parseHandedOver(value: unknown): HandedOver | undefined {
  if (!isObject(value) || !Array.isArray(value.reads)) return undefined;
  const reads = value.reads.flatMap((read) => readOf(read) ?? []);
  const dataFolder = isObject(value.dataFolder) ? outcomeOf(value.dataFolder) : undefined;
  return dataFolder ? { dataFolder, reads } : { reads };
}

/** Whether one path is the other, or lies in a folder that the other names. */
function related(a: string, b: string): boolean {
  const below = (inner: string, outer: string) =>
    inner === outer || inner.startsWith(outer.endsWith("/") ? outer : outer + "/");
  return below(a, b) || below(b, a);
}

function keyOf(command: string, path: string, suffix = ""): string {
  return `${command}\0${path}\0${suffix}`;
}

/**
 * The reads handed over, until each is taken. A write drops the reads of its path, of the
 * folders above it and of anything below it: one made before the reads arrive, too, since the
 * host may have read before the write landed.
 */
export class HandedReads {
  private readonly reads = new Map<string, { path: string; outcome: ReadOutcome }>();
  /** Paths written before the reads arrived; none are kept once they have. */
  private writtenBefore: string[] | undefined = [];
  /** A write before the reads arrived may have touched anything. */
  private allWrittenBefore = false;

  /** Keeps the reads of the host's answer; called once, when it arrives. */
  prime(reads: readonly HandedRead[]): void {
    const written = this.writtenBefore ?? [];
    this.writtenBefore = undefined;
    if (this.allWrittenBefore) return;
    for (const read of reads) {
      if (written.some((path) => related(path, read.path))) continue;
      const key = keyOf(read.command, read.path, read.suffix);
      if (!this.reads.has(key)) this.reads.set(key, { path: read.path, outcome: read.outcome });
    }
  }

  /** The outcome for this call, once; nothing when no read was made ahead for it. */
  take(command: string, path: string, suffix?: string): ReadOutcome | undefined {
    const key = keyOf(command, path, suffix);
    const read = this.reads.get(key);
    this.reads.delete(key);
    return read?.outcome;
  }

  /** Drops every read, and those that arrive later when they have not yet. */
  forgetAll(): void {
    this.reads.clear();
    if (this.writtenBefore !== undefined) this.allWrittenBefore = true;
  }

  /** The page writes, appends or removes at `path`. */
  written(path: string): void {
    this.writtenBefore?.push(path);
    for (const [key, read] of this.reads) {
      if (related(read.path, path)) this.reads.delete(key);
    }
  }
}

/** The call's answer: from the read made ahead for it, else from the host. */
function served<T>(outcome: ReadOutcome | undefined, ask: () => Promise<T>): Promise<T> {
  if (outcome === undefined) return ask();
  if ("error" in outcome) return Promise.reject(new Error(outcome.error));
  return Promise.resolve(outcome.value as T);
}

/**
 * The start of a text from the whole text read ahead for it, cut as the host cuts one; a read
 * that failed ahead fails the same way, since the start of a file fails as all of it does.
 */
function servedHead(
  outcome: ReadOutcome | undefined,
  maxBytes: number,
  ask: () => Promise<TextHead>,
): Promise<TextHead> {
  if (outcome === undefined) return ask();
  if ("error" in outcome) return Promise.reject(new Error(outcome.error));
  return Promise.resolve(textHead(String(outcome.value), maxBytes));
}

/** The path a byte write names in its header; nothing for a header that does not decode. */
function headerPath(encoded: string): string | undefined {
  try {
    return decodeURIComponent(encoded);
  } catch {
    return undefined;
  }
}

/**
 * The shell with its first reads served from those handed over, and its writes noted. Every
 * other call goes to the shell as it is.
 */
export function withHandedReads(shell: DataFolderShell, reads: HandedReads): DataFolderShell {
  const {
    readTextHead,
    readFolderTexts,
    writeCapturedArticle,
    serveMedia,
    importOfferedFile,
    writeDataPiece,
    copyDataFile,
    removeDataFile,
    moveDataPath,
  } = shell;
  const writing = <A extends unknown[]>(
    path: string,
    write: (...args: A) => Promise<void>,
    ...args: A
  ): Promise<void> => {
    reads.written(path);
    return write.apply(shell, args);
  };
  return {
    readTextFile: (path) =>
      served(reads.take(readTextCommand, path), () => shell.readTextFile(path)),
    readDir: async (path) => {
      const entries = await served<FolderEntry[]>(reads.take(readDirCommand, path), () =>
        shell.readDir(path),
      );
      return entries.map(({ name }) => ({ name }));
    },
    readFolderTexts:
      readFolderTexts &&
      ((path, suffix) =>
        served<FolderTextRead[]>(reads.take(readFolderCommand, path, suffix), () =>
          readFolderTexts.call(shell, path, suffix),
        )),
    // A text read ahead whole serves its start: the host reads ahead only small records whole.
    readTextHead:
      readTextHead &&
      ((path, maxBytes) =>
        servedHead(reads.take(readTextCommand, path), maxBytes, () =>
          readTextHead.call(shell, path, maxBytes),
        )),
    readTextFiles: (paths) => shell.readTextFiles(paths),
    readFile: (path) => shell.readFile(path),
    exists: (path) => shell.exists(path),
    assetUrl: (path) => shell.assetUrl(path),
    serveMedia: serveMedia && ((path) => serveMedia.call(shell, path)),
    importOfferedFile:
      importOfferedFile &&
      ((id, path, onProgress) => {
        reads.written(path);
        return importOfferedFile.call(shell, id, path, onProgress);
      }),
    copyDataFile:
      copyDataFile &&
      ((from, path, onProgress) => {
        reads.written(path);
        return copyDataFile.call(shell, from, path, onProgress);
      }),
    writeDataText: (path, text) => writing(path, shell.writeDataText, path, text),
    appendDataText: (path, text) => writing(path, shell.appendDataText, path, text),
    removeDataPath: (path) => writing(path, shell.removeDataPath, path),
    removeDataFile:
      removeDataFile && ((path, emptyFolder) => writing(path, removeDataFile, path, emptyFolder)),
    moveDataPath:
      moveDataPath &&
      ((from, path, entry) => {
        reads.written(from);
        return writing(path, moveDataPath, from, path, entry);
      }),
    writeCapturedArticle:
      writeCapturedArticle &&
      ((path, capture, names) => writing(path, writeCapturedArticle, path, capture, names)),
    writeDataBytes: (bytes, headers) => {
      const path = headerPath(headers.path);
      if (path !== undefined) return writing(path, shell.writeDataBytes, bytes, headers);
      // The host refuses a header that names no path; every read is dropped all the same.
      reads.forgetAll();
      return shell.writeDataBytes(bytes, headers);
    },
    writeDataPiece:
      writeDataPiece &&
      ((bytes, headers) => {
        const path = headerPath(headers.path);
        if (path !== undefined) reads.written(path);
        else reads.forgetAll();
        return writeDataPiece.call(shell, bytes, headers);
      }),
  };
}
