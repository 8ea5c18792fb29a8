import { afterEach, describe, expect, it } from "vitest";
import { FakeShell } from "../shell/fake";
import type { Fetcher } from "../services/webFetcher";
import { fetchPageHtml, maxCapturesInFlight } from "./article";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

const plainFetcher = (status: number, body = "<p>plain</p>") => {
  const asked: string[] = [];
  const fetcher: Fetcher = async (url) => {
    asked.push(url);
    return new Response(body, { status });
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
