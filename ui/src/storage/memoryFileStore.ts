// A file store held in memory: the store of tests and benchmarks, and the base of the
// browser store.
import { byCodeUnits, type FileLocation, type FileStore, type MovedEntry } from "./fileStore";

/** What was written as text reads back only as text, and bytes only as bytes. */
export type StoredContent = string | Uint8Array;

/** As the host words a removal refused because the folder holds something. */
const fullFolderText = "the folder holds something, so it was left in place: ";
/** As the host words a removal of a file that found a folder. */
const folderKeptText = "only a file was to be removed, so this folder was left in place: ";
/** As the host words a move refused because something is at the target. */
const takenPathText = "the path to move to is taken: ";
/** As the host words a move of one kind of entry that found another. */
const notMovedText: Record<MovedEntry, string> = {
  file: "only a file was to be moved, so this was left in place: ",
  folder: "only a folder was to be moved, so this was left in place: ",
};

export class MemoryFileStore implements FileStore {
  readonly files = new Map<string, StoredContent>();

  async readText(path: string): Promise<string | undefined> {
    const entry = this.files.get(path);
    return typeof entry === "string" ? entry : undefined;
  }

  async writeText(path: string, text: string): Promise<void> {
    this.files.set(path, text);
  }

  async appendText(path: string, text: string): Promise<void> {
    const entry = this.files.get(path);
    this.files.set(path, (typeof entry === "string" ? entry : "") + text);
  }

  async readBytes(path: string): Promise<Uint8Array | undefined> {
    const entry = this.files.get(path);
    return entry instanceof Uint8Array ? entry : undefined;
  }

  async writeBytes(path: string, bytes: Uint8Array): Promise<void> {
    this.files.set(path, bytes);
  }

  async list(path: string): Promise<string[]> {
    const prefix = path === "" ? "" : path + "/";
    const names = new Set<string>();
    for (const key of this.files.keys()) {
      if (!key.startsWith(prefix)) continue;
      const rest = key.slice(prefix.length);
      const slash = rest.indexOf("/");
      const name = slash < 0 ? rest : rest.slice(0, slash);
      if (name !== "") names.add(name);
    }
    return [...names].sort(byCodeUnits);
  }

  async remove(path: string): Promise<void> {
    for (const key of this.coveredPaths(path)) this.files.delete(key);
  }

  /** Folders are only the prefixes of their files here, so a folder is never empty. */
  async removeFile(path: string, emptyFolder = false): Promise<void> {
    if (this.files.has(path)) return this.remove(path);
    if (!(await this.exists(path))) return;
    throw new Error(`${emptyFolder ? fullFolderText : folderKeptText}${path}`);
  }

  /** Through the writing methods, so that a store that keeps its files elsewhere keeps these. */
  async move(from: string, to: string, entry?: MovedEntry): Promise<void> {
    if (await this.exists(to)) throw new Error(`${takenPathText}${to}`);
    const covered = this.coveredPaths(from);
    if (covered.length === 0) throw new Error(`No such file or directory: ${from}`);
    // A folder here is the prefix of the paths below it, never a stored path itself.
    if (entry !== undefined && this.files.has(from) !== (entry === "file")) {
      throw new Error(`${notMovedText[entry]}${from}`);
    }
    for (const key of covered) {
      const content = this.files.get(key)!;
      const target = to + key.slice(from.length);
      if (typeof content === "string") await this.writeText(target, content);
      else await this.writeBytes(target, content);
    }
    await this.remove(from);
  }

  async exists(path: string): Promise<boolean> {
    if (this.files.has(path)) return true;
    const prefix = path + "/";
    for (const key of this.files.keys()) if (key.startsWith(prefix)) return true;
    return false;
  }

  async locate(_path: string): Promise<FileLocation | undefined> {
    return undefined;
  }

  /** Every stored path, sorted. */
  paths(): string[] {
    return [...this.files.keys()].sort(byCodeUnits);
  }

  /** The stored paths a removal of the path takes away: the path and everything below it. */
  protected coveredPaths(path: string): string[] {
    const prefix = path + "/";
    return [...this.files.keys()].filter((key) => key === path || key.startsWith(prefix));
  }
}
