// A link pasted with Ctrl+V is on disk before its capture starts: the application ended at
// once (SIGKILL) as the capture's first process appears, as WebKit's launcher may end it when
// that process dies young, and the card is there at the next start, and is captured then.
import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { answerUsageQuestion, sleep, useRunningApp, waitFor, xdotool } from "./harness";
import { descendants } from "./webProcesses";
import { offerOnClipboard, releaseClipboard } from "./xClipboard";

/** How often the process tree is looked at: the kill must come within moments of the start. */
const watchEveryMs = 5;
const watchLimitMs = 30_000;

interface StoredCard {
  title: string;
  estimate: { kind: string };
  source: { url?: string };
}

afterEach(releaseClipboard);

describe("a pasted link whose capture takes the application down", () => {
  let server: http.Server;
  let base = "";
  beforeAll(async () => {
    server = http.createServer((_, res) => {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(
        `<!doctype html><html><head><title>Kept through a crash</title></head><body><article>` +
          `<h1>Kept through a crash</h1><p>${"word ".repeat(1200)}</p></article></body></html>`,
      );
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({ xWindow: true, prepare: answerUsageQuestion });

  async function storedCard(url: string): Promise<StoredCard | undefined> {
    const folder = path.join(session.dataFolder, "canvases", "My canvas", ".pellory", "cards");
    for (const name of await readdir(folder).catch(() => [] as string[])) {
      const card = JSON.parse(await readFile(path.join(folder, name), "utf8")) as StoredCard;
      if (card.source.url === url) return card;
    }
    return undefined;
  }

  test("is on disk when the capture starts, and is captured at the next start", async () => {
    const url = `${base}/kept`;
    const app = session.app;
    const pid = app.child.pid!;
    // A first link, captured whole: the capture's code is loaded and its fetcher made, so that
    // the next capture starts as soon as a user's would in a session under way.
    await offerOnClipboard(`${base}/first`);
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await xdotool("key", "--window", session.window, "ctrl+v");
    await waitFor("the first link to be captured", async () => {
      const card = await storedCard(`${base}/first`);
      return card && card.estimate.kind !== "pending" ? card : undefined;
    });
    releaseClipboard();
    const before = new Set((await descendants(pid)).keys());
    await offerOnClipboard(url);
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await xdotool("key", "--window", session.window, "ctrl+v");
    const giveUpAt = Date.now() + watchLimitMs;
    // The capture's first process (its web process, or the network process of its own web
    // context) is the sign that the capture has started.
    for (;;) {
      const now = await descendants(pid);
      if ([...now.keys()].some((process) => !before.has(process))) break;
      if (Date.now() > giveUpAt) throw new Error("no process of the capture appeared");
      await sleep(watchEveryMs);
    }
    app.child.kill("SIGKILL");
    await app.exited;
    const kept = await storedCard(url);
    expect(kept, "the card is on disk").toBeDefined();

    await session.start();
    const captured = await waitFor("the card to be captured", async () => {
      const card = await storedCard(url);
      return card && card.estimate.kind !== "pending" ? card : undefined;
    });
    expect(captured).toMatchObject({
      title: "Kept through a crash",
      estimate: { kind: "derived" },
    });
  });
});
