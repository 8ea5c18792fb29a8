import { describe, expect, it } from "vitest";
import type { Fetcher } from "../services/webFetcher";
import { bodyTooLargeText } from "../shell/plugins";
import { fetchPageHtml, maxPageBytes, notAPageText, pageTooLargeText } from "./article";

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
