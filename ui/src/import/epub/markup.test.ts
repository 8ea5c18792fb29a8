import { describe, expect, it } from "vitest";
import {
  cleanText,
  decodeReferences,
  firstElement,
  listsWord,
  MarkupBeyondBound,
  MarkupBudget,
  maxMarkupDepth,
  parseMarkup,
  resolveBookAddress,
  textContent,
  type MarkupElement,
} from "./markup";

/** A compact picture of a tree: elements as name[children], texts quoted. */
function shape(node: MarkupElement): string {
  return node.children
    .map((child) =>
      child.kind === "text" ? JSON.stringify(child.value) : `${child.name}[${shape(child)}]`,
    )
    .join(",");
}

describe("markup reader", () => {
  it.each([
    ["nested elements and text", "<p>a<b>b</b>c</p>", 'p["a",b["b"],"c"]'],
    ["an end tag that closes nothing is ignored", "<p>a</i>b</p>", 'p["a","b"]'],
    ["an outer end tag closes what was opened inside", "<div><p><b>x</div>y", 'div[p[b["x"]]],"y"'],
    ["names lose their prefix and case", "<ops:P>x</OPS:p>", 'p["x"]'],
    ["void elements stay closed", "<p>a<br>b<img src=x>c</p>", 'p["a",br[],"b",img[],"c"]'],
    ["a void element takes the text before its own end tag", "<br>x</br>y", 'br["x"],"y"'],
    ["self-closing elements stay closed", "<div/><p>a</p>", 'div[],p["a"]'],
    [
      "comments, declarations and instructions are skipped",
      "<?xml v?><!DOCTYPE html><!-- <p> -->t",
      '"t"',
    ],
    ["CDATA is kept undecoded", "<p><![CDATA[a &amp; <b>]]></p>", 'p["a &amp; <b>"]'],
    [
      "raw text of scripts is one child",
      "<script>if (a<b) x()</SCRIPT>t",
      'script["if (a<b) x()"],"t"',
    ],
    [
      "a < before a digit or a space is text",
      "<p>1 <2 and 3 < 4</p>",
      'p["1 ","<","2 and 3 ","<"," 4"]',
    ],
    ["text without markup is one text", "just & text", '"just & text"'],
    ["an unclosed comment runs to the end", "a<!-- b <p>c", '"a"'],
  ])("%s", (_, markup, expected) => {
    expect(shape(parseMarkup(markup))).toBe(expected);
  });

  it("reads attributes in every quoting, lower-cases names and keeps prefixes", () => {
    const a = firstElement(
      parseMarkup(`<a HREF="x>y" title='it&apos;s' data-n=3 hidden epub:type="noteref" href=z>`),
      "a",
    )!;
    expect(a.attributes).toEqual({
      href: "z",
      title: "it's",
      "data-n": "3",
      hidden: "",
      "epub:type": "noteref",
    });
  });

  it("gives the cleaned text of an element", () => {
    const p = firstElement(parseMarkup("<p>  one\n <i>two</i>\tthree </p>"), "p");
    expect(textContent(p!)).toBe("  one\n two\tthree ");
    expect(cleanText(p)).toBe("one two three");
    expect(cleanText(firstElement(parseMarkup("<p> </p>"), "p"))).toBeUndefined();
  });
});

/** The error a reading throws, or nothing. */
function failureOf(read: () => unknown): unknown {
  try {
    read();
  } catch (error) {
    return error;
  }
  return undefined;
}

describe("the markup reader's bounds", () => {
  const nested = (depth: number, open = "<div>", close = "</div>") =>
    `${open.repeat(depth)}words${close.repeat(depth)}`;

  it.each([
    ["elements nested to the bound", nested(maxMarkupDepth), undefined],
    ["a void element at the bound's depth", nested(maxMarkupDepth - 1) + "<br>", undefined],
    ["elements nested one deeper", nested(maxMarkupDepth + 1), "depth"],
    ["a hundred thousand nested elements", nested(100_000), "depth"],
    // Paragraphs that are never closed nest in one another, as every unclosed element does.
    ["unclosed paragraphs beyond the bound", "<p>a".repeat(maxMarkupDepth + 1), "depth"],
    ["many closed siblings", "<p>a</p>".repeat(10 * maxMarkupDepth), undefined],
  ])("%s", (_, markup, bound) => {
    const failure = failureOf(() => parseMarkup(markup));
    if (bound === undefined) expect(failure).toBeUndefined();
    else expect(failure).toMatchObject({ name: "MarkupBeyondBound", bound });
  });

  it("goes over a tree nested to the bound without running out of stack", () => {
    const tree = parseMarkup(nested(maxMarkupDepth, "<span>", "</span>"));
    expect(textContent(tree)).toBe("words");
    expect(firstElement(tree, "b")).toBeUndefined();
  });

  it("counts elements, their attributes and texts, the budget shared by readings", () => {
    // One element with two attributes and two texts: five nodes.
    const markup = '<p class="a" hidden>one</p>two';
    const budget = new MarkupBudget(9);
    parseMarkup(markup, budget);
    expect(budget.left).toBe(4);
    expect(failureOf(() => parseMarkup(markup, budget))).toEqual(
      new MarkupBeyondBound("size", budget),
    );
    expect(failureOf(() => parseMarkup(markup, new MarkupBudget(5)))).toBeUndefined();
  });

  it("counts the characters of texts and values, when told, and spends from the outer budget", () => {
    const outer = new MarkupBudget(100);
    // Three nodes, and 7 + 10 characters at 4 a node: one more for the value, two for the text.
    const inner = new MarkupBudget(8, 4, outer);
    parseMarkup('<p title="1234567">0123456789</p>', inner);
    expect([inner.left, outer.left]).toEqual([2, 97]);
    const failure = failureOf(() => parseMarkup('<p title="1234567">0123456789</p>', inner));
    expect(failure).toEqual(new MarkupBeyondBound("size", inner));
    // The outer budget runs out first: the error names it.
    const small = new MarkupBudget(1);
    expect(failureOf(() => parseMarkup("<p>text</p>", new MarkupBudget(100, 4, small)))).toEqual(
      new MarkupBeyondBound("size", small),
    );
  });

  it("stops reading an element's attributes once the budget is spent", () => {
    const attributes = Array.from({ length: 200_000 }, (_, i) => `a${i}`).join(" ");
    const budget = new MarkupBudget(1000);
    expect(failureOf(() => parseMarkup(`<p ${attributes}>x</p>`, budget))).toEqual(
      new MarkupBeyondBound("size", budget),
    );
    expect(budget.left).toBe(-1);
  });
});

