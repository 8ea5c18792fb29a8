import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerUsageQuestion, useRunningApp, waitFor } from "./harness";

// Links pasted into the running application become measured cards: an article served on
// 127.0.0.1 is captured, measured and kept under "Pages"; a video is sized by the playing time
// the fake lookup service answers, which the test run names in place of the build's service.
const png = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61",
  "hex",
);
const articleWords = 2380;
const article = `<!doctype html><html><head><title>Field Notes</title></head><body>
<article><h1>Field Notes</h1><p>${"word ".repeat(articleWords)}</p>
<img src="/figure.png" width="400" height="300"></article></body></html>`;

// A page whose capture is refused: the plain request that follows gets it. Its own script
// would replace its words if it ran where the page is read; its last word is not ASCII (sent
// with no character set: the host reads it as UTF-8) and its image's address is relative to
// the page's own.
const fetchedArticle = `<!doctype html><html><head><title>Plain Fetch</title></head><body>
<article><h1>Plain Fetch</h1><p id="words">${"word ".repeat(articleWords - 1)}naïve</p>
<script>document.getElementById("words").textContent = "scripted";</script>
<img src="figure.png" width="400" height="300"></article></body></html>`;

// A page of several megabytes: its article is read in the capture window's own process.
const largeParagraphs = 4000;
const largeParagraphWords = 120;
const largeWords = largeParagraphs * largeParagraphWords;
const largeArticle = `<!doctype html><html><head><title>Long Survey</title></head><body>
<article><h1>Long Survey</h1>${`<p>${"field ".repeat(largeParagraphWords)}</p>\n`.repeat(largeParagraphs)}
</article></body></html>`;
// Reading it takes tens of seconds on a busy machine.
const largeCaptureWaitMs = 240_000;

interface StoredCard {
  title: string;
  type: string;
  hours: number;
  rect: { w: number; h: number };
  estimate: { kind: string };
  source: { kind: string; pagePath?: string };
}

