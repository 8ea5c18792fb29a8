import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { maxArchiveBytes, maxEntryBytes, oversizedArchiveText } from "../archive";
import {
  BookLockedError,
  EpubBook,
  UnreadableBookError,
  bookTooDeepText,
  bookTooLargeText,
  chapterOverheadNodes,
  decodeEntry,
  fileTooLargeText,
  maxBookLabelCharacters,
  maxBookNodes,
  maxBookPathChars,
  maxFilePieces,
  textCharsPerPiece,
  noPackageText,
  notAnEpubText,
} from "./book";
import { maxMarkupDepth } from "./markup";
import { chapterFile, epub } from "./testBooks";
import { incompressible, withBrokenData, withDeclaredSize, withSizes } from "../testArchives";

describe("opening a book", () => {
  it("reads the package, the table of contents and the chapters", () => {
    const book = EpubBook.open(epub());
    const { package: pkg } = book;
    expect(pkg).toMatchObject({
      title: "The Book",
      author: "Ann Author",
      language: "en",
      direction: "ltr",
      reading: "text",
      stylesheets: ["OEBPS/style.css"],
      cover: { path: "OEBPS/Images/cover.jpg", mediaType: "image/jpeg" },
    });
    expect(pkg.toc).toEqual([
      { title: "One", path: "OEBPS/Text/one.xhtml", depth: 0 },
      { title: "Middle", path: "OEBPS/Text/one.xhtml", fragment: "mid", depth: 1, section: "One" },
      { title: "Two", path: "OEBPS/Text/two.xhtml", depth: 1 },
    ]);
    expect(book.chapters.map((c) => c.path)).toEqual([
      "OEBPS/Text/one.xhtml",
      "OEBPS/Text/two.xhtml",
    ]);
    expect(book.chapterIndex("OEBPS/Text/two.xhtml")).toBe(1);
    expect(book.chapter(0).anchors.get("mid")).toBe(50);
    // the stylesheet's italic class carries over
    expect(book.chapter(1).root.children[0]).toMatchObject({
      type: "paragraph",
      children: [{ type: "emphasis" }],
    });
    expect(book.files.paths).toContain("OEBPS/Images/cover.jpg");
    expect(book.files.read("OEBPS/Images/cover.jpg")).toBeUndefined();
    expect(book.file("OEBPS/Images/cover.jpg")).toEqual({
      bytes: new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]),
      mediaType: "image/jpeg",
    });
    expect(book.file("OEBPS/nothing.png")).toBeUndefined();
  });

  it("finds the package without a container and falls back to the HTML manifest items", () => {
    const book = EpubBook.open(epub({ withContainer: false, spine: '<itemref idref="nothing"/>' }));
    expect(book.chapters.map((c) => c.path)).toEqual([
      "OEBPS/nav.xhtml",
      "OEBPS/Text/one.xhtml",
      "OEBPS/Text/two.xhtml",
    ]);
  });

  it("leaves out an entry whose path is longer than a book's may be", () => {
    // Chapters in folders named to make their paths as long as a book's may be, and one longer.
    const chapterIn = (length: number) => {
      const file = "/c.xhtml";
      return `OEBPS/${"d".repeat(length - "OEBPS/".length - file.length)}${file}`;
    };
    const [kept, left] = [chapterIn(maxBookPathChars), chapterIn(maxBookPathChars + 1)];
    const item = (id: string, path: string) =>
      `<item id="${id}" href="${path.slice("OEBPS/".length)}" media-type="application/xhtml+xml"/>`;
    const book = EpubBook.open(
      epub({
        manifest: item("kept", kept) + item("left", left),
        spine: '<itemref idref="kept"/><itemref idref="left"/>',
        files: {
          [kept]: chapterFile("<p>kept words</p>"),
          [left]: chapterFile("<p>left out</p>"),
        },
      }),
    );
    expect(book.files.paths).toContain(kept);
    expect(book.files.has(left)).toBe(false);
    expect(book.chapters.map((c) => c.path)).toEqual([kept]);
    expect(book.chapter(0).words).toBe(2);
  });

  it("takes the NCX when the navigation document has no entries", () => {
    const ncx = `<ncx><navMap>
      <navPoint><navLabel><text>First</text></navLabel><content src="Text/one.xhtml"/>
        <navPoint><navLabel><text></text></navLabel><content src="Text/one.xhtml#mid"/>
          <navPoint><navLabel><text>Deep</text></navLabel><content src="Text/two.xhtml"/></navPoint>
        </navPoint>
      </navPoint></navMap></ncx>`;
    const book = EpubBook.open(
      epub({
        files: {
          "OEBPS/nav.xhtml": chapterFile("<nav epub:type='toc'><ol></ol></nav>"),
          "OEBPS/toc.ncx": ncx,
        },
      }),
    );
    expect(book.package.toc).toEqual([
      { title: "First", path: "OEBPS/Text/one.xhtml", depth: 0 },
      // the nested entry under an untitled one keeps the section of the entry above
      { title: "Deep", path: "OEBPS/Text/two.xhtml", depth: 2, section: "First" },
    ]);
  });

  it("cuts a title, an author and contents entries of a million characters", () => {
    const long = "word ".repeat(200_000);
    const cut = `${"word "
      .repeat(maxBookLabelCharacters / 5)
      .slice(0, maxBookLabelCharacters - 1)
      .trimEnd()}…`;
    const nav = `<nav epub:type="toc"><ol><li><a href="Text/one.xhtml">${long}</a>
      <ol><li><a href="Text/two.xhtml">Two</a></li></ol></li></ol></nav>`;
    const { package: pkg } = EpubBook.open(
      epub({
        metadata: `<dc:title>${long}</dc:title><dc:creator>${long}</dc:creator>`,
        files: { "OEBPS/nav.xhtml": chapterFile(nav) },
      }),
    );
    expect([pkg.title, pkg.author]).toEqual([cut, cut]);
    expect(pkg.toc.map((entry) => [entry.title, entry.section])).toEqual([
      [cut, undefined],
      ["Two", cut],
    ]);
  });

  it.each([
    ["he-IL", "rtl"],
    ["AR", "rtl"],
    ["en", "ltr"],
    [undefined, "ltr"],
  ])("reads the direction of language %s", (language, direction) => {
    const metadata = language ? `<dc:language>${language}</dc:language>` : "";
    expect(EpubBook.open(epub({ metadata })).package.direction).toBe(direction);
  });

  it.each([
    [10, 3, "text"],
    [10, 4, "text"],
    [16, 5, "maths"],
  ])("reads %i chapters with %i in MathML as %s", (count, maths, reading) => {
    const files: Record<string, string> = {};
    let manifest = "";
    let spine = "";
    for (let i = 0; i < count; i++) {
      files[`OEBPS/c${i}.xhtml`] = chapterFile("<p>x</p>");
      const props = i < maths ? ' properties="mathml"' : "";
      manifest += `<item id="c${i}" href="c${i}.xhtml" media-type="application/xhtml+xml"${props}/>`;
      spine += `<itemref idref="c${i}"/>`;
    }
    expect(EpubBook.open(epub({ manifest, spine, files })).package.reading).toBe(reading);
  });

  it("reads a fixed layout from the package or the display options", () => {
    const meta = '<meta property="rendition:layout"> pre-paginated </meta>';
    expect(EpubBook.open(epub({ metadata: meta })).package.reading).toBe("fixed");
    const options = '<options><option name="fixed-layout" >\n true</option></options>';
    const book = EpubBook.open(
      epub({ files: { "META-INF/com.apple.ibooks.display-options.xml": options } }),
    );
    expect(book.package.reading).toBe("fixed");
  });

  it("finds the cover by its meta element or its name", () => {
    const byMeta = EpubBook.open(
      epub({
        metadata: '<meta name="cover" content="pic"/>',
        manifest:
          '<item id="c1" href="Text/one.xhtml" media-type="application/xhtml+xml"/>' +
          '<item id="pic" href="Images/cover.jpg" media-type="image/jpeg"/>',
        spine: '<itemref idref="c1"/>',
      }),
    );
    expect(byMeta.package.cover?.path).toBe("OEBPS/Images/cover.jpg");
    const byName = EpubBook.open(
      epub({
        manifest:
          '<item id="c1" href="Text/one.xhtml" media-type="application/xhtml+xml"/>' +
          '<item id="x" href="Images/Cover.JPG" media-type="image/jpeg"/>',
        files: { "OEBPS/Images/Cover.JPG": new Uint8Array([1]) },
      }),
    );
    expect(byName.package.cover?.path).toBe("OEBPS/Images/Cover.JPG");
  });
});

