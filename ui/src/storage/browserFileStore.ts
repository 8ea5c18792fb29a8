// The file store of a page outside the desktop shell: every file in memory, each change
// mirrored into an IndexedDB database so that it survives a reload.
import { MemoryFileStore, type StoredContent } from "./memoryFileStore";

/** The database's schema version; version 1 holds the one object store below. */
const databaseVersion = 1;

/** The object store: key = relative path, value = the text or the bytes as held in memory. */
const filesStore = "files";

/** The database that the start-up code opens outside the shell. */
export const devDatabaseName = "pellory-dev";

function failure(error: DOMException | null, fallback: string): Error {
  return error ?? new Error(fallback);
}

function requestResult<T>(request: IDBRequest<T>, fallback: string): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(failure(request.error, fallback));
  });
}

function transactionDone(transaction: IDBTransaction, fallback: string): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(failure(transaction.error, fallback));
    transaction.onabort = () => reject(failure(transaction.error, fallback));
  });
}

export class BrowserFileStore extends MemoryFileStore {
  db: IDBDatabase | undefined;

  constructor(readonly databaseName: string) {
    super();
  }

  /** Opens the database and loads every stored file into memory. */
  async open(): Promise<this> {
    const request = indexedDB.open(this.databaseName, databaseVersion);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(filesStore)) {
        request.result.createObjectStore(filesStore);
      }
    };
    this.db = await requestResult(request, "IndexedDB open failed");
    for (const [path, value] of await this.readAll()) this.files.set(path, value);
    return this;
  }

  override async writeText(path: string, text: string): Promise<void> {
    await super.writeText(path, text);
    await this.persist(path);
  }

  override async appendText(path: string, text: string): Promise<void> {
    await super.appendText(path, text);
    await this.persist(path);
  }

  override async writeBytes(path: string, bytes: Uint8Array): Promise<void> {
    await super.writeBytes(path, bytes);
    await this.persist(path);
  }

  override async remove(path: string): Promise<void> {
    const covered = this.coveredPaths(path);
    for (const key of covered) this.files.delete(key);
    if (this.db === undefined || covered.length === 0) return;
    await this.transaction(
      "readwrite",
      (store) => covered.map((key) => store.delete(key)),
      "IndexedDB delete failed",
    );
  }

  /**
   * Puts the path's current value into the database. Paths persisted in the same turn of the
   * event loop share one transaction: a canvas of thousands of cards saved at once is one
   * write, not one per file.
   */
  persist(path: string): Promise<void> {
    if (this.db === undefined) return Promise.resolve();
    if (this.batch === undefined) {
      const batch = { paths: new Set<string>(), done: Promise.resolve() };
      batch.done = new Promise<void>((resolve) => setTimeout(resolve)).then(() => {
        this.batch = undefined;
        return this.writeBatch(batch.paths);
      });
      this.batch = batch;
    }
    this.batch.paths.add(path);
    return this.batch.done;
  }

  private batch: { paths: Set<string>; done: Promise<void> } | undefined;

  /** Writes the paths' current values in one transaction; a path gone since is skipped. */
  private async writeBatch(paths: ReadonlySet<string>): Promise<void> {
    await this.transaction(
      "readwrite",
      (store) =>
        [...paths].flatMap((path) => {
          const value = this.files.get(path);
          return value === undefined ? [] : [store.put(value, path)];
        }),
      "IndexedDB write failed",
    );
  }

  /**
   * Runs the request on the "files" object store and answers the results of the requests it
   * made once the transaction completes; without an open database, the empty list.
   */
  async transaction(
    mode: IDBTransactionMode,
    request: (store: IDBObjectStore) => IDBRequest | IDBRequest[] | void,
    fallback = "IndexedDB write failed",
  ): Promise<unknown[]> {
    if (this.db === undefined) return [];
    const transaction = this.db.transaction(filesStore, mode);
    const done = transactionDone(transaction, fallback);
    const made = request(transaction.objectStore(filesStore));
    await done;
    const requests = made === undefined ? [] : Array.isArray(made) ? made : [made];
    return requests.map((r) => r.result);
  }

  private readAll(): Promise<[string, StoredContent][]> {
    const pairs: [string, StoredContent][] = [];
    const db = this.db;
    if (db === undefined) return Promise.resolve(pairs);
    return new Promise((resolve, reject) => {
      const cursor = db.transaction(filesStore, "readonly").objectStore(filesStore).openCursor();
      cursor.onerror = () => reject(failure(cursor.error, "IndexedDB read failed"));
      cursor.onsuccess = () => {
        const at = cursor.result;
        if (at === null) {
          resolve(pairs);
          return;
        }
        pairs.push([String(at.key), at.value as StoredContent]);
        at.continue();
      };
    });
  }
}
