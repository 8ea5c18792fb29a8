// A file store held in memory: the store of tests and benchmarks, and the base of the
// browser store.
import { byCodeUnits, type FileLocation, type FileStore } from "./fileStore";

/** What was written as text reads back only as text, and bytes only as bytes. */
export type StoredContent = string | Uint8Array;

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
