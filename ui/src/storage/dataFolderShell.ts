// What the data-folder store needs of the desktop shell: the four writing commands of the
// host and the read side of the file-system plug-in and the asset protocol. The shell
// module implements it; tests give a fake.

/** One entry of a folder as the file-system plug-in lists it. */
export interface FolderEntry {
  name: string;
}

/** One answer of a batch read: the file's text, or why it could not be read. */
export type TextFileRead = { text: string } | { error: string };

/** The start of a file's text, and whether that is all of it. */
export interface TextHead {
  text: string;
  whole: boolean;
}

/** One answer of a folder read: the entry's name with its text or why it could not be read. */
export type FolderTextRead = { name: string } & TextFileRead;

export interface DataFolderShell {
  /** Command `write_data_text` {path, text}: a whole-file write. */
  writeDataText(path: string, text: string): Promise<void>;
  /**
   * Command `write_captured_article` {capture, path, names}: the Markdown the host kept of a
   * captured article, written whole with each image's mark replaced by its name.
   */
  writeCapturedArticle?(path: string, capture: string, names: string[]): Promise<void>;
  /** Command `append_data_text` {path, text}: appends, creating the file when missing. */
  appendDataText(path: string, text: string): Promise<void>;
  /**
   * Command `write_data_bytes`: the bytes are the raw request body; the header `path`
   * holds the absolute path percent-encoded as a URI component.
   */
  writeDataBytes(bytes: Uint8Array, headers: { path: string }): Promise<void>;
  /**
   * Command `write_data_piece`: one piece of a byte file written in pieces, from `offset`
   * (decimal) on; `last` ("1" or "0") says whether it ends the file, which then takes the path;
   * `write` names the one file the piece is of (printable ASCII, at most 64 characters).
   */
  writeDataPiece?(
    bytes: Uint8Array,
    headers: { path: string; offset: string; last: string; write: string },
  ): Promise<void>;
  /** Command `remove_data_path` {path}: removes a file or a whole folder; missing is fine. */
  removeDataPath(path: string): Promise<void>;
  /**
   * Command `remove_data_file` {path, folder}: removes a plain file, or an empty folder when
   * `emptyFolder` says so; missing is fine; anything else (any folder when only a file was meant,
   * a folder that holds something, a link, a pipe) is left and refused.
   */
  removeDataFile?(path: string, emptyFolder?: boolean): Promise<void>;
  /**
   * Command `move_data_path` {from, path, entry}: moves the entry (of any kind, unread) to the
   * path, which must be free, making its folders; with `entry`, only a plain file or only a
   * folder, anything else being left and refused.
   */
  moveDataPath?(from: string, path: string, entry?: "file" | "folder"): Promise<void>;
  /** File-system plug-in: the file's text decoded as UTF-8; rejects for a missing file. */
  readTextFile(path: string): Promise<string>;
  /**
   * File-system plug-in: the text of at most the file's first `maxBytes` bytes, cut back to
   * whole characters, and whether that is all of it; rejects for a missing file.
   */
  readTextHead?(path: string, maxBytes: number): Promise<TextHead>;
  /**
   * File-system plug-in: the texts of several files in one call, in the order of the paths,
   * each read as `readTextFile` reads one.
   */
  readTextFiles(paths: string[]): Promise<TextFileRead[]>;
  /** File-system plug-in: the file's bytes. */
  readFile(path: string): Promise<Uint8Array>;
  /** File-system plug-in: whether a file or a folder is at the path. */
  exists(path: string): Promise<boolean>;
  /** File-system plug-in: the folder's entries. */
  readDir(path: string): Promise<FolderEntry[]>;
  /**
   * File-system plug-in: the entries of the folder whose names end with the suffix, each read
   * as `readTextFile` reads one, in one call; rejects as a listing of the folder would. A
   * shell without it is asked for the listing and the batches instead.
   */
  readFolderTexts?(path: string, suffix: string): Promise<FolderTextRead[]>;
  /** Asset protocol: the address at which the web view loads the file at the path. */
  assetUrl(path: string): string;
  /**
   * Media plug-in: a fresh address from which the web view's media engine plays the file at
   * the path, with seeking, until released.
   */
  serveMedia?(path: string): Promise<{ url: string; release(): void }>;
  /**
   * Command `import_offered_file` {id, path}: copies the file the user dropped on or chose in
   * the window, by the host's id, to the absolute path; `onProgress` hears the share copied.
   */
  importOfferedFile?(id: number, path: string, onProgress?: (share: number) => void): Promise<void>;
  /**
   * Command `copy_data_file` {from, path}: copies a file of the data folder to the free absolute
   * path within it; `onProgress` hears the share copied.
   */
  copyDataFile?(from: string, path: string, onProgress?: (share: number) => void): Promise<void>;
}