describe("refused books", () => {
  const encryption = (algorithm: string, uri: string) =>
    `<encryption><EncryptedData><EncryptionMethod Algorithm="${algorithm}"/>
      <CipherData><CipherReference URI="${uri}"/></CipherData></EncryptedData></encryption>`;

  it.each([
    ["http://www.idpf.org/2008/embedding", "OEBPS/fonts/a.ttf", false],
    ["http://ns.adobe.com/pdf/enc#RC", "OEBPS/Text/one.xhtml", false],
    ["http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OEBPS/Images/cover.jpg", false],
    ["http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OEBPS/Text/one.xhtml", true],
  ])("with %s on %s: locked %s", (algorithm, uri, locked) => {
    const bytes = epub({ files: { "META-INF/encryption.xml": encryption(algorithm, uri) } });
    if (locked) {
      expect(() => EpubBook.open(bytes)).toThrow(BookLockedError);
      expect(() => EpubBook.open(bytes)).toThrow(
        "This EPUB is protected by DRM. Open it in an app authorized to read it",
      );
    } else {
      expect(() => EpubBook.open(bytes)).not.toThrow();
    }
  });

  it("refuses an archive without a package", () => {
    const bytes = zipSync({ "a.txt": strToU8("hello") });
    expect(() => EpubBook.open(bytes)).toThrow(noPackageText);
  });

  const one = "OEBPS/Text/one.xhtml";
  it.each([
    ["bytes that are not an archive", strToU8("not a zip at all, but long enough")],
    ["an archive cut short", epub().slice(0, 300)],
    ["a chapter whose data is broken", withBrokenData(epub(), one)],
    // Read by what the directory declares, the chapter would be empty: a book of no words.
    ["a chapter the archive declares empty", withSizes(epub(), one, { directory: { size: 0 } })],
  ])("says in its own words that %s are no EPUB", (_, bytes) => {
    expect(() => EpubBook.open(bytes)).toThrow(new UnreadableBookError(notAnEpubText));
  });

  it("reads a chapter whose local header lies when the archive's directory tells the truth", () => {
    const bytes = withSizes(epub(), one, { local: { compressed: 0, size: 0 } });
    expect(EpubBook.open(bytes).chapter(0).words).toBe(100);
  });

  it("leaves out a picture that is not what the archive declares", () => {
    const cover = "OEBPS/Images/cover.jpg";
    const book = EpubBook.open(withSizes(epub(), cover, { directory: { crc: 1 } }));
    expect(book.files.has(cover)).toBe(true);
    expect(book.file(cover)).toBeUndefined();
  });

  it("refuses a book whose entries declare more in all than a book may, decompressing none", () => {
    const chapters = 8;
    const each = maxArchiveBytes / (chapters - 1);
    const files: Record<string, string | [Uint8Array, { level: 0 }]> = {
      "OEBPS/a.xhtml": chapterFile("<p>first</p>"),
    };
    // Each declares no more than its stored bytes could hold at deflate's highest ratio.
    for (let i = 0; i < chapters; i++) {
      files[`OEBPS/c${i}.xhtml`] = [incompressible(Math.ceil(each / 1000)), { level: 0 }];
    }
    let bytes = withBrokenData(epub({ files }), "OEBPS/a.xhtml");
    for (let i = 0; i < chapters; i++) bytes = withDeclaredSize(bytes, `OEBPS/c${i}.xhtml`, each);
    // The first chapter cannot be decompressed: the refusal comes before it is tried.
    expect(() => EpubBook.open(bytes)).toThrow(new UnreadableBookError(oversizedArchiveText));
    expect(() => EpubBook.open(withBrokenData(epub({ files }), "OEBPS/a.xhtml"))).toThrow(
      notAnEpubText,
    );
  });

  it("refuses an entry that declares a giant size before decompressing it", () => {
    const name = "OEBPS/big.xhtml";
    const bytes = epub({ files: { [name]: [incompressible(70_000), { level: 0 }] } });
    expect(() => EpubBook.open(withDeclaredSize(bytes, name, maxEntryBytes + 1))).toThrow(
      new UnreadableBookError(oversizedArchiveText),
    );
  });
});

