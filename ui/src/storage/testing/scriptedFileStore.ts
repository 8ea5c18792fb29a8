// A memory store whose operations can be held back or made to fail, and which records the
// order in which operations finish: the fixture for ordering and half-way failures.
import type { FileLocation, FileStore } from "../fileStore";
import { MemoryFileStore } from "../memoryFileStore";

type Operation = keyof Omit<FileStore, "locate">;

interface Rule {
  operation: Operation | "any";
  matches: (path: string) => boolean;
}

export class ScriptedFileStore implements FileStore {
  readonly memory = new MemoryFileStore();
  /** "operation path" for every operation that finished, in finishing order. */
  readonly done: string[] = [];
  private readonly holds: (Rule & { gate: Promise<void> })[] = [];
  private readonly failures: (Rule & { error: Error; times: number; after: number })[] = [];

  /** Holds back matching operations until the returned function is called. */
  hold(operation: Operation | "any", path: string | RegExp): () => void {
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const rule = { operation, matches: matcher(path), gate };
    this.holds.push(rule);
    return () => {
      this.holds.splice(this.holds.indexOf(rule), 1);
      release();
    };
  }

  /** Makes matching operations fail, the given number of times, after letting `after` pass. */
  fail(
    operation: Operation | "any",
    path: string | RegExp,
    message: string,
    times = Infinity,
    after = 0,
  ) {
    this.failures.push({
      operation,
      matches: matcher(path),
      error: new Error(message),
      times,
      after,
    });
  }

  /** Ends every failure set up so far: the disk takes writes again. */
  heal(): void {
    this.failures.length = 0;
  }

  private async run<T>(operation: Operation, path: string, work: () => Promise<T>): Promise<T> {
    const applies = (rule: Rule) =>
      (rule.operation === "any" || rule.operation === operation) && rule.matches(path);
    const held = this.holds.find(applies);
    if (held !== undefined) await held.gate;
    const failure = this.failures.find((rule) => applies(rule) && rule.times > 0);
    if (failure !== undefined && failure.after > 0) failure.after--;
    else if (failure !== undefined) {
      failure.times--;
      throw failure.error;
    }
    const result = await work();
    this.done.push(`${operation} ${path}`);
    return result;
  }

  readText = (path: string) => this.run("readText", path, () => this.memory.readText(path));
  writeText = (path: string, text: string) =>
    this.run("writeText", path, () => this.memory.writeText(path, text));
  appendText = (path: string, text: string) =>
    this.run("appendText", path, () => this.memory.appendText(path, text));
  readBytes = (path: string) => this.run("readBytes", path, () => this.memory.readBytes(path));
  writeBytes = (path: string, bytes: Uint8Array) =>
    this.run("writeBytes", path, () => this.memory.writeBytes(path, bytes));
  list = (path: string) => this.run("list", path, () => this.memory.list(path));
  remove = (path: string) => this.run("remove", path, () => this.memory.remove(path));
  exists = (path: string) => this.run("exists", path, () => this.memory.exists(path));
  removeFile = (path: string, emptyFolder?: boolean) =>
    this.run("removeFile", path, () => this.memory.removeFile(path, emptyFolder));
  locate = async (_path: string): Promise<FileLocation | undefined> => undefined;

  /** The writes and removals that finished, without the reads. */
  changes(): string[] {
    return this.done.filter((entry) => /^(write|append|remove)/.test(entry));
  }
}

function matcher(path: string | RegExp): (candidate: string) => boolean {
  return typeof path === "string" ? (candidate) => candidate === path : (c) => path.test(c);
}
