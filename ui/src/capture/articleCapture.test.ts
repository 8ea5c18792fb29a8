// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { PageWithoutTextError } from "../model/resolution";
import { FakeShell } from "../shell/fake";
import { mergedHeaders, type Fetcher } from "../services/webFetcher";
import {
  articleOf,
  fetchPageHtml,
  loginWallText,
  maxCapturesInFlight,
  pageTooLargeText,
  resolveArticle,
  type PageFiles,
} from "./article";
import { extractArticle, imageMark, maxPageImages, type Extraction } from "./articleExtraction";
import { badCaptureText, maxFactChars, maxMarkdownChars } from "./capturedArticle";
import { siteTimeoutText } from "./resolutions";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** Serves `pages` as HTML and any address under /img/ as a PNG, except /img/gone.png; records what was asked. */
const site = (pages: Record<string, string> = {}) => {
  const asked: string[] = [];
  const fetcher: Fetcher = async (url) => {
    asked.push(url);
    const path = new URL(url).pathname;
    if (path in pages)
      return new Response(pages[path], { headers: { "content-type": "text/html" } });
    if (path.startsWith("/img/") && path !== "/img/gone.png")
      return new Response(png, { headers: { "content-type": "image/png" } });
    return new Response("", { status: path === "/down" ? 503 : 404 });
  };
  return { asked, fetcher };
};

const mark = `pellory-image-${"0a".repeat(16)}`;
const article = (fields: Partial<Extraction & { kind: "article" }> = {}): Extraction => ({
  kind: "article",
  title: "A story",
  words: 3,
  markdown: "one two three",
  mark,
  images: [],
  ...fields,
});

/** An article whose Markdown the host keeps. */
const held = (fields: Record<string, unknown> = {}) => {
  const { markdown: _markdown, ...rest } = article() as Extraction & { kind: "article" };
  return { ...rest, capture: "5f".repeat(16), markdownChars: 13, ...fields };
};

/** The pages the host fetched and handed to its capture window, as it got them. */
let handed: { url: string; html: string }[] = [];

/**
 * A host whose capture answers `answer`, whose plain request asks `host` and checks the answer
 * as the page would, and whose capture window reads the fetched page as ours does.
 */
const answering = (answer: (url: string) => unknown, host: Fetcher = site().fetcher) => {
  handed = [];
  return new FakeShell()
    .install()
    .answer("capture_article", ({ args }: { args: Record<string, unknown> }) =>
      answer(String(args.url)),
    )
    .answer("fetch_article", async ({ args }: { args: Record<string, unknown> }) => {
      const page = await fetchPageHtml(String(args.url), host);
      handed.push(page);
      if (page.html.includes("unreadable"))
        throw new Error("The page did not finish loading in time");
      return { url: page.url, article: await extractArticle(page.html, page.url) };
    });
};

