import { mkdir, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { defaultDataFolder, useRunningApp } from "./harness";

// Page capture in the running application against pages this test serves on 127.0.0.1. The
// capture deadline is shortened so that the page that never finishes loading ends sooner; it
// still leaves room for a web process to start on a busy machine.
const deadlineMs = 25_000;

const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");
const page = (body: string, head = "") =>
  `<!doctype html><html><head><title>t</title>${head}</head><body>${body}</body></html>`;

describe("capture_page in the running application", () => {
  let server: http.Server;
  let base: string;
  const stalled: http.ServerResponse[] = [];

  // Each path is one kind of page the capture must cope with.
  const routes: Record<string, (res: http.ServerResponse) => void> = {
    "/article": (res) => res.end(page(`<article><h1>Plain</h1><p>${words(800)}</p></article>`)),
    "/late": (res) =>
      res.end(
        page(
          `<p id="grow">${words(300)}</p>
          <script>
            let n = 0;
            const timer = setInterval(() => {
              document.getElementById("grow").append(" more" + n++);
              if (n === 4) { clearInterval(timer); document.body.append("SETTLED-AT-LAST"); }
            }, 250);
          </script>`,
        ),
      ),
    // The document never finishes: a first part arrives, then nothing more.
    "/never": (res) => {
      res.writeHead(200, { "content-type": "text/html" });
      res.write(`<!doctype html><html><body><p>${words(500)}</p>`);
      stalled.push(res);
    },
    "/large": (res) => res.end(page(`<p>${"é".repeat(600_000)} ${words(100_000)}</p>`)),
    "/absurd": (res) =>
      res.end(
        page(
          `<p>${words(500)}</p>
          <script>
            location.href = "pellory-capture://chunk/0/4294967296/x";
            setTimeout(() => (location.href = "pellory-capture://chunk/0/99999999999999999999/y"), 50);
            setTimeout(() => (location.href = "pellory-capture://chunk/7/3/z"), 100);
          </script>`,
        ),
      ),
    "/paper.pdf": (res) => {
      res.setHeader("content-type", "application/pdf");
      res.end("%PDF-1.4\n" + "x".repeat(50_000));
    },
    "/probe": (res) =>
      res.end(
        page(
          `<p>${words(500)}</p><pre id="probe"></pre>
          <script>
            const note = (line) => (document.getElementById("probe").textContent += line + "\\n");
            note("bridge:" + typeof (window.webkit && window.webkit.messageHandlers &&
              window.webkit.messageHandlers.pellory));
            note("internals:" + typeof window.__PELLORY_INTERNALS__);
            const reach = (name, url) => fetch(url).then(
              async (answer) => note(name + ":read " + (await answer.text()).slice(0, 20)),
              () => note(name + ":failed"));
            reach("app", "pellory://localhost/index.html");
            reach("asset", ${JSON.stringify("asset://localhost")} + location.hash.slice(1));
          </script>`,
        ),
      ),
  };

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      const route = routes[new URL(req.url ?? "/", "http://x").pathname];
      if (!route) return void res.writeHead(404).end();
      res.setHeader("content-type", "text/html; charset=utf-8");
      route(res);
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  // After hooks run last first: the server closes after the application has stopped.
  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({
    async prepare(profile) {
      profile.env.PELLORY_CAPTURE_DEADLINE_MS = String(deadlineMs);
      const dataFolder = defaultDataFolder(profile);
      await mkdir(dataFolder, { recursive: true });
      await writeFile(path.join(dataFolder, "note.txt"), "inside the data folder");
    },
  });

  afterAll(() => {
    for (const res of stalled) res.destroy();
  });

  type Outcome = { url: string; html: string } | { error: string };
  /** Captures wait their turn (two at a time), so their answers may take several deadlines. */
  const captureAnswerMs = 6 * deadlineMs;
  const capture = (url: string) =>
    session.app.control.request(
      {
        op: "eval",
        window: "main",
        js: `try {
          return await window.__PELLORY_INTERNALS__.invoke("capture_page", { url: ${JSON.stringify(url)} });
        } catch (error) {
          return { error: error.message };
        }`,
      },
      captureAnswerMs,
    ) as Promise<Outcome>;
  const html = (outcome: Outcome) => {
    if ("error" in outcome) throw new Error(`the capture failed: ${outcome.error}`);
    return outcome.html;
  };

  test("articles, late text, large pages and hostile pages are captured; a stuck page times out", async () => {
    const note = path.join(session.dataFolder, "note.txt");
    const started = Date.now();
    const [article, late, never, large, absurd, probe] = await Promise.all([
      capture(`${base}/article`),
      capture(`${base}/late`),
      capture(`${base}/never`),
      capture(`${base}/large`),
      capture(`${base}/absurd`),
      capture(`${base}/probe#${note}`),
    ]);

    expect(article).toMatchObject({ url: `${base}/article` });
    expect(html(article)).toContain("<h1>Plain</h1>");
    expect(html(article)).toContain("word799");

    expect(html(late)).toContain("SETTLED-AT-LAST");

    // Its site stopped sending: the page never arrived whole.
    expect(never).toEqual({ error: "The site did not answer in time" });
    expect(Date.now() - started).toBeGreaterThanOrEqual(deadlineMs);

    expect(html(large).length).toBeGreaterThan(1_400_000); // about 2 MB of UTF-8, four pieces
    expect(html(large)).toContain("é".repeat(1000));
    expect(html(large)).toContain("word99999");

    expect(html(absurd)).toContain("word499");

    const lines = /<pre id="probe">([^<]*)<\/pre>/.exec(html(probe))?.[1].split("\n");
    expect(lines).toEqual(
      expect.arrayContaining([
        "bridge:undefined",
        "internals:undefined",
        "app:failed",
        "asset:failed",
      ]),
    );
    // The same file is readable from the application's own page: the refusal is the capture's.
    const fromMain = await session.app.evalIn<string>(
      "main",
      `const answer = await fetch("asset://localhost" + ${JSON.stringify(note)});
      return await answer.text();`,
    );
    expect(fromMain).toBe("inside the data folder");
  });

  test("addresses that are not web addresses open no window", async () => {
    for (const url of [
      "file:///etc/passwd",
      "ftp://127.0.0.1/",
      "javascript:alert(1)",
      "data:text/html,<p>x</p>",
      "mailto:someone@example.org",
      "about:blank",
    ]) {
      expect(await capture(url), url).toEqual({ error: "Only web addresses can be captured" });
    }
    expect(await session.app.windows()).toEqual(["main"]);
  });

  test("an error page, a file or a refused connection ends its capture with its own reason", async () => {
    const refused = http.createServer();
    await new Promise<void>((done) => refused.listen(0, "127.0.0.1", done));
    const port = (refused.address() as AddressInfo).port;
    await new Promise((done) => refused.close(done));
    const [missing, pdf, nobody] = await Promise.all([
      capture(`${base}/missing`),
      capture(`${base}/paper.pdf`),
      capture(`http://127.0.0.1:${port}/`),
    ]);
    expect(missing).toEqual({ error: "The page answered HTTP 404" });
    expect(pdf).toEqual({
      error: "The address answered with a file, not a page: application/pdf",
    });
    expect(nobody).toHaveProperty("error");
    expect(nobody).not.toEqual({ error: "The site did not answer in time" });
  });
});