describe("pasted links in the running application", () => {
  let server: http.Server;
  let base: string;
  const asked: string[] = [];
  // The agents of the plain requests: the page's own request headers.
  const fetchedBy: string[] = [];

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      const url = req.url ?? "/";
      asked.push(url);
      if (url === "/fetched") {
        const first = asked.filter((asked) => asked === url).length === 1;
        if (first) return void res.writeHead(403).end();
        fetchedBy.push(req.headers["user-agent"] ?? "");
        return void res.writeHead(200, { "content-type": "text/html" }).end(fetchedArticle);
      }
      if (url === "/large")
        return void res.writeHead(200, { "content-type": "text/html" }).end(largeArticle);
      if (url === "/article")
        return void res.writeHead(200, { "content-type": "text/html" }).end(article);
      if (url === "/figure.png" || url === "/cover.png") {
        return void res.writeHead(200, { "content-type": "image/png" }).end(png);
      }
      if (url === "/v1/video?id=vid00000042") {
        const body = {
          id: "vid00000042",
          title: "A long talk",
          creator: "Chan",
          coverUrl: `${base}/cover.png`,
          durationSeconds: 5400,
        };
        return void res
          .writeHead(200, { "content-type": "application/json" })
          .end(JSON.stringify(body));
      }
      res.writeHead(404).end();
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({
    async prepare(profile) {
      profile.env.PELLORY_TEST_SERVICE_URL = base;
      await answerUsageQuestion(profile);
    },
  });
  const canvasFolder = () => path.join(session.dataFolder, "canvases", "My canvas");

  const paste = (text: string) =>
    session.app.evalIn(
      "main",
      `const data = new DataTransfer();
      data.setData("text/plain", ${JSON.stringify(text)});
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
      return true;`,
    );

  async function cardTitled(title: string, timeoutMs?: number): Promise<StoredCard> {
    return waitFor(
      `the measured card "${title}"`,
      async () => {
        const folder = path.join(canvasFolder(), ".pellory", "cards");
        const names = await readdir(folder).catch(() => [] as string[]);
        for (const name of names) {
          const card = JSON.parse(await readFile(path.join(folder, name), "utf8")) as StoredCard;
          // Measured, and settled at its new size (the card slides there before it is written).
          const settled = Math.abs(card.rect.w * card.rect.h - card.hours) < 1e-6;
          if (card.title === title && card.estimate.kind === "derived" && settled) return card;
        }
        return undefined;
      },
      timeoutMs,
    );
  }

  test("an article becomes a card measured by its words, its page kept as Markdown with images", async () => {
    await paste(`${base}/article`);
    const card = await cardTitled("Field Notes");
    expect(card.hours).toBeCloseTo(articleWords / 238 / 60, 6);
    expect(card.source.pagePath).toBe("Pages/Field Notes/page.md");
    const page = path.join(canvasFolder(), "Pages", "Field Notes");
    const markdown = await readFile(path.join(page, "page.md"), "utf8");
    expect(markdown.match(/word/g)).toHaveLength(articleWords);
    expect(markdown).toContain("](1.png)");
    expect(markdown).not.toContain("pellory-image-");
    expect(await readdir(page)).toContain("1.png");
  });

  test("a captured article's text stays with the host, written once with its own images' names", async () => {
    const written = path.join(session.dataFolder, "Held", "page.md");
    const outcome = await session.app.evalIn<string[]>(
      "main",
      `const invoke = window.__PELLORY_INTERNALS__.invoke;
      const capture = async () => (await invoke("capture_article", { url: ${JSON.stringify(`${base}/article`)} })).article;
      const write = async (capture, names) => {
        try {
          await invoke("write_captured_article", { capture, path: ${JSON.stringify(written)}, names });
          return "written";
        } catch (error) {
          return String(error?.message ?? error);
        }
      };
      const first = await capture();
      const refused = await write(first.capture, ["../1.png"]);
      const again = await write(first.capture, ["1.png"]);
      const second = await capture();
      return [typeof first.markdown, refused, again, await write(second.capture, ["1.png"])];`,
    );
    expect(outcome).toEqual([
      "undefined",
      "Not a name of this article's image: ../1.png",
      "The captured article is no longer held",
      "written",
    ]);
    const markdown = await readFile(written, "utf8");
    expect(markdown.match(/word/g)).toHaveLength(articleWords);
    expect(markdown).toContain("](1.png)");
  });

  test("a page fetched by the host after a refused capture is read there, none of its scripts run", async () => {
    await paste(`${base}/fetched`);
    const card = await cardTitled("Plain Fetch");
    expect(card.hours).toBeCloseTo(articleWords / 238 / 60, 6);
    // The capture window's request and the plain one: the page handed over is not asked again.
    expect(asked.filter((url) => url === "/fetched")).toHaveLength(2);
    expect(fetchedBy).toHaveLength(1);
    expect(fetchedBy[0]).toMatch(/ Pellory\/0\.1 \(/);
    const markdown = await readFile(
      path.join(canvasFolder(), "Pages", "Plain Fetch", "page.md"),
      "utf8",
    );
    expect(markdown.match(/word/g)).toHaveLength(articleWords - 1);
    expect(markdown).toContain("naïve");
    expect(markdown).toContain("](1.png)");
    expect(markdown).not.toContain("scripted");
    const refused = await session.app.evalIn<string>(
      "main",
      `return await window.__PELLORY_INTERNALS__.invoke("fetch_article", {
        url: "file:///etc/hostname", headers: {},
      }).then(() => "read", (error) => String(error?.message ?? error));`,
    );
    expect(refused).toBe("the address is not allowed: file:///etc/hostname");
  });

  test(
    "a page of megabytes is read in the capture window and measured by all its words",
    async () => {
      await paste(`${base}/large`);
      const card = await cardTitled("Long Survey", largeCaptureWaitMs);
      expect(card.hours).toBeCloseTo(largeWords / 238 / 60, 6);
      // Asked once, by the capture window: no plain request followed a failed capture.
      expect(asked.filter((url) => url === "/large")).toHaveLength(1);
      const markdown = await readFile(
        path.join(canvasFolder(), "Pages", "Long Survey", "page.md"),
        "utf8",
      );
      expect(markdown.match(/field/g)).toHaveLength(largeWords);
    },
    largeCaptureWaitMs + 60_000,
  );

  test("a video is sized by its playing time", async () => {
    await paste("https://www.youtube.com/watch?v=vid00000042");
    const card = await cardTitled("A long talk");
    expect(card).toMatchObject({ type: "video", hours: 1.5 });
    expect(card.rect.w * card.rect.h).toBeCloseTo(1.5, 6);
  });
});
