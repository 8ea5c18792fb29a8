// @vitest-environment happy-dom
import type { Image, Root, RootContent } from "mdast";
import { afterEach, describe, expect, it, vi } from "vitest";
import { maxPiecePicturePixels } from "../documentProcess/protocol";
import { buildChapter, releasePictures } from "./bookChapters";
import type { BookSource, BookSourcePicture } from "./bookSource";

const image = (url: string): Image => ({ type: "image", url, alt: `about ${url}` });

/** A book of one chapter of the blocks, with the pictures given. */
function bookOf(blocks: RootContent[], pictures: Record<string, BookSourcePicture>): BookSource {
  const root: Root = { type: "root", children: blocks };
  return {
    package: { direction: "ltr", toc: [] },
    locate: () => 0,
    chapterWords: () => [0],
    chapter: async () => ({
      root,
      words: 0,
      blockStarts: blocks.map(() => 0),
      anchors: new Map(),
      pictures: new Map(Object.entries(pictures)),
    }),
  };
}

const picture = (width: number, height: number): BookSourcePicture => ({
  blob: new Blob([new Uint8Array(8)], { type: "image/png" }),
  width,
  height,
});
const links = { openLink: () => {}, openInBook: () => {} };

afterEach(() => {
  vi.restoreAllMocks();
});

describe("a chapter's pictures in the window", () => {
  it("makes one address a picture however often it is shown, decoding none of them itself", async () => {
    let made = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:picture-${++made}`);
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const decode = vi.spyOn(HTMLImageElement.prototype, "decode");
    const paragraph: RootContent = {
      type: "paragraph",
      children: [...Array.from({ length: 3_000 }, () => image("a.png")), image("b.png")],
    };
    const chapter = await buildChapter(
      bookOf([paragraph, { type: "paragraph", children: [image("a.png")] }], {
        "a.png": picture(30, 20),
        "b.png": picture(40, 40),
      }),
      0,
      links,
    );
    const images = [...chapter.element.querySelectorAll("img")];
    expect(images).toHaveLength(3_002);
    expect(new Set(images.map((shown) => shown.getAttribute("src")))).toEqual(
      new Set(["blob:picture-1", "blob:picture-2"]),
    );
    expect(chapter.pictureUrls).toEqual(["blob:picture-1", "blob:picture-2"]);
    // Laid out at its size before it loads, and loaded only as it comes near the view.
    expect(images[0]).toMatchObject({ width: 30, height: 20, loading: "lazy" });
    expect(images.at(-2)).toMatchObject({ width: 40, height: 40 });
    expect(decode).not.toHaveBeenCalled();
    releasePictures(chapter);
    expect(revoked.mock.calls.map(([url]) => url)).toEqual(["blob:picture-1", "blob:picture-2"]);
  });

  it("describes the showings past the pixels a piece may show", async () => {
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:picture");
    const fit = Math.floor(maxPiecePicturePixels / (2048 * 2048));
    const paragraph: RootContent = {
      type: "paragraph",
      children: Array.from({ length: fit + 5 }, () => image("a.png")),
    };
    const chapter = await buildChapter(
      bookOf([paragraph], { "a.png": picture(2048, 2048) }),
      0,
      links,
    );
    expect(chapter.element.querySelectorAll("img")).toHaveLength(fit);
    expect(chapter.element.querySelectorAll(".md-image")).toHaveLength(5);
    expect(chapter.element.querySelector(".md-image")?.textContent).toBe("[image: about a.png]");
  });
});