describe("articles from the host's capture", () => {
  it("uses the capture's article, and after a failed capture has the host fetch and read the page", async () => {
    const plainHtml = `<p>${"plain words here ".repeat(40)}</p>`;
    // The page's own fetcher is never asked: the host makes the plain request.
    const ours = site({ "/plain": plainHtml });
    const host = site({ "/plain": plainHtml, "/odd": "<p>unreadable</p>" });
    shell = answering((url) => {
      if (!url.includes("story")) throw new Error("The page did not finish loading in time");
      return { url, article: article() };
    }, host.fetcher);
    expect(await articleOf("https://a.example/story", ours.fetcher)).toEqual(article());
    expect(host.asked).toEqual([]);

    const plain = await articleOf("https://a.example/plain", ours.fetcher);
    // Each reading draws its own image mark; the rest is the same.
    const direct = await extractArticle(plainHtml, "https://a.example/plain");
    expect({ ...plain, mark: "" }).toEqual({ ...direct, mark: "" });
    expect(plain).toMatchObject({ kind: "article", words: 120 });
    expect(host.asked).toEqual(["https://a.example/plain"]);
    expect(handed).toEqual([{ url: "https://a.example/plain", html: plainHtml }]);
    // With the application's request headers, as the page's own request had them.
    expect(shell.callsOf("fetch_article").map((call) => call.args)).toEqual([
      { url: "https://a.example/plain", headers: mergedHeaders() },
    ]);

    // The host's failures are the card's, word for word.
    await expect(articleOf("https://a.example/odd", ours.fetcher)).rejects.toThrow(
      "The page did not finish loading in time",
    );
    await expect(articleOf("https://a.example/down", ours.fetcher)).rejects.toThrow(
      "The page answered HTTP 503",
    );
    expect(handed).toHaveLength(2);
    expect(ours.asked).toEqual([]);
  });

  it("makes no plain request after a capture whose site did not answer in time", async () => {
    const host = site({ "/silent": `<p>${"words ".repeat(400)}</p>` });
    shell = answering(() => {
      throw new Error(siteTimeoutText);
    }, host.fetcher);
    await expect(articleOf("https://a.example/silent", site().fetcher)).rejects.toThrow(
      siteTimeoutText,
    );
    expect(shell.callsOf("fetch_article")).toEqual([]);
  });

  it("fetches and reads the page here where the shell has no plain request of its own", async () => {
    const plainHtml = `<p>${"plain words here ".repeat(40)}</p>`;
    const { asked, fetcher } = site({ "/plain": plainHtml });
    shell = new FakeShell("main", ["capture_article"])
      .install()
      .refuse("capture_article", "The page did not finish loading in time");
    const plain = await articleOf("https://a.example/plain", fetcher);
    expect(plain).toMatchObject({ kind: "article", words: 120 });
    expect(asked).toEqual(["https://a.example/plain"]);
    expect(shell.callsOf("fetch_article")).toEqual([]);
    await expect(articleOf("https://a.example/down", fetcher)).rejects.toThrow(
      "The page answered HTTP 503",
    );
  });

  const long = "x".repeat(maxFactChars + 1);
  it.each([
    ["an HTML page instead of an article", { url: "u", html: "<p>x</p>" }],
    ["no answer at all", null],
    ["an article that is not an object", { url: "u", article: [article()] }],
    ["a kind of no meaning", { url: "u", article: { kind: "failed" } }],
    ["no words", { url: "u", article: article({ words: 0 }) }],
    ["a fraction of a word", { url: "u", article: article({ words: 1.5 }) }],
    ["words that are not a number", { url: "u", article: { ...article(), words: "3" } }],
    ["no Markdown", { url: "u", article: { ...article(), markdown: undefined } }],
    [
      "Markdown beyond its bound",
      { url: "u", article: article({ markdown: "x".repeat(maxMarkdownChars + 1) }) },
    ],
    [
      "a held article whose id a page could guess",
      { url: "u", article: { ...held(), capture: "1" } },
    ],
    [
      "a held article beyond the Markdown's bound",
      { url: "u", article: { ...held(), markdownChars: maxMarkdownChars + 1 } },
    ],
    [
      "a held article without its size",
      { url: "u", article: { ...held(), markdownChars: undefined } },
    ],
    ["both the Markdown and a held id", { url: "u", article: { ...held(), markdown: "x" } }],
    ["a mark a page could guess", { url: "u", article: article({ mark: "pellory-image-1" }) }],
    [
      "too many images",
      {
        url: "u",
        article: article({ images: Array(maxPageImages + 1).fill("https://a.example/i.png") }),
      },
    ],
    [
      "an image that is not on the web",
      { url: "u", article: article({ images: ["file:///etc/passwd"] }) },
    ],
    ["an image that is not text", { url: "u", article: { ...article(), images: [7] } }],
    ["a title beyond its bound", { url: "u", article: article({ title: long }) }],
    ["an author that is not text", { url: "u", article: { ...article(), author: 5 } }],
    [
      "a page without text with a bad cover",
      { url: "u", article: { kind: "no-text", coverUrl: 9 } },
    ],
  ])("fails the card for %s, without a plain request", async (_name, answer) => {
    const { asked, fetcher } = site();
    shell = answering(() => answer);
    await expect(resolveArticle("https://a.example/odd", fetcher)).rejects.toThrow(badCaptureText);
    expect(asked).toEqual([]);
  });

  it("keeps at most two captures in flight and starts waiting ones in call order", async () => {
    const pending: { url: string; finish: () => void }[] = [];
    shell = answering(
      (url) =>
        new Promise((resolve) => {
          pending.push({ url, finish: () => resolve({ url, article: article() }) });
        }),
    );
    const { fetcher } = site();
    const urls = ["1", "2", "3", "4"].map((n) => `https://${n}.example/`);
    const done = urls.map((url) => articleOf(url, fetcher));
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    expect(pending.map((p) => p.url)).toEqual(urls.slice(0, maxCapturesInFlight));
    pending[1].finish();
    await settle();
    expect(pending.map((p) => p.url)).toEqual(urls.slice(0, 3));
    pending[0].finish();
    pending[2].finish();
    await settle();
    pending[3].finish();
    expect(await Promise.all(done)).toHaveLength(4);
  });
});

