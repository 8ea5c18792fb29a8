// The one asynchronous file interface that the data store is written against.

/** Where a file can be loaded by the web view, and its place on disk. */
export interface FileLocation {
  url: string;
  absolutePath: string;
}

/** A file made loadable: whoever receives it calls `release` once it is no longer shown. */
export interface ServedFile {
  url: string;
  absolutePath?: string;
  release(): void;
}

/**
 * Files on paths relative to the data-folder root. A missing file reads as nothing; a
 * folder exists only as the prefix of the paths below it (except on a real disk).
 */
/** The failure of writing a captured article through a store that cannot. */
export const noHeldArticlesText = "The captured article can only be written by the desktop app";
/** The failure of copying an offered file through a store that cannot. */
export const offeredFilesText = "A dropped file can only be copied by the desktop app";

export interface FileStore {
  readText(path: string): Promise<string | undefined>;
  writeText(path: string, text: string): Promise<void>;
  appendText(path: string, text: string): Promise<void>;
  /**
   * Writes the Markdown the host kept of a captured article, with the images' names in their
   * places; only stores over the host have captured articles.
   */
  writeCapturedArticle?(path: string, capture: string, names: string[]): Promise<void>;
  /**
   * The start of a text, at most `maxBytes` bytes of UTF-8 cut back to whole characters, where
   * the store can read only that much; a missing file as nothing.
   */
  readTextHead?(path: string, maxBytes: number): Promise<TextHead | undefined>;
  /**
   * Several texts at once where the store can read them together (one trip to the host
   * instead of one a file): in order, a missing file as nothing, a failed read as its error.
   */
  readTexts?(paths: readonly string[]): Promise<(string | undefined | Error)[]>;
  /**
   * The files of a folder whose names end with the suffix, in one trip to the host, in
   * code-unit order of their names: a file gone meanwhile as nothing, a failed read as its
   * error; a missing folder has none.
   */
  readFolderTexts?(folder: string, suffix: string): Promise<FolderText[]>;
  readBytes(path: string): Promise<Uint8Array | undefined>;
  writeBytes(path: string, bytes: Uint8Array): Promise<void>;
  /** Names of the folder's direct children in code-unit order; empty for a missing folder. */
  list(path: string): Promise<string[]>;
  /** Removes a file, or a folder with everything below it; a missing path is no error. */
  remove(path: string): Promise<void>;
  /**
   * Removes a plain file, or (when `emptyFolder` says so) a folder only when it is empty; a
   * missing path is no error, and anything else (any folder when only a file was meant, a folder
   * holding something, a link, a pipe) is left in place and refused with a failure that
   * `isLeftInPlace` knows. Only where the store can tell those apart.
   */
  removeFile?(path: string, emptyFolder?: boolean): Promise<void>;
  /**
   * Moves the file or folder at `from`, unread whatever it is, to `to`, which must be free;
   * where the store can. With `entry`, only an entry of that kind moves: anything else (a
   * folder where a file was meant, a link, a pipe) is left in place and refused with a failure
   * that `isLeftInPlace` knows.
   */
  move?(from: string, to: string, entry?: MovedEntry): Promise<void>;
  exists(path: string): Promise<boolean>;
  locate(path: string): Promise<FileLocation | undefined>;
  /** A recording served for playing with seeking, where the store can; rejects on failure. */
  serveMedia?(path: string): Promise<ServedFile>;
  /**
   * Copies a file the user offered the desktop app (dropped on it or chosen in its dialog),
   * named by the host's id, to the path, which must be free; `onProgress` hears the share
   * copied. Only stores over the host have such files.
   */
  importOffered?(
    path: string,
    offeredId: number,
    onProgress?: (share: number) => void,
  ): Promise<void>;
  /**
   * Copies the file at `from` to the free path `to` without the bytes passing through the page,
   * where the store can; `onProgress` hears the share copied.
   */
  copyWithin?(from: string, to: string, onProgress?: (share: number) => void): Promise<void>;
}

/** The one kind of entry a move may take: a plain file, or a folder with what it holds. */
export type MovedEntry = "file" | "folder";

/** How the host ends every refusal of `removeFile` or `move` to take what it found at the path. */
export const leftInPlaceText = "was left in place: ";

/** Whether a failure of `removeFile` is its refusal of what is there: not ours to remove. */
export function isLeftInPlace(error: unknown): boolean {
  return (error instanceof Error ? error.message : String(error)).includes(leftInPlaceText);
}

/** The start of a text, and whether that is all of it. */
export interface TextHead {
  text: string;
  whole: boolean;
}

/** One file of a folder read: its name and its text, or why it could not be read. */
export interface FolderText {
  name: string;
  text: string | undefined | Error;
}

/** Plain code-unit order, the order every store lists names in. */
export function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
