// What the page has written to its file store outside the shell: the IndexedDB mirror that a
// reload reads back. Tests wait for a write to land there instead of for the autosave's delay,
// and write files there as an earlier run would have.
import type { Page } from "playwright-core";

/**
 * Waits until a file the page has stored holds text that `pattern` matches. The store is read
 * asynchronously, so this polls from here: a page function that answers a promise would count
 * as true at once in `waitForFunction`. The benches use it too, outside Vitest. The time-out
 * only ends a hang.
 */
export async function waitForStored(
  page: Page,
  pattern: RegExp,
  timeoutMs = 30_000,
): Promise<void> {
  const holds = () =>
    page.evaluate(
      async ({ source, flags }) => {
        const wanted = new RegExp(source, flags);
        const db = await new Promise<IDBDatabase>((opened, failed) => {
          const request = indexedDB.open("pellory-dev");
          request.onsuccess = () => opened(request.result);
          request.onerror = () => failed(request.error);
        });
        try {
          if (!db.objectStoreNames.contains("files")) return false;
          const request = db.transaction("files").objectStore("files").getAll();
          const values = await new Promise<unknown[]>((read, failed) => {
            request.onsuccess = () => read(request.result);
            request.onerror = () => failed(request.error);
          });
          return values.some((value) => {
            const text = value instanceof Uint8Array ? new TextDecoder().decode(value) : value;
            return typeof text === "string" && wanted.test(text);
          });
        } finally {
          db.close();
        }
      },
      { source: pattern.source, flags: pattern.flags },
    );
  const giveUpAt = Date.now() + timeoutMs;
  while (!(await holds())) {
    if (Date.now() > giveUpAt) {
      throw new Error(`no stored file matched ${pattern} within ${timeoutMs / 1000} s`);
    }
    await new Promise((wake) => setTimeout(wake, 100));
  }
}

/** Writes files into the browser store's database, as an earlier run would have. */
export async function putFiles(page: Page, files: Record<string, string>): Promise<void> {
  await page.evaluate(
    (entries) =>
      new Promise<void>((done, fail) => {
        const request = indexedDB.open("pellory-dev");
        request.onerror = () => fail(request.error);
        request.onsuccess = () => {
          const transaction = request.result.transaction("files", "readwrite");
          for (const [key, value] of entries) transaction.objectStore("files").put(value, key);
          transaction.oncomplete = () => {
            request.result.close();
            done();
          };
          transaction.onerror = () => fail(transaction.error);
        };
      }),
    Object.entries(files),
  );
}
