import { describe, expect, it } from "vitest";
import {
  cleanText,
  decodeReferences,
  firstElement,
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
