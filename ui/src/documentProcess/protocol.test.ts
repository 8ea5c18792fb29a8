import { describe, expect, it } from "vitest";
import {
  checkedChapter,
  checkedInfo,
  checkedPage,
  checkedSize,
  maxPicturePixels,
  maxPictureSidePx,
  pictureSize,
  pictureTooLargeText,
  unreadableAnswerText,
} from "./protocol";
import { maxPdfPages } from "../import/pdf/pageBound";

// Each answer is built from a well-formed one with one field changed, as a document process that
// went wrong (or was taken over by its file) could send it.
const pdfInfo = { kind: "pdf", pages: 12, widthPt: 612, heightPt: 792 };
const bookInfo = {
  kind: "book",
  direction: "rtl",
  reading: "text",
  toc: [
    { title: "One", path: "text/one.xhtml", depth: 0 },
    { title: "Two", path: "text/one.xhtml", fragment: "two", depth: 1 },
  ],
  chapterPaths: ["text/one.xhtml", "text/two.xhtml"],
  chapterWords: [120, 0],
  laterAnchors: { "text/one.xhtml#late": 1 },
};
const png = { type: "image/png", data: "iVBORw0KGgo=" };
const drawnPage = {
  picture: { ...png, width: 800, height: 1035 },
  geometry: { viewBox: [0, 0, 612, 792], rotation: 0, widthPt: 612, heightPt: 792 },
  text: { items: [{ str: "Hello", transform: [1, 0, 0, 1, 72, 700] }], styles: {}, lang: "en" },
  links: [{ x: 0.1, y: 0.2, w: 0.3, h: 0.05, url: "https://example.org/a" }],
};
/** A book's picture travels with the size it was drawn at. */
const bookPng = { ...png, width: 300, height: 200 };
const chapter = {
  root: {
    type: "root",
    children: [{ type: "paragraph", children: [{ type: "text", value: "Hi" }] }],
  },
  words: 1,
  blockStarts: [0],
  anchors: [["intro", 0]],
  pictures: { "images/a.png": bookPng },
};

const refused = (check: (value: unknown) => unknown, value: unknown) =>
  expect(() => check(value)).toThrow(unreadableAnswerText);

describe("an opened document's answer", () => {
  it("takes a PDF's page count and first page's size, and a book's contents and chapters", () => {
    expect(checkedInfo({ ...pdfInfo, title: "dropped" })).toEqual(pdfInfo);
    expect(checkedInfo(bookInfo)).toEqual({
      ...bookInfo,
      toc: [
        { title: "One", path: "text/one.xhtml", depth: 0, fragment: undefined },
        { title: "Two", path: "text/one.xhtml", fragment: "two", depth: 1 },
      ],
    });
    const odd = { ...bookInfo, toc: [{ title: "T", path: "p", fragment: 7, depth: 64 }] };
    expect(checkedInfo(odd)).toMatchObject({
      toc: [{ title: "T", path: "p", fragment: undefined, depth: 64 }],
    });
  });

  it.each([
    ["nothing", null],
    ["a list", [pdfInfo]],
    ["a text", "pdf"],
    ["another kind", { ...pdfInfo, kind: "docx" }],
    ["no pages", { ...pdfInfo, pages: 0 }],
    ["a fraction of a page", { ...pdfInfo, pages: 1.5 }],
    ["pages as text", { ...pdfInfo, pages: "12" }],
    ["a page of no width", { ...pdfInfo, widthPt: 0 }],
    ["a page of negative height", { ...pdfInfo, heightPt: -792 }],
    ["a page of endless width", { ...pdfInfo, widthPt: Infinity }],
    ["a page of no number", { ...pdfInfo, heightPt: NaN }],
    ["a book of no direction", { ...bookInfo, direction: "up" }],
    ["a book read some other way", { ...bookInfo, reading: "aloud" }],
    ["chapters not in a list", { ...bookInfo, chapterPaths: "text/one.xhtml" }],
    ["a chapter path that is no text", { ...bookInfo, chapterPaths: ["text/one.xhtml", 2] }],
    ["words for fewer chapters", { ...bookInfo, chapterWords: [120] }],
    ["negative words", { ...bookInfo, chapterWords: [120, -1] }],
    ["a fraction of a word", { ...bookInfo, chapterWords: [120, 0.5] }],
    ["contents not in a list", { ...bookInfo, toc: {} }],
    ["an entry of the contents that is no object", { ...bookInfo, toc: ["One"] }],
    ["an entry with no title", { ...bookInfo, toc: [{ path: "p", depth: 0 }] }],
    ["an entry with no path", { ...bookInfo, toc: [{ title: "T", depth: 0 }] }],
    ["an entry nested too deep", { ...bookInfo, toc: [{ title: "T", path: "p", depth: 65 }] }],
    ["an entry of negative depth", { ...bookInfo, toc: [{ title: "T", path: "p", depth: -1 }] }],
  ])("refuses an opening answered with %s", (_, value) => refused(checkedInfo, value));

  it("takes a PDF of as many pages as the reader shows, and refuses one of more with why", () => {
    expect(checkedInfo({ ...pdfInfo, pages: maxPdfPages })).toHaveProperty("pages", maxPdfPages);
    expect(() => checkedInfo({ ...pdfInfo, pages: 490_000 })).toThrow(
      "This PDF claims 490,000 pages, more than the 50,000 a document can be shown with",
    );
  });

  it("takes a page's size only as two sizes", () => {
    expect(checkedSize({ widthPt: 300, heightPt: 400, extra: 1 })).toEqual({
      widthPt: 300,
      heightPt: 400,
    });
    for (const value of [null, { widthPt: 300 }, { widthPt: "300", heightPt: 400 }]) {
      refused(checkedSize, value);
    }
  });
});

