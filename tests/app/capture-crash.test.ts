// A capture window whose web process dies mid-capture (killed here, as the system's
// out-of-memory killer or a crash would end it): the card fails with that reason, the
// application and its main window stay up, and the next pasted link is captured.
import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerUsageQuestion, useRunningApp, waitFor } from "./harness";
import { newWebProcess, webProcesses } from "./webProcesses";

interface StoredCard {
  estimate: { kind: string; reason?: string };
  source: { url?: string };
}

describe("a capture window whose web process dies", () => {
  let server: http.Server;
  let base: string;
  beforeAll(async () => {
    server = http.createServer((req, res) => {
      res.writeHead(200, { "content-type": "text/html" });
      // A page of little text is sent by the capture only after 12 s: time enough to kill.
      if (req.url === "/thin") {
        return void res.end("<!doctype html><title>Thin</title><p>A few words.</p>");
      }
      res.end(
        `<!doctype html><html><head><title>Whole</title></head><body><article><h1>Whole</h1>` +
          `<p>${"word ".repeat(1500)}</p></article></body></html>`,
      );
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({ prepare: answerUsageQuestion });

  async function storedCard(url: string): Promise<StoredCard | undefined> {
    const folder = path.join(session.dataFolder, "canvases", "My canvas", ".pellory", "cards");
    for (const name of await readdir(folder).catch(() => [] as string[])) {
      const card = JSON.parse(await readFile(path.join(folder, name), "utf8")) as StoredCard;
      if (card.source.url === url) return card;
    }
    return undefined;
  }

  const paste = (url: string) =>
    session.app.evalIn(
      "main",
      `const data = new DataTransfer();
       data.setData("text/plain", ${JSON.stringify(url)});
       document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
       return true;`,
    );

  test("fails its card with the reason; the application stays up and captures the next link", async () => {
    const pid = session.app.child.pid!;
    const mainProcesses = new Set((await webProcesses(pid)).keys());
    const known = new Set(mainProcesses);
    await paste(`${base}/thin`);
    // The capture's window and then the window that reads the page fetched by a plain request
    // after it: each one's web process is killed once it is running.
    for (const window of ["the capture window", "the fetched page's window"]) {
      const victim = await newWebProcess(pid, known, window);
      known.add(victim);
      process.kill(victim, "SIGKILL");
    }
    const failed = await waitFor("the card to fail", async () => {
      const card = await storedCard(`${base}/thin`);
      return card && card.estimate.kind !== "pending" ? card : undefined;
    });
    expect(failed.estimate).toMatchObject({
      kind: "failed",
      reason: "The page's web process crashed",
    });
    expect(session.app.child.exitCode).toBeNull();
    expect(await session.app.windows()).toEqual(["main"]);
    // Neither window was loaded again: no web process runs but the main window's.
    expect([...(await webProcesses(pid)).keys()].filter((p) => !mainProcesses.has(p))).toEqual([]);

    await paste(`${base}/whole`);
    const captured = await waitFor("the next link to be captured", async () => {
      const card = await storedCard(`${base}/whole`);
      return card && card.estimate.kind !== "pending" ? card : undefined;
    });
    expect(captured.estimate.kind).toBe("derived");
    expect(session.app.child.exitCode).toBeNull();
  });
});
