import { describe, expect, it } from "vitest";
import { classifyLink } from "../model/links";
import type { Fetcher } from "../services/webFetcher";
import {
  emptyFileText,
  filePreview,
  onlyYouTubeVideosText,
  podcastsText,
  resolveFile,
  resolveLink,
  resolvePlainText,
} from "./dispatch";

const recordingFetcher = (status = 404) => {
  const asked: string[] = [];
  const fetcher: Fetcher = async (url) => {
    asked.push(url);
    return new Response("", { status });
  };
  return { asked, fetcher };
};

describe("link dispatch", () => {
  it("refuses what no resolver measures before any request", async () => {
    const { asked, fetcher } = recordingFetcher();
    const vimeo = "https://vimeo.com/123";
    await expect(resolveLink(vimeo, classifyLink(vimeo), fetcher)).rejects.toThrow(
      onlyYouTubeVideosText,
    );
    await expect(
      resolveLink("https://pod.example/1", { type: "podcast", domain: "pod.example" }, fetcher),
    ).rejects.toThrow(podcastsText);
    expect(asked).toEqual([]);
  });

  it("resolves an unclassified address as an article", async () => {
    const { asked, fetcher } = recordingFetcher(404);
    const address = "not-an-address";
    await expect(resolveLink(address, classifyLink(address), fetcher)).rejects.toThrow(
      "The page answered HTTP 404",
    );
    expect(asked).toEqual([address]);
  });
});

describe("file dispatch", () => {
  it("counts the words of a text file and refuses an empty one", async () => {
    const encode = (text: string) => new TextEncoder().encode(text);
    await expect(resolvePlainText(encode(" \n\t "))).rejects.toThrow(emptyFileText);
    expect(await resolvePlainText(encode("  word\n"))).toEqual({
      basis: { measure: "words", count: 1 },
      text: "word",
    });
    const broken = await resolveFile(new Uint8Array([0x66, 0xff, 0x20, 0x67]), "text");
    expect(broken.text).toBe("f\uFFFD g");
  });

  it("hands books, documents and recordings to their readers, which refuse broken bytes", async () => {
    const broken = new TextEncoder().encode("not an archive, a document or a recording");
    await expect(resolveFile(broken, "epub")).rejects.toThrow();
    await expect(resolveFile(broken, "document")).rejects.toThrow();
    // Outside a page there is no media element: only the container could tell the duration.
    await expect(resolveFile(broken, "audio")).rejects.toThrow(
      "The file's duration could not be read",
    );
    expect(await filePreview(broken, "epub")).toBeUndefined();
    // The first test to load the readers' modules pays for loading them.
  }, 30_000);
});
