// Article extraction in real Chromium on a small corpus of saved article pages: the front end's
// sources are served from the test build, the pages and their images by a server of this test.
import { readFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useChromium } from "./harness";

const fixtures = path.resolve("tests/browser/fixtures/articles");
// The smallest PNG: a signature and a few chunk bytes are all the extractor looks at.
const png = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");

const served = useChromium();
let page: Page;
let pages: http.Server;
let base: string;

function answer(url: string, res: http.ServerResponse): void {
  res.setHeader("access-control-allow-origin", "*");
  if (url.endsWith(".html")) {
    void readFile(path.join(fixtures, path.basename(url))).then(
      (body) => res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(body),
      () => res.writeHead(404).end(),
    );
    return;
  }
  if (url === "/img/page.png")
    return void res.writeHead(200, { "content-type": "text/html" }).end("<p>");
  if (url === "/img/huge.png") {
    return void res
      .writeHead(200, { "content-type": "image/png" })
      .end(Buffer.alloc(6 * 1024 * 1024));
  }
  if (url === "/img/untyped.webp") return void res.writeHead(200).end(png);
  if (url.startsWith("/img/"))
    return void res.writeHead(200, { "content-type": "image/png" }).end(png);
  res.writeHead(404).end();
}

beforeAll(async () => {
  pages = http.createServer((req, res) => answer(req.url ?? "/", res));
  await new Promise<void>((done) => pages.listen(0, "127.0.0.1", done));
  base = `http://127.0.0.1:${(pages.address() as AddressInfo).port}`;
  page = await served.browser.newPage();
  await page.goto(served.site.url + "/favicon.svg");
});

afterAll(async () => {
  await new Promise((done) => pages?.close(done));
});

interface Outcome {
  resolution?: {
    title?: string;
    author?: string;
    coverUrl?: string;
    basis: { measure: string; count: number };
    page: { markdown: string; images: { name: string; size: number }[] };
  };
  error?: { name: string; message: string; facts?: Record<string, string> };
}

/** Resolves a fixture page as an article in the page, outside the shell. */
function resolve(name: string): Promise<Outcome> {
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  return page.evaluate(`(async () => {
    const { resolveArticle } = await import("/src/capture/article.ts");
    const { webFetcher } = await import("/src/services/webFetcher.ts");
    try {
      const r = await resolveArticle(${JSON.stringify(`${base}/${name}`)}, await webFetcher());
      const images = r.page.images.map((i) => ({ name: i.name, size: i.bytes.length }));
      return { resolution: { ...r, page: { markdown: r.page.markdown, images } } };
    } catch (error) {
      return { error: { name: error.name, message: error.message, facts: error.facts } };
    }
  })()`) as Promise<Outcome>;
}

describe("article extraction", () => {
  it("measures an article in words and keeps it as Markdown with its images", async () => {
    const { resolution, error } = await resolve("essay.html");
    expect(error).toBeUndefined();
    const { title, author, coverUrl, basis, page: files } = resolution!;
    expect(title).toBe("Walking the Old Canal");
    expect(author).toBe("Jane Writer");
    expect(coverUrl).toBe(`${base}/cover.jpg`);
    // Ten paragraphs of 60 words and one of 40, with the list, code and heading around them.
    expect(basis.measure).toBe("words");
    expect(basis.count).toBeGreaterThanOrEqual(640);
    expect(basis.count).toBeLessThan(680);

    expect(files.images).toEqual([
      { name: "1.png", size: png.length },
      { name: "2.png", size: png.length },
      { name: "5.webp", size: png.length },
    ]);
    const md = files.markdown;
    expect(md).toContain("## What the towpath keeps");
    expect(md).toContain("![Lock gates](1.png)");
    expect(md).toContain("![Lock gates again](1.png)");
    expect(md).toContain("![Barge](2.png)"); // the largest srcset candidate
    expect(md).toContain(`![Served as a page](${base}/img/page.png)`);
    expect(md).toContain(`![Too large](${base}/img/huge.png)`);
    expect(md).toContain("![Untyped](5.webp)");
    expect(md).not.toContain("px.gif");
    expect(md).not.toContain("Nothing to fetch");
    expect(md).toMatch(/^- +Three locks before noon$/m);
    expect(md).toContain("```\ndistance = 12 km\n```");
    expect(md).not.toContain("Enable scripts");
    expect(md).not.toContain("Copyright");
  });

  it("downloads the first twenty distinct images and leaves the rest as web addresses", async () => {
    const { resolution } = await resolve("gallery.html");
    expect(resolution!.page.images.map((i) => i.name)).toEqual(
      Array.from({ length: 20 }, (_, i) => `${i + 1}.png`),
    );
    expect(resolution!.page.markdown).toContain("![Plate 19](20.png)");
    expect(resolution!.page.markdown).toContain(`![Plate 29](${base}/img/g29.png)`);
  });

  it("refuses a human check and keeps the title and cover of a page without text", async () => {
    expect((await resolve("login.html")).error).toEqual({
      name: "Error",
      message: "The site asked for a login or a human check instead of the page",
    });
    expect((await resolve("empty.html")).error).toEqual({
      name: "PageWithoutTextError",
      message: "No readable text on the page",
      facts: { title: "The Shared Title", coverUrl: "https://cdn.example/cover.png" },
    });
    expect((await resolve("missing.html")).error?.message).toBe("The page answered HTTP 404");
  });
});