describe("the card of a captured article", () => {
  it("downloads the images and names them in the Markdown, keeping the address of a failed one", async () => {
    const images = ["https://a.example/img/a.png", "https://a.example/img/gone.png"];
    const markdown = [1, 2, 1, 10].map((n) => `![](${imageMark(mark, n)})`).join("\n");
    const { fetcher } = site();
    shell = answering((url) => ({ url, article: article({ markdown, images, author: "Ada" }) }));
    const resolution = await resolveArticle("https://a.example/story", fetcher);
    expect(resolution).toMatchObject({
      title: "A story",
      author: "Ada",
      basis: { measure: "words", count: 3 },
    });
    const page = resolution.page as PageFiles;
    // Image 10 does not exist, so its mark is not the start of image 1's.
    expect(page.markdown).toBe(
      `![](1.png)\n![](${images[1]})\n![](1.png)\n![](${imageMark(mark, 10)})`,
    );
    expect(page.images).toEqual([{ name: "1.png", bytes: png }]);
  });

  it("leaves a held article's Markdown with the host and gives it the images' names", async () => {
    const images = ["https://a.example/img/gone.png", "https://a.example/img/b.png"];
    const { asked, fetcher } = site();
    shell = answering((url) => ({ url, article: held({ images }) }));
    const resolution = await resolveArticle("https://a.example/story", fetcher);
    expect(resolution).toMatchObject({ title: "A story", basis: { measure: "words", count: 3 } });
    expect(resolution.page).toEqual({
      capture: "5f".repeat(16),
      names: [images[0], "2.png"],
      images: [{ name: "2.png", bytes: png }],
    });
    expect(asked.sort()).toEqual([...images].sort());
  });

  it.each([
    ["a login wall", { kind: "login-wall" }, loginWallText],
    ["a page too large", { kind: "too-large" }, pageTooLargeText],
  ])("fails for %s", async (_name, answer, reason) => {
    shell = answering((url) => ({ url, article: answer }));
    await expect(resolveArticle("https://a.example/x", site().fetcher)).rejects.toThrow(reason);
  });

  it("keeps the facts of a page without text", async () => {
    shell = answering((url) => ({
      url,
      article: { kind: "no-text", title: "Only a title", coverUrl: "https://a.example/c.png" },
    }));
    const failure = await resolveArticle("https://a.example/x", site().fetcher).catch((e) => e);
    expect(failure).toBeInstanceOf(PageWithoutTextError);
    expect(failure.facts).toEqual({ title: "Only a title", coverUrl: "https://a.example/c.png" });
  });

  it("is the same whether the page was read in the capture window or here", async () => {
    const html = `<html><head><title>Field notes</title>
      <meta property="og:image" content="/img/cover.png"><meta name="author" content="By Ada Lane">
      </head><body><article><h1>Field notes</h1>
      ${`<p>${"river stone light quiet morning ".repeat(30)}<a href="/more">more</a></p>`.repeat(4)}
      <p><img src="/img/one.png" alt="one"> <img srcset="/img/small.png 1x, /img/big.png 2x">
      <img src="/img/gone.png"> <img src="/img/one.png"> <img src="/img/pixel.png" width="1"></p>
      <ul><li>*starred*</li><li>[bracketed]</li></ul></article></body></html>`;
    const url = "https://a.example/field";
    const plain = await resolveArticle(url, site({ "/field": html }).fetcher);

    const read = await extractArticle(html, url);
    shell = answering(() => ({ url, article: read }));
    const captured = await resolveArticle(url, site().fetcher);
    shell.uninstall();

    // Fetched by the host after a failed capture and read in its capture window.
    shell = answering(
      () => {
        throw new Error("The page did not finish loading in time");
      },
      site({ "/field": html }).fetcher,
    );
    const fetched = await resolveArticle(url, site().fetcher);

    expect(captured).toEqual(plain);
    expect(fetched).toEqual(plain);
    expect((plain.page as PageFiles).markdown).toContain("![one](1.png)");
    expect((plain.page as PageFiles).images.map((image) => image.name)).toEqual(["1.png", "2.png"]);
  });
});
