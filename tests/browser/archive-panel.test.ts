// The Archive sheet on the browser store, over an archive an earlier run left: its count in
// the canvas switcher, the table and its sorting, restoring a card onto the canvas and
// deleting one for good. Run `npm run build` first: the page is served from dist/.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useBuiltPage } from "./harness";

const session = useBuiltPage();

const canvas = "canvases/My canvas";

/** Runs one transaction on the browser store's database, as an earlier run would have. */
function withFiles<T>(page: Page, work: "put" | "keys", files: [string, string][] = []) {
  return page.evaluate(
    ([mode, entries]) =>
      new Promise<T>((done, fail) => {
        const request = indexedDB.open("pellory-dev");
        request.onerror = () => fail(request.error);
        request.onsuccess = () => {
          const transaction = request.result.transaction("files", "readwrite");
          const store = transaction.objectStore("files");
          let result: unknown;
          if (mode === "put") for (const [path, text] of entries) store.put(text, path);
          else store.getAllKeys().onsuccess = (event) => (result = (event.target as any).result);
          transaction.oncomplete = () => {
            request.result.close();
            done(result as T);
          };
          transaction.onerror = () => fail(transaction.error);
        };
      }),
    [work, files] as const,
  );
}

function archived(
  id: string,
  title: string,
  hours: number,
  archivedAt: string,
): [string, string][] {
  const stash = `${canvas}/.pellory/archive/${id}`;
  const card = {
    id,
    title,
    type: "task",
    rect: { x: 0, y: 0, w: 2, h: hours / 2 },
    hours,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: "2026-09-01T10:00:00.000Z",
    updatedAt: "2026-09-01T10:00:00.000Z",
  };
  return [
    [`${stash}/.pellory/cards/${id}.json`, JSON.stringify(card)],
    [`${stash}/archived.json`, JSON.stringify({ archivedAt, group: "Reading" })],
  ];
}

async function seededPage(): Promise<Page> {
  const page = await session.freshPage();
  await session.openMain(page);
  await withFiles(page, "put", [
    ...archived("k1", "Read the paper", 2, "2026-10-03T09:00:00.000Z"),
    ...archived("k2", "Watch the lecture", 6, "2026-10-01T09:00:00.000Z"),
    ...archived("k3", "Write the summary", 1, "2026-10-02T09:00:00.000Z"),
  ]);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
  return page;
}

const titles = (page: Page) => page.locator(".archive-cell-title span").allTextContents();
const storedKeys = (page: Page) => withFiles<string[]>(page, "keys");

describe("the Archive", () => {
  it("opens from the switcher with its count, sorts, and closes with Escape", async () => {
    const page = await seededPage();
    await page.click(".switcher-button");
    await expect.poll(() => page.locator(".switcher-count").textContent()).toBe("3");
    await page.locator(".switcher-row", { hasText: "Archive" }).click();
    await expect
      .poll(() => titles(page))
      .toEqual(["Read the paper", "Write the summary", "Watch the lecture"]);
    await expect(page.locator(".archive-count").textContent()).resolves.toBe("3 cards");
    await expect(page.locator(".archive-row").first().textContent()).resolves.toContain(
      "Oct 3, 2026",
    );
    await page.locator(".archive-sort", { hasText: "Hours" }).click();
    await page.locator(".archive-sort", { hasText: "Hours" }).click();
    expect(await titles(page)).toEqual([
      "Write the summary",
      "Read the paper",
      "Watch the lecture",
    ]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".archive").isHidden()).toBe(true);
  });

  it("restores a card onto the canvas and deletes another for good", async () => {
    const page = await seededPage();
    await page.click(".switcher-button");
    await page.locator(".switcher-row", { hasText: "Archive" }).click();
    const row = (title: string) => page.locator(".archive-row", { hasText: title });
    await row("Read the paper").getByRole("button", { name: "Restore" }).click();
    await row("Watch the lecture").getByRole("button", { name: "Delete" }).click();
    await expect(row("Watch the lecture").locator(".confirm-text").textContent()).resolves.toBe(
      "Permanently delete “Watch the lecture”?",
    );
    // The question's Delete button takes the keyboard focus.
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.className))
      .toBe("confirm-button is-danger");
    await page.keyboard.press("Enter");
    await expect.poll(() => titles(page)).toEqual(["Write the summary"]);
    await page.locator(".archive-head").getByRole("button", { name: "Back to the canvas" }).click();
    await expect.poll(() => page.locator(".near-layer").textContent()).toContain("Read the paper");
    await expect
      .poll(async () => (await storedKeys(page)).filter((key) => /\/k[12]/.test(key)).sort())
      .toEqual([`${canvas}/.pellory/cards/k1.json`]);
    await page.click(".switcher-button");
    await expect.poll(() => page.locator(".switcher-count").textContent()).toBe("1");
  });
});
