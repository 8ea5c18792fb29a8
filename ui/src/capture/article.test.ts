import { afterEach, describe, expect, it } from "vitest";
import { FakeShell } from "../shell/fake";
import type { Fetcher } from "../services/webFetcher";
import { bodyTooLargeText } from "../shell/plugins";
import {
  fetchPageHtml,
  maxCapturesInFlight,
  maxPageBytes,
  notAPageText,
  pageTooLargeText,
} from "./article";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

const plainFetcher = (status: number, body = "<p>plain</p>") => {
  const asked: string[] = [];
  const fetcher: Fetcher = async (url) => {
    asked.push(url);
    return new Response(body, { status, headers: { "content-type": "text/html" } });
  };
  return { asked, fetcher };
};

describe("fetching a page", () => {
  it("uses the host's capture, and a plain request after any failure of it", async () => {
    const { asked, fetcher } = plainFetcher(200);
    shell = new FakeShell()
      .install()
      .answer("capture_page", ({ args }: { args: Record<string, unknown> }) => {
        if (String(args.url).includes("refused"))
          throw new Error("The page did not finish loading in time");
        if (String(args.url).includes("odd")) return { url: 3 };
        return { url: "https://after.example/redirected", html: "<p>captured</p>" };
      });
    expect(await fetchPageHtml("https://a.example/", fetcher)).toEqual({
      url: "https://after.example/redirected",
      html: "<p>captured</p>",
    });
    expect(asked).toEqual([]);
    for (const url of ["https://refused.example/", "https://odd.example/"]) {
      expect(await fetchPageHtml(url, fetcher)).toEqual({ url, html: "<p>plain</p>" });
    }
    expect(asked).toEqual(["https://refused.example/", "https://odd.example/"]);

    const failing = plainFetcher(503);
    shell.refuse("capture_page", "no");
    await expect(fetchPageHtml("https://b.example/", failing.fetcher)).rejects.toThrow(
      "The page answered HTTP 503",
    );
  });

  it("keeps at most two captures in flight and starts waiting ones in call order", async () => {
    const pending: { url: string; finish: () => void }[] = [];
    shell = new FakeShell().install().answer(
      "capture_page",
      ({ args }: { args: Record<string, unknown> }) =>
        new Promise((resolve) => {
          const url = String(args.url);
          pending.push({ url, finish: () => resolve({ url, html: "" }) });
        }),
    );
    const { fetcher } = plainFetcher(200);
    const urls = [
      "https://1.example/",
      "https://2.example/",
      "https://3.example/",
      "https://4.example/",
    ];
    const done = urls.map((url) => fetchPageHtml(url, fetcher));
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
    expect((await Promise.all(done)).map((page) => page.url)).toEqual(urls);
  });
});

describe("answers that are not pages", () => {
  const answering =
    (body: BodyInit, type?: string): Fetcher =>
    async () => {
      const answer = new Response(body, { status: 200 });
      // A string body brings a type of its own; the table says which type the answer has.
      answer.headers.delete("content-type");
      if (type !== undefined) answer.headers.set("content-type", type);
      return answer;
    };
  const binary = Uint8Array.from({ length: 5000 }, (_, i) => (i * 7919) % 256);
  const latin1 = Uint8Array.from([...Buffer.from("<p>caf"), 0xe9, ...Buffer.from("</p>")]);

  it.each([
    ["a PDF by its type", "%PDF-1.7 ...", "application/pdf", notAPageText("application/pdf")],
    [
      "a binary file by its type",
      binary,
      "application/octet-stream",
      notAPageText("application/octet-stream"),
    ],
    [
      "an HTML text served as a file",
      "<p>hi</p>",
      "application/octet-stream",
      notAPageText("application/octet-stream"),
    ],
    ["plain text", "hello", "text/plain; charset=utf-8", notAPageText("text/plain")],
    ["a PDF without a type", "%PDF-1.4 ...", undefined, notAPageText(undefined)],
    ["a PDF called a page", "%PDF-1.4 ...", "text/html", notAPageText(undefined)],
    ["bytes without a type", binary, undefined, notAPageText(undefined)],
    ["NUL bytes called a page", "<p>a\u0000b</p>", "text/html", notAPageText(undefined)],
    ["a page too large to read", "x".repeat(maxPageBytes + 1), "text/html", pageTooLargeText],
  ])("fails for %s", async (_name, body, type, reason) => {
    await expect(fetchPageHtml("https://a.example/f", answering(body, type))).rejects.toThrow(
      reason,
    );
  });

  it("asks for no more than a page's bytes, and names a longer body as too large", async () => {
    const asked: (number | undefined)[] = [];
    const refusing: Fetcher = async (_url, options) => {
      asked.push(options?.maxBytes);
      throw new Error(`${bodyTooLargeText}${maxPageBytes} bytes`);
    };
    await expect(fetchPageHtml("https://a.example/big", refusing)).rejects.toThrow(
      pageTooLargeText,
    );
    expect(asked).toEqual([maxPageBytes]);
  });

  it.each([
    ["an HTML page with parameters", "<p>hi</p>", "Text/HTML; charset=utf-8"],
    ["an XHTML page", "<p>hi</p>", "application/xhtml+xml"],
    ["a page without a type", "<p>hi</p>", undefined],
    ["a Latin-1 page that names its type", latin1, "text/html; charset=iso-8859-1"],
  ])("reads %s", async (_name, body, type) => {
    const page = await fetchPageHtml("https://a.example/p", answering(body, type));
    expect(page.html).toContain("<p>");
  });
});