describe("the markup reader on a megabyte of the worst text", () => {
  const megabyte = 1 << 20;
  /** How many elements and texts a tree holds, and its text. */
  const summary = (tree: MarkupElement) => {
    const counts = { elements: 0, texts: 0 };
    const visit = (node: MarkupElement) => {
      for (const child of node.children) {
        if (child.kind === "text") counts.texts += 1;
        else {
          counts.elements += 1;
          visit(child);
        }
      }
    };
    visit(tree);
    return { ...counts, text: textContent(tree) };
  };
  const ones = "<1".repeat(30_000);

  // Each is read once from start to end: a reader that looked ahead again from every "<" that
  // opens nothing, or backtracked over a run, would take hours over these.
  it.each([
    [
      '"<1" over and over before a long comment',
      `${ones}<!--${"x".repeat(megabyte)}--><p>after</p>`,
      { elements: 1, texts: 60_001, text: `${ones}after` },
    ],
    [
      '"<" alone',
      "<".repeat(megabyte),
      { elements: 0, texts: megabyte, text: "<".repeat(megabyte) },
    ],
    [
      '"<" before a space, with no ">" anywhere',
      "< ".repeat(megabyte / 2),
      { elements: 0, texts: megabyte, text: "< ".repeat(megabyte / 2) },
    ],
    [
      "a quoted value that never closes",
      `<p class="${"x ".repeat(megabyte / 2)}`,
      { elements: 1, texts: 0, text: "" },
    ],
    ["comments that never close", "<!--".repeat(megabyte / 4), { elements: 0, texts: 0, text: "" }],
    [
      "instructions and declarations that never close",
      "<?<!".repeat(megabyte / 4),
      { elements: 0, texts: 0, text: "" },
    ],
    [
      "a character section that never closes",
      `<![CDATA[${"]]".repeat(megabyte / 2)}`,
      { elements: 0, texts: 1, text: "]]".repeat(megabyte / 2) },
    ],
    [
      "references that never end",
      `&#${"1".repeat(megabyte)}&#x${"a".repeat(megabyte)}&${"b".repeat(megabyte)}`,
      {
        elements: 0,
        texts: 1,
        text: `&#${"1".repeat(megabyte)}&#x${"a".repeat(megabyte)}&${"b".repeat(megabyte)}`,
      },
    ],
    [
      "void elements each looking ahead for its end tag",
      `${"<br></b>".repeat(megabyte / 8)}<br>${"</b".repeat(megabyte / 3)}`,
      { elements: megabyte / 8 + 1, texts: 0, text: "" },
    ],
  ])("%s", (_, markup, expected) => {
    expect(summary(parseMarkup(markup))).toEqual(expected);
  });

  it("reads an element's attributes after a value that never closes", () => {
    const p = firstElement(parseMarkup(`<p id=a title="${"x ".repeat(megabyte / 2)}`), "p")!;
    expect(p.attributes).toEqual({ id: "a", title: "", x: "" });
  });
});

describe("lists of words", () => {
  it.each([
    ["noteref", true],
    ["x noteref", true],
    ["x\tnoteref\ny", true],
    ["noterefs", false],
    ["a-noteref", false],
    ["footnote noter", false],
    ["", false],
  ])("%j holds noteref: %s", (list, holds) => {
    expect(listsWord(list, "noteref")).toBe(holds);
  });

  it("finds a word after a million that only begin like it", () => {
    expect(listsWord(`${"noterefx ".repeat(1_000_000)}noteref`, "noteref")).toBe(true);
  });
});

describe("character references", () => {
  it.each([
    ["&lang;&rang;", "\u2329\u232a"],
    ["&amp;&lt;&apos;&nbsp;&eacute;&euro;&hearts;&Omega;&sigmaf;", "&<'\u00a0é€♥Ως"],
    ["&#65;&#x42;&#X43;", "ABC"],
    ["&#0; &#x110000; &#1114111;", "&#0; &#x110000; \u{10ffff}"],
    ["&notanentity; &copy &", "&notanentity; &copy &"],
  ])("%s", (text, expected) => {
    expect(decodeReferences(text)).toBe(expected);
  });
});

describe("book addresses", () => {
  it.each([
    ["OEBPS/Text", "ch1.xhtml", { path: "OEBPS/Text/ch1.xhtml" }],
    ["OEBPS/Text", "../Images/a%20b.png", { path: "OEBPS/Images/a b.png" }],
    ["OEBPS", "./Text//ch2.xhtml#sec%201", { path: "OEBPS/Text/ch2.xhtml", fragment: "sec 1" }],
    ["", "a/../../b.xhtml#", { path: "b.xhtml" }],
    ["", "bad%zz.xhtml", { path: "bad%zz.xhtml" }],
  ])("%s + %s", (folder, address, expected) => {
    expect(resolveBookAddress(folder, address)).toEqual(expected);
  });
});