/** A paragraph carrying `count` attributes: the cheapest nodes to read, to reach the budget. */
const attributed = (count: number) =>
  `<p ${Array.from({ length: count }, (_, i) => `a${i}`).join(" ")}>word</p>`;

/** A book of the given chapters' bodies, in the given reading order (each once by default). */
function bookOf(bodies: string[], order = bodies.map((_, i) => i)) {
  const files: Record<string, string> = {};
  let manifest = "";
  bodies.forEach((body, i) => {
    files[`OEBPS/c${i}.xhtml`] = chapterFile(body);
    manifest += `<item id="c${i}" href="c${i}.xhtml" media-type="application/xhtml+xml"/>`;
  });
  const spine = order.map((i) => `<itemref idref="c${i}"/>`).join("");
  return epub({ manifest, spine, files });
}

describe("books beyond the reader's bounds", () => {
  const deepList = (depth: number) =>
    `<nav epub:type="toc">${'<ol><li><a href="Text/one.xhtml">Part</a>'.repeat(depth)}</nav>`;
  const nested = (depth: number) => `${"<div>".repeat(depth)}<p>deep</p>${"</div>".repeat(depth)}`;

  it.each([
    [
      "contents nested beyond the bound",
      { "OEBPS/nav.xhtml": chapterFile(deepList(100_000)) },
      bookTooDeepText,
    ],
    [
      "a package nested beyond the bound",
      { "META-INF/container.xml": `${"<x>".repeat(maxMarkupDepth + 1)}` },
      bookTooDeepText,
    ],
    [
      "contents of more pieces than a file may make",
      { "OEBPS/nav.xhtml": chapterFile(`<nav epub:type="toc">${attributed(maxFilePieces)}</nav>`) },
      fileTooLargeText,
    ],
  ])("refuses %s as it opens", (_, files, reason) => {
    expect(() => EpubBook.open(epub({ files }))).toThrow(new UnreadableBookError(reason));
  });

  // Each file stays within its own bound, and the book's only in all.
  const withinAFile = attributed(maxFilePieces - 10);

  it.each([
    ["a chapter nested beyond the bound", [nested(100_000)], bookTooDeepText],
    ["a chapter of more nodes than a file may make", [attributed(maxFilePieces)], fileTooLargeText],
    [
      "a paragraph longer than a file may hold",
      [`<p>${"ab ".repeat((maxFilePieces * textCharsPerPiece) / 3)}</p>`],
      fileTooLargeText,
    ],
    [
      "an attribute's value longer than a file may hold",
      [`<p><math alttext="${"ab ".repeat((maxFilePieces * textCharsPerPiece) / 3)}"/></p>`],
      fileTooLargeText,
    ],
    [
      "chapters that make more nodes in all than a book may",
      Array<string>(Math.ceil(maxBookNodes / maxFilePieces) + 1).fill(withinAFile),
      bookTooLargeText,
    ],
  ])("refuses %s when it is read", async (_, bodies, reason) => {
    const book = EpubBook.open(bookOf(bodies));
    const reading = book.eachChapter(() => undefined);
    await expect(reading).rejects.toThrow(new UnreadableBookError(reason));
  });

  it.each([
    ["of a hundred paragraphs", "<p>w</p>".repeat(50), 100],
    ["of nothing", "", 0],
  ])("counts a chapter %s again each time the reading order lists it", async (_, body, nodes) => {
    // The chapter's own nodes, its file's html (and its namespace) and body, and what a
    // chapter costs beyond them.
    const times = Math.ceil(maxBookNodes / (nodes + 3 + chapterOverheadNodes)) + 1;
    const book = EpubBook.open(bookOf([body], Array<number>(times).fill(0)));
    let visited = 0;
    await expect(book.eachChapter(() => visited++)).rejects.toThrow(bookTooLargeText);
    expect(visited).toBeGreaterThan(times * 0.9);
  });

  it("reads a chapter nested to the bound", () => {
    const book = EpubBook.open(bookOf([nested(maxMarkupDepth - 3)]));
    expect(book.chapter(0).words).toBe(1);
  });

  it("converts a chapter again without spending the book's budget on it twice", () => {
    // Large chapters take most of the book's budget, leaving less than one of them; six small
    // ones push them out of the cache.
    const large = Array<string>(Math.floor(maxBookNodes / maxFilePieces) - 1).fill(withinAFile);
    const book = EpubBook.open(bookOf([...large, ...Array<string>(6).fill("<p>w</p>")]));
    for (let i = 0; i < large.length + 6; i++) book.chapter(i);
    expect(book.chapter(0).words).toBe(1);
    expect(book.chapter(1).words).toBe(1);
  });
});

