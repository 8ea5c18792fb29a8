// The browser store in Chromium: the file-store contract on IndexedDB, and what survives
// reopening the database.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build, type Rollup } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fileStoreContract, type ContractResult } from "../../ui/src/storage/fileStoreContract";
import { launchChromium } from "./harness";

/** A made-up origin the test answers itself, so IndexedDB has a real origin to live in. */
const origin = "http://pellory.test";
const storageFolder = resolve("ui/src/storage");

let browser: Browser;
let page: Page;
let contractResults: ContractResult[] = [];

/** Bundles the store and its contract into one script that sets `window.storageUnderTest`. */
async function bundleStorage(): Promise<string> {
  const folder = await mkdtemp(join(tmpdir(), "pellory-storage-entry-"));
  try {
    const entry = join(folder, "entry.ts");
    await writeFile(
      entry,
      `export { BrowserFileStore, devDatabaseName } from ${JSON.stringify(storageFolder + "/browserFileStore.ts")};
export { runFileStoreContract } from ${JSON.stringify(storageFolder + "/fileStoreContract.ts")};`,
    );
    const output = await build({
      configFile: false,
      logLevel: "silent",
      root: folder,
      build: {
        write: false,
        minify: false,
        lib: { entry, formats: ["iife"], name: "storageUnderTest" },
      },
    });
    const result = (Array.isArray(output) ? output[0] : output) as Rollup.RollupOutput;
    return result.output.find((item) => item.type === "chunk")!.code;
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

beforeAll(async () => {
  const script = await bundleStorage();
  browser = await launchChromium();
  page = await browser.newPage();
  await page.route(`${origin}/**`, (route) =>
    route.fulfill({
      contentType: "text/html",
      body: `<!doctype html><meta charset="utf-8"><script>${script}</script>`,
    }),
  );
  await page.goto(origin + "/");
  contractResults = await page.evaluate(async () => {
    const { BrowserFileStore, runFileStoreContract } = (window as any).storageUnderTest;
    let n = 0;
    return runFileStoreContract(() => new BrowserFileStore(`contract-${n++}`).open());
  });
});

afterAll(async () => {
  await browser?.close();
});

describe("browser store in Chromium", () => {
  it.each(fileStoreContract.map((entry) => entry.name))("contract: %s", (name) => {
    expect(contractResults.find((result) => result.name === name)).toEqual({ name });
  });

  it("sees everything written before when reopened, text as text and bytes as bytes", async () => {
    const reopened = await page.evaluate(async () => {
      const { BrowserFileStore } = (window as any).storageUnderTest;
      const first = await new BrowserFileStore("reopen").open();
      await first.writeText("canvases/A/.pellory/cards/k.json", '{"id":"k"}\n');
      await first.writeBytes("canvases/A/Files/a.pdf", new Uint8Array([0, 1, 255]));
      await first.appendText("canvases/A/.pellory/log/2026-01.jsonl", "1\n");
      await first.appendText("canvases/A/.pellory/log/2026-01.jsonl", "2\n");
      await first.writeText("canvases/A/.pellory/trash/k/deleted.json", "{}");
      await first.writeText("canvases/A/.pellory/trash/k/Notes/x.md", "x");
      await first.remove("canvases/A/.pellory/trash");
      await Promise.all(["a", "b", "c"].map((t) => first.writeText("race.txt", t)));
      first.db.close();
      const second = await new BrowserFileStore("reopen").open();
      const bytes = await second.readBytes("canvases/A/Files/a.pdf");
      return {
        paths: second.paths(),
        card: await second.readText("canvases/A/.pellory/cards/k.json"),
        cardAsBytes: await second.readBytes("canvases/A/.pellory/cards/k.json"),
        bytes: bytes instanceof Uint8Array ? Array.from(bytes) : String(bytes),
        pdfAsText: await second.readText("canvases/A/Files/a.pdf"),
        log: await second.readText("canvases/A/.pellory/log/2026-01.jsonl"),
        race: await second.readText("race.txt"),
      };
    });
    expect(reopened).toEqual({
      paths: [
        "canvases/A/.pellory/cards/k.json",
        "canvases/A/.pellory/log/2026-01.jsonl",
        "canvases/A/Files/a.pdf",
        "race.txt",
      ],
      card: '{"id":"k"}\n',
      cardAsBytes: undefined,
      bytes: [0, 1, 255],
      pdfAsText: undefined,
      log: "1\n2\n",
      race: "c",
    });
  });

  it("writes the files saved in one turn in one transaction, and keeps removals made after", async () => {
    const state = await page.evaluate(async () => {
      const { BrowserFileStore } = (window as any).storageUnderTest;
      const first = await new BrowserFileStore("batched").open();
      const opened = first.db.transaction.bind(first.db);
      let transactions = 0;
      first.db.transaction = (...args: unknown[]) => {
        transactions += 1;
        return opened(...args);
      };
      const names = Array.from({ length: 500 }, (_, i) => `cards/${i}.json`);
      const writes = names.map((name) => first.writeText(name, name));
      const gone = first.writeText("gone.txt", "x");
      await first.remove("gone.txt");
      await Promise.all([...writes, gone]);
      const writeTransactions = transactions;
      first.db.close();
      const second = await new BrowserFileStore("batched").open();
      return {
        writeTransactions,
        count: second.paths().length,
        last: await second.readText("cards/499.json"),
        gone: await second.readText("gone.txt"),
      };
    });
    // The removal's own transaction, then the one batch.
    expect(state).toEqual({ writeTransactions: 2, count: 500, last: "cards/499.json" });
  });

  it("works as an empty memory store before it is opened, persisting nothing", async () => {
    const state = await page.evaluate(async () => {
      const { BrowserFileStore, devDatabaseName } = (window as any).storageUnderTest;
      const early = new BrowserFileStore("early");
      await early.writeText("a.txt", "only in memory");
      const seen = await early.readText("a.txt");
      const none = await early.transaction("readonly", () => undefined);
      const later = await new BrowserFileStore("early").open();
      return { seen, none, later: later.paths(), name: devDatabaseName };
    });
    expect(state).toEqual({ seen: "only in memory", none: [], later: [], name: "pellory-dev" });
  });
});
