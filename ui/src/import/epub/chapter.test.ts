import { describe, expect, it } from "vitest";
import { ChapterConverter, chapterText, maxTableCells, type TreeNode } from "./chapter";
import { classStyles, maxClassNames } from "./styles";

function convert(body: string, css: string[] = [], path = "Text/ch1.xhtml") {
  const converter = new ChapterConverter({ path, styles: classStyles(css) });
  const chapter = converter.convert(
    `<html><head><title>T</title></head><body>${body}</body></html>`,
  );
  return { ...chapter, blocks: chapter.root.children as unknown as TreeNode[] };
}

/** The tree without the text nodes' wrappers: a compact form to compare. */
function show(node: TreeNode): string {
  if (node.type === "text") return JSON.stringify(node.value);
  if (node.type === "break") return "br";
  if (node.type === "image") return `img(${String(node.url)})`;
  if (node.type === "inlineCode" || node.type === "code") return `${node.type}(${node.value})`;
  return `${node.type}[${(node.children ?? []).map(show).join(",")}]`;
}

describe("chapter conversion: words", () => {
  it.each([
    ["a word split across a span counts once", "<p>W<span>ord</span> two</p>", 2],
    ["a space before the bold word keeps the words apart", "<p>Word <b>two</b></p>", 2],
    ["page numbers count nothing", '<p>one <span class="pagenum" id="p7">7</span> two</p>', 2],
    ["a page break counts nothing", '<p>one<span epub:type="pagebreak" id="p8">8</span></p>', 1],
    [
      "hidden elements count nothing",
      '<p>a <span hidden="">b c</span> <span class="gone">d</span></p>',
      1,
    ],
    [
      "scripts and styles count nothing",
      "<p>a</p><script>var x = 1;</script><style>p{}</style>",
      1,
    ],
    ["media placeholders are not counted", "<p>see <video src='v.mp4'></video> here</p>", 2],
    ["maths counts its alternative text", '<p>so <math alttext="x + y"><mi>x</mi></math></p>', 4],
    ["preformatted text counts whole", "<pre>\n  let a = 1;\n</pre>", 4],
  ])("%s", (_, body, words) => {
    expect(convert(body, [".gone { display: none }"]).words).toBe(words);
  });

  it("gives an empty chapter for an empty body", () => {
    const chapter = convert("  ");
    expect(chapter.blocks).toEqual([]);
    expect(chapter.words).toBe(0);
    expect(chapter.blockStarts).toEqual([]);
  });
});

describe("chapter conversion: anchors and block starts", () => {
  it("records ids at their word and attaches them to the next finished block", () => {
    const chapter = convert(
      '<h1 id="top">Title here</h1><p>one two <span class="pagenum" id="p3">3</span>three</p>' +
        '<div id="box"><p id="inner">four five</p></div><a name="end"></a>',
    );
    expect(chapter.anchors).toEqual(
      new Map([
        ["top", 0],
        // a left-out element met between blocks is noted before its paragraph's words count
        ["p3", 2],
        ["box", 5],
        ["inner", 5],
        ["end", 7],
      ]),
    );
    expect(chapter.blocks.map((b) => b.data?.anchors)).toEqual([
      ["top"],
      ["p3"],
      ["box", "inner", "end"],
    ]);
    expect(chapter.blockStarts).toEqual([0, 2, 5]);
  });
});