describe("chapters on demand", () => {
  function bookOf(count: number) {
    const files: Record<string, string> = {};
    let manifest = "";
    let spine = "";
    for (let i = 0; i < count; i++) {
      files[`OEBPS/c${i}.xhtml`] = chapterFile(`<p>${"w ".repeat(i + 1)}</p>`);
      manifest += `<item id="c${i}" href="c${i}.xhtml" media-type="application/xhtml+xml"/>`;
      spine += `<itemref idref="c${i}"/>`;
    }
    return EpubBook.open(epub({ manifest, spine, files }));
  }

  it("keeps six converted chapters and drops the first converted", () => {
    const book = bookOf(7);
    const first = book.chapter(0);
    expect(book.chapter(0)).toBe(first);
    for (let i = 1; i < 7; i++) book.chapter(i);
    const again = book.chapter(0);
    expect(again).not.toBe(first);
    expect(again.words).toBe(1);
  });

  it("visits every chapter in order", async () => {
    const book = bookOf(5);
    const seen: [number, number][] = [];
    await book.eachChapter((chapter, index) => seen.push([index, chapter.words]));
    expect(seen).toEqual([
      [0, 1],
      [1, 2],
      [2, 3],
      [3, 4],
      [4, 5],
    ]);
  });
});

describe("entry text", () => {
  it.each([
    [[0xef, 0xbb, 0xbf, 0x61, 0xff], "a\ufffd"],
    [[0xff, 0xfe, 0x61, 0x00], "a"],
    [[0xfe, 0xff, 0x00, 0x61], "a"],
  ])("decodes %j", (bytes, text) => {
    expect(decodeEntry(new Uint8Array(bytes))).toBe(text);
  });
});
