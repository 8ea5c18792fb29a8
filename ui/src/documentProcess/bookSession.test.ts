import type { Image, RootContent } from "mdast";
import { describe, expect, it } from "vitest";
import { UnreadableBookError, noBookText } from "../import/epub";
import { chapterFile, epub } from "../import/epub/testBooks";
import { BookSession, withinPicturePixels } from "./bookSession";
import { checkedInfo, maxPiecePicturePixels, type BookInfo, type BookPicture } from "./protocol";

/** The start of a PNG, as far as the size its header declares. */
function pngHeader(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

/** A book of one chapter of the body, with pictures of the given sizes under Images/. */
function bookWith(body: string, pictures: Record<string, Uint8Array> = {}): Uint8Array {
  const files: Record<string, string | Uint8Array> = { "OEBPS/Text/c.xhtml": chapterFile(body) };
  for (const [name, bytes] of Object.entries(pictures)) files[`OEBPS/Images/${name}`] = bytes;
  return epub({
    manifest: `<item id="c" href="Text/c.xhtml" media-type="application/xhtml+xml"/>`,
    spine: `<itemref idref="c"/>`,
    files,
  });
}

const opened = (bytes: Uint8Array) =>
  new BookSession({ url: "book.epub", bytes: async () => bytes }).answer({ what: "info" });
const bookInfo = async (bytes: Uint8Array) => checkedInfo(await opened(bytes)) as BookInfo;
const piecesOf = async (bytes: Uint8Array) => (await bookInfo(bytes)).chapterWords.length;

const shown = (name: string) => `<img src="../Images/${name}" alt="${name}"/>`;
const eachIn = (count: number, name: string) =>
  Array.from({ length: count }, () => `<p>Words by the picture. ${shown(name)}</p>`).join("");

describe("a chapter's pieces, by the pixels of the pictures they show", () => {
  it.each([
    ["twenty pictures at a page's size", eachIn(20, "page.png"), 1],
    // Five of these come to 15.7 million pixels; a sixth would pass the bound.
    ["twenty pictures at the largest size drawn", eachIn(20, "large.png"), 4],
    ["a picture twice as large as drawn counts as drawn", eachIn(20, "huge.png"), 4],
    ["a small ornament shown 1,000 times", eachIn(1_000, "ornament.png"), 1],
    ["a picture whose header tells no size counts as the largest", eachIn(20, "odd.webp"), 5],
    ["a picture the book lacks counts for nothing", eachIn(50, "missing.png"), 1],
    [
      "one picture shown 15,000 times in one paragraph",
      `<p>${shown("large.png").repeat(15_000)}</p>`,
      1,
    ],
  ])("%s", async (_, body, pieces) => {
    const bytes = bookWith(body, {
      "page.png": pngHeader(1000, 800),
      "large.png": pngHeader(2048, 1536),
      "huge.png": pngHeader(4096, 3072),
      "ornament.png": pngHeader(100, 30),
      "odd.webp": new Uint8Array(64),
    });
    expect(await piecesOf(bytes)).toBe(pieces);
  });
});

describe("the showings a piece's pictures are handed over for", () => {
  const large: BookPicture = { type: "image/png", data: "", width: 2048, height: 2048 };
  const image = (url: string): Image => ({ type: "image", url, alt: url });
  /** The addresses of the pictures of a paragraph, in their order. */
  const urls = (block: RootContent) =>
    "children" in block ? block.children.map((node) => (node as Image).url) : [];

  it("describes the showings past the bound, in a block of more, and leaves others be", () => {
    const fit = Math.floor(maxPiecePicturePixels / (2048 * 2048));
    const paragraph: RootContent = {
      type: "paragraph",
      children: [
        ...Array.from({ length: fit + 2 }, () => image("a.png")),
        image("elsewhere.png"),
        image("https://example.com/b.png"),
      ],
    };
    const kept = withinPicturePixels([paragraph], { "a.png": large });
    expect(urls(kept[0]!)).toEqual([
      ...Array<string>(fit).fill("a.png"),
      "",
      "",
      "elsewhere.png",
      "https://example.com/b.png",
    ]);
    // The chapter the book keeps converted is not changed.
    expect(urls(paragraph)).not.toContain("");
  });
});

describe("a book with nothing to show", () => {
  it.each([
    ["chapters of nothing", ""],
    ["chapters of white space and hidden text", `<p> </p><p hidden="">gone</p>`],
  ])("opens with its reason, told in the reader: %s", async (_, body) => {
    // The reader tells the reason of an `UnreadableBookError` as it is.
    await expect(opened(bookWith(body))).rejects.toMatchObject({
      name: UnreadableBookError.name,
      message: noBookText,
    });
  });

  it("opens a book of pictures without words", async () => {
    const info = await bookInfo(bookWith(shown("page.png"), { "page.png": pngHeader(10, 10) }));
    expect(info.chapterWords).toEqual([0]);
  });
});