describe("chapter conversion: structure", () => {
  it.each([
    [
      "stanza lines become one paragraph with breaks",
      '<div class="stanza"><p>Line one</p><p>Line two</p></div>',
      ['paragraph["Line one",br,"Line two"]'],
    ],
    [
      "a stanza paragraph with its own break stays apart",
      '<div class="Stanza2"><p>a</p><p>b<br/>c</p></div>',
      ['paragraph["a"]', 'paragraph["b",br,"c"]'],
    ],
    [
      "a short large-styled block is a heading",
      '<p class="big">Part One</p>',
      ['heading["Part One"]'],
    ],
    [
      "a long large-styled block stays a paragraph",
      `<p class="big">${"x".repeat(130)}</p>`,
      [`paragraph["${"x".repeat(130)}"]`],
    ],
    [
      "a one-column table turns into paragraphs",
      "<table><caption>Cap</caption><tr><td>a</td></tr><tr><td><p>b</p></td></tr></table>",
      ['paragraph[emphasis["Cap"]]', 'paragraph["a"]', 'paragraph["b"]'],
    ],
    [
      "a spanned cell is followed by an empty cell",
      '<table><tbody><tr><td colspan="2">wide</td></tr><tr><th>a</th><td>b</td></tr></tbody></table>',
      ['table[tableRow[tableCell["wide"],tableCell[]],tableRow[tableCell["a"],tableCell["b"]]]'],
    ],
    [
      "a short row is padded",
      "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td></tr></table>",
      [
        'table[tableRow[tableCell["a"],tableCell["b"],tableCell["c"]],tableRow[tableCell["d"],tableCell[],tableCell[]]]',
      ],
    ],
    [
      "inline styling nests, innermost first",
      '<p><i>a</i> <b class="it">b</b> <del>c</del> x<sup>2</sup> H<sub>2</sub>O <q>q</q> <code> f( ) </code></p>',
      [
        'paragraph[emphasis["a"]," ",strong[emphasis["b"]]," ",delete["c"]," x",superscript["2"]," H",subscript["2"],"O ","“","q","”"," ",inlineCode(f( ))]',
      ],
    ],
    [
      "a noteref inside sup is raised once",
      '<p>w<sup><a epub:type="noteref" href="n.xhtml#n1">1</a></sup> v<a epub:type="noteref" href="#n2">2</a></p>',
      ['paragraph["w",superscript[link["1"]]," v",superscript[link["2"]]]'],
    ],
    [
      "lists keep their items and an ordered start",
      '<ol start="3"><li>a</li><li class="pagenum">9</li><li><p>b</p></li></ol><ul><li> </li></ul>',
      ['list[listItem[paragraph["a"]],listItem[paragraph["b"]]]'],
    ],
    [
      "breaks at the start, doubled or at the end are dropped",
      "<p><br/>a  <br/><br/> b<br/></p>",
      ['paragraph["a",br,"b"]'],
    ],
    [
      "blocks inside inline content are spaced",
      "<p><span>a<div>b</div>c</span></p>",
      ['paragraph["a"," ","b"," ","c"]'],
    ],
    [
      "a horizontal rule",
      "<p>a</p><hr/><p>b</p>",
      ['paragraph["a"]', "thematicBreak[]", 'paragraph["b"]'],
    ],
    [
      "dt is bold and figcaption italic",
      "<dl><dt>T</dt></dl><figure><figcaption>F</figcaption></figure>",
      ['paragraph[strong["T"]]', 'paragraph[emphasis["F"]]'],
    ],
  ])("%s", (_, body, expected) => {
    const css = [
      "/* a comment .big { font-size: 9em } */ p.big { font-size: 1.5em }",
      "@media screen { .it { font-style: ITALIC !important } }",
    ];
    expect(convert(body, css).blocks.map(show)).toEqual(expected);
  });

  it("makes verse code blocks without the common indentation", () => {
    const [block] = convert('<pre class="poem">\n\t\tOne\n\t\t\tTwo\n\n\t\tThree\n</pre>').blocks;
    expect(block).toEqual({ type: "code", value: "One\n    Two\n\nThree", lang: "verse" });
  });

  it("keeps the list start and the image and link addresses of a chapter in a folder", () => {
    const { blocks } = convert(
      '<ol start="3"><li>a</li></ol><p><img src="../Images/p%201.png#x" alt=" A  b "/>' +
        '<a href="notes.xhtml#n1">n</a> <a href="#here">h</a> <a href="ftp://x/y">f</a> ' +
        '<a href="HTTPS://ex.example/">w</a> <a href="mailto:a@b">m</a></p>',
    );
    expect(blocks[0]).toMatchObject({ type: "list", ordered: true, start: 3 });
    const inline = blocks[1].children!;
    expect(inline[0]).toEqual({ type: "image", url: "OEBPS/Images/p 1.png".slice(6), alt: "A b" });
    const links = inline.filter((n) => n.type === "link").map((n) => n.url);
    expect(links).toEqual([
      "#/Text/notes.xhtml#n1",
      "#/Text/ch1.xhtml#here",
      "HTTPS://ex.example/",
      "mailto:a@b",
    ]);
    expect(show(blocks[1])).toContain('"f"');
  });

  it("gives the plain text of a chapter, one line per block", () => {
    const { root } = convert(
      "<h2>Head</h2><p>a  <b>b</b><br/>c</p><blockquote><p>q1</p><p>q2</p></blockquote>" +
        "<table><tr><td>x</td><td>y</td></tr><tr><td>z</td><td>w</td></tr></table><p><img src='i.png'/></p>",
    );
    expect(chapterText(root)).toBe("Head\na b\nc\nq1\nq2\nx y\nz w");
  });
});