describe("a drawn page's answer", () => {
  it("takes the picture, its geometry, its text runs and its links", () => {
    expect(checkedPage({ ...drawnPage, extra: "dropped" })).toEqual(drawnPage);
    expect(checkedPage({ notShown: "The page holds too many pictures" })).toEqual({
      notShown: "The page holds too many pictures",
    });
    expect(checkedPage({ cancelled: true })).toEqual({ cancelled: true });
  });

  it.each([
    ["text runs that are no list", { items: "Hello", styles: {} }],
    ["text with no styles", { items: [] }],
    ["text that is no object", "Hello"],
    ["no text", undefined],
  ])("shows a page whose text was %s without its text", (_, text) => {
    const page = checkedPage({ ...drawnPage, text });
    expect(page).toMatchObject({ picture: drawnPage.picture, links: drawnPage.links });
    expect(page).toHaveProperty("text", undefined);
  });

  const box = { x: 0.1, y: 0.2, w: 0.3, h: 0.05 };
  it.each([
    [
      "an address on the web",
      { ...box, url: "http://example.org" },
      { ...box, url: "http://example.org" },
    ],
    [
      "a mail address",
      { ...box, url: "mailto:a@example.org" },
      { ...box, url: "mailto:a@example.org" },
    ],
    ["a page of the document", { ...box, page: 3 }, { ...box, page: 3 }],
    [
      "a box reaching past the page",
      { x: -1, y: 2, w: 2, h: 0, page: 1 },
      { x: -1, y: 2, w: 2, h: 0, page: 1 },
    ],
    [
      "a script behind a page",
      { ...box, url: "javascript:alert(1)", page: 2 },
      { ...box, page: 2 },
    ],
    ["a script", { ...box, url: "javascript:alert(1)" }, undefined],
    ["a local file", { ...box, url: "file:///etc/passwd" }, undefined],
    ["a data address", { ...box, url: "data:text/html,<b>" }, undefined],
    ["an address that is no address", { ...box, url: "not an address" }, undefined],
    ["page naught", { ...box, page: 0 }, undefined],
    ["a fraction of a page", { ...box, page: 1.5 }, undefined],
    ["nowhere", box, undefined],
    ["no box", { url: "https://example.org" }, undefined],
    ["a box of text", { ...box, x: "0.1", url: "https://example.org" }, undefined],
    ["a box far off the page", { ...box, x: 3, url: "https://example.org" }, undefined],
    ["a box of no number", { ...box, w: NaN, page: 1 }, undefined],
    ["no object", "https://example.org", undefined],
  ])("takes a link to %s only as a safe link", (_, link, taken) => {
    const page = checkedPage({ ...drawnPage, links: [link, drawnPage.links[0]] });
    expect(page).toHaveProperty("links", taken ? [taken, drawnPage.links[0]] : drawnPage.links);
  });

  it("shows a page whose links are no list without links", () => {
    expect(checkedPage({ ...drawnPage, links: { 0: drawnPage.links[0] } })).toHaveProperty(
      "links",
      [],
    );
  });

  const picture = drawnPage.picture;
  const geometry = drawnPage.geometry;
  it.each([
    ["nothing", null],
    ["a list", [drawnPage]],
    ["a cancel that is not one", { cancelled: "yes" }],
    ["a reason that is no text", { notShown: 1 }],
    ["no picture", { ...drawnPage, picture: undefined }],
    ["a picture of SVG", { ...drawnPage, picture: { ...picture, type: "image/svg+xml" } }],
    ["a picture of GIF", { ...drawnPage, picture: { ...picture, type: "image/gif" } }],
    ["a picture of HTML", { ...drawnPage, picture: { ...picture, type: "text/html" } }],
    ["a picture of no type", { ...drawnPage, picture: { ...picture, type: undefined } }],
    ["a picture whose bytes are no text", { ...drawnPage, picture: { ...picture, data: [1, 2] } }],
    ["a picture of no width", { ...drawnPage, picture: { ...picture, width: 0 } }],
    ["a picture a fraction wide", { ...drawnPage, picture: { ...picture, width: 800.5 } }],
    ["a picture of negative height", { ...drawnPage, picture: { ...picture, height: -5 } }],
    ["a picture of no size", { ...drawnPage, picture: png }],
    ["no geometry", { ...drawnPage, geometry: undefined }],
    ["a box of three sides", { ...drawnPage, geometry: { ...geometry, viewBox: [0, 0, 612] } }],
    ["a box of text", { ...drawnPage, geometry: { ...geometry, viewBox: [0, 0, "612", 792] } }],
    ["a box of no number", { ...drawnPage, geometry: { ...geometry, viewBox: [0, 0, NaN, 792] } }],
    ["a turn of 45 degrees", { ...drawnPage, geometry: { ...geometry, rotation: 45 } }],
    ["a turn as text", { ...drawnPage, geometry: { ...geometry, rotation: "90" } }],
    ["a size as shown of naught", { ...drawnPage, geometry: { ...geometry, widthPt: 0 } }],
  ])("refuses a page answered with %s", (_, value) => refused(checkedPage, value));

  it.each([
    ["as tall as a picture may be", 1000, maxPictureSidePx],
    ["as wide as a picture may be", maxPictureSidePx, 1],
    ["of as many pixels as a picture may have", 4096, maxPicturePixels / 4096],
  ])("takes a picture %s", (_, width, height) => {
    const large = { ...picture, width, height };
    expect(checkedPage({ ...drawnPage, picture: large })).toHaveProperty("picture", large);
  });

  it.each([
    ["taller than a picture may be", 10, maxPictureSidePx + 1],
    ["wider than a picture may be", maxPictureSidePx + 1, 10],
    ["of more pixels than a picture may have", 4097, maxPicturePixels / 4096],
    ["a million pixels tall", 700, 1_008_000],
  ])("refuses a picture %s, with why", (_, width, height) => {
    expect(() => checkedPage({ ...drawnPage, picture: { ...picture, width, height } })).toThrow(
      pictureTooLargeText,
    );
  });
});

