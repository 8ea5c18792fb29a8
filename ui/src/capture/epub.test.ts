import { strToU8 } from "fflate";
import { describe, expect, it } from "vitest";
import { noBookTextText, pictureBookText, resolveEpub } from "./epub";
import { bookTooDeepText, maxMarkupDepth, notAnEpubText } from "../import/epub";
import { chapterFile, epub } from "../import/epub/testBooks";

/**
 * Markup nested `depth` deep in which each level makes as many levels of the chapter's tree as
 * an element can: an italic and bold note reference, a link inside a superscript.
 */
const deepestWrapping = (depth: number) =>
  `${'<a href="#n" epub:type="noteref" class="it b">'.repeat(depth)}deep words${"</a>".repeat(depth)}`;

describe("measuring a book", () => {
  it("counts the chapters' words, takes parts from the contents and the cover", async () => {
    const resolution = await resolveEpub(epub());
    expect(resolution.title).toBe("The Book");
    expect(resolution.author).toBe("Ann Author");
    expect(resolution.basis).toEqual({ measure: "words", count: 160 });
    // "Middle" starts at the fragment's word; "Two" carries its section.
    expect(resolution.units).toEqual([
      { title: "One", basis: { measure: "words", count: 50 } },
      { title: "Middle", section: "One", basis: { measure: "words", count: 50 } },
      { title: "Two", basis: { measure: "words", count: 60 } },
    ]);
    expect(resolution.text?.split("\n")).toHaveLength(3);
    expect(resolution.coverBytes).toEqual({
      bytes: new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]),
      extension: "jpg",
    });
  });

  it("starts an entry whose fragment is missing at its chapter's beginning", async () => {
    const nav = chapterFile(`<nav epub:type="toc"><ol>
      <li><a href="Text/one.xhtml">One</a></li><li><a href="Text/two.xhtml#nowhere">Two</a></li>
    </ol></nav>`);
    const { units } = await resolveEpub(epub({ files: { "OEBPS/nav.xhtml": nav } }));
    expect(units?.map((u) => u.basis)).toEqual([
      { measure: "words", count: 100 },
      { measure: "words", count: 60 },
    ]);
  });

  it("gives no parts without a table of contents and no cover of another type", async () => {
    const manifest =
      '<item id="c1" href="Text/one.xhtml" media-type="application/xhtml+xml"/>' +
      '<item id="c2" href="Text/two.xhtml" media-type="application/xhtml+xml"/>' +
      '<item id="img" href="Images/cover.avif" media-type="image/avif" properties="cover-image"/>';
    const bytes = epub({ manifest, files: { "OEBPS/Images/cover.avif": new Uint8Array([1, 2]) } });
    const resolution = await resolveEpub(bytes);
    expect(resolution.units).toBeUndefined();
    expect(resolution.coverBytes).toBeUndefined();
  });

  it.each([
    ['<meta property="rendition:layout">pre-paginated</meta>', pictureBookText],
    ["", noBookTextText],
  ])("fails a book without words (%s)", async (metadata, message) => {
    const files = {
      "OEBPS/Text/one.xhtml": chapterFile('<p><img src="a.png"/></p>'),
      "OEBPS/Text/two.xhtml": chapterFile(""),
    };
    await expect(resolveEpub(epub({ metadata, files }))).rejects.toThrow(message);
  });

  it("measures a book nested as deep as the reader goes, each level wrapped as much as it can be", async () => {
    const files = {
      "OEBPS/Text/one.xhtml": chapterFile(deepestWrapping(maxMarkupDepth - 2)),
      "OEBPS/style.css": ".it { font-style: italic } .b { font-weight: bold }",
    };
    const resolution = await resolveEpub(epub({ files }));
    expect(resolution.basis).toEqual({ measure: "words", count: 62 });
    expect(resolution.text?.startsWith("deep words\n")).toBe(true);
  });

  it.each([
    ["bytes that are no book", strToU8("no archive at all, but long enough"), notAnEpubText],
    [
      "a chapter nested beyond the reader's bound",
      epub({ files: { "OEBPS/Text/one.xhtml": chapterFile(deepestWrapping(100_000)) } }),
      bookTooDeepText,
    ],
  ])("fails %s with a reason of its own", async (_, bytes, reason) => {
    await expect(resolveEpub(bytes)).rejects.toMatchObject({ message: reason });
  });
});