describe("chapter conversion: what a small file can spell", () => {
  it("finds the common indent of a poem of half a million lines", () => {
    const [block] = convert(`<pre class="poem">${"  x\n".repeat(500_000)}   y</pre>`).blocks;
    expect(block).toEqual({
      type: "code",
      value: `${"x\n".repeat(500_000)} y`,
      lang: "verse",
    });
  });

  it("keeps blocks and inline nodes beyond the arguments a call can take", () => {
    // More than Node's bound on a call's arguments, some 125,000 (WebKit's is some 500,000).
    const count = 150_000;
    const { blocks } = convert(
      `<div>${"<hr>".repeat(count)}</div><p><span>${"<q/>".repeat(count / 2)}</span></p>`,
    );
    expect(blocks).toHaveLength(count + 1);
    expect(blocks[count].children).toHaveLength(count);
  });

  // The widest row sets the columns of every row: the grid is the rows times the widest.
  const grid = (columns: number, rows: number) =>
    `<table><tr><td colspan="${columns - 1}">a</td><td>b</td></tr>${"<tr><td>c</td></tr>".repeat(rows - 1)}</table>`;
  it.each([
    ["a grid of as many cells as a table may have", "a table", 8000, 8],
    ["a grid of one cell more", "paragraphs", 9143, 7],
    ["a cell spanning a billion columns", "paragraphs", 1_000_000_000, 2],
    ["a wide row above thousands of short ones", "paragraphs", 10_000, 10_000],
  ])("%s reads as %s", (_, kind, columns, rows) => {
    expect(columns * rows <= maxTableCells).toBe(kind === "a table");
    const { blocks } = convert(grid(columns, rows));
    if (kind === "a table") {
      expect(blocks).toHaveLength(1);
      expect(blocks[0].children!.map((row) => row.children!.length)).toEqual(
        Array<number>(rows).fill(columns),
      );
    } else {
      expect(blocks).toHaveLength(rows + 1);
      expect(blocks.slice(0, 3).map(show)).toEqual([
        'paragraph["a"]',
        'paragraph["b"]',
        'paragraph["c"]',
      ]);
    }
  });
});

describe("class styles", () => {
  it("reads the flags of single-class selectors only", () => {
    const styles = classStyles([
      ".i { font-style: oblique } span.b { font-weight: 700 } .c .d { font-weight: bold }",
      ".e.f { font-style: italic } .g, p.h { font-size: 125% } .k { font-size: 1.2em }",
      ".l { font-weight: 500; display: none } .m { font-size: x-large } div { font-style: italic }",
    ]);
    expect(Object.fromEntries(styles)).toEqual({
      i: { italic: true },
      b: { bold: true },
      g: { large: true },
      h: { large: true },
      l: { hidden: true },
      m: { large: true },
    });
  });

  it("reads an element's first classes only, however many it names", () => {
    const many = (first: string, count: number) =>
      `${first} ${Array.from({ length: count }, (_, i) => `x${i}`).join(" ")}`;
    const { blocks } = convert(
      `<p class="${many("i", 1_000_000)}">first</p>` +
        `<p class="${many("", maxClassNames)} i">late</p>`,
      [".i { font-style: italic }"],
    );
    expect(blocks.map(show)).toEqual(['paragraph[emphasis["first"]]', 'paragraph["late"]']);
  });
});