describe("the size a page is drawn at", () => {
  it.each([
    // [what, page's width and height in points, width asked, picture's width and height]
    ["a letter page at a reading width", 612, 792, 800, [800, 1035]],
    ["a letter page at the widest", 612, 792, 4096, [3600, 4659]],
    ["a square page at the widest", 500, 500, 4096, [4096, 4096]],
    ["a strip of 1:1,440 at a window's width", 750, 1_080_000, 700, [11, maxPictureSidePx]],
    ["a sliver of 1,440:1 at a window's width", 1_080_000, 750, 700, [700, 1]],
    ["a page a hundredth of a point wide", 0.01, 0.01, 700, [700, 700]],
  ])("draws %s within the bounds", (_, widthPt, heightPt, widthPx, [width, height]) => {
    const size = pictureSize(widthPt, heightPt, widthPx);
    expect([size.width, size.height]).toEqual([width, height]);
    expect(size.width * size.height).toBeLessThanOrEqual(maxPicturePixels);
    // The scale draws the page's points at the picture's size, give or take the rounding.
    expect(Math.abs(size.scale * heightPt - size.height)).toBeLessThan(1);
  });
});

describe("a chapter's answer", () => {
  it("takes the tree, its words, places and pictures, dropping anchors it cannot use", () => {
    expect(checkedChapter({ ...chapter, extra: 1 })).toEqual(chapter);
    const anchors = [["intro", 0], ["lost"], [3, 4], ["back", -1], "x", ["end", 9]];
    expect(checkedChapter({ ...chapter, anchors })).toHaveProperty("anchors", [
      ["intro", 0],
      ["end", 9],
    ]);
    for (const pictures of [undefined, null, [png], "images/a.png"]) {
      expect(checkedChapter({ ...chapter, pictures })).toHaveProperty("pictures", {});
    }
  });

  it.each([
    ["nothing", null],
    ["no tree", { ...chapter, root: undefined }],
    ["a tree of another kind", { ...chapter, root: { type: "html", children: [] } }],
    ["a tree whose children are no list", { ...chapter, root: { type: "root", children: {} } }],
    ["words as text", { ...chapter, words: "1" }],
    ["negative words", { ...chapter, words: -1 }],
    ["places that are no list", { ...chapter, blockStarts: 0 }],
    ["a place before the start", { ...chapter, blockStarts: [0, -4] }],
    ["a place between words", { ...chapter, blockStarts: [0.5] }],
    ["anchors that are no list", { ...chapter, anchors: { intro: 0 } }],
    [
      "a picture of SVG",
      { ...chapter, pictures: { "a.svg": { ...bookPng, type: "image/svg+xml" } } },
    ],
    [
      "a picture of WebP",
      { ...chapter, pictures: { "a.webp": { ...bookPng, type: "image/webp" } } },
    ],
    [
      "a picture whose bytes are no text",
      { ...chapter, pictures: { "a.png": { ...bookPng, data: 7 } } },
    ],
    ["a picture that is no object", { ...chapter, pictures: { "a.png": "iVBORw0KGgo=" } }],
    ["a picture without its size", { ...chapter, pictures: { "a.png": png } }],
    [
      "a picture larger than one is drawn",
      { ...chapter, pictures: { "a.png": { ...bookPng, width: 2049 } } },
    ],
    ["a picture of no pixels", { ...chapter, pictures: { "a.png": { ...bookPng, height: 0 } } }],
  ])("refuses a chapter answered with %s", (_, value) => refused(checkedChapter, value));
});
