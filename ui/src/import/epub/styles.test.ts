import { describe, expect, it } from "vitest";
import { classStyles } from "./styles";

const read = (sheet: string) => Object.fromEntries(classStyles([sheet]));

describe("the stylesheet's rules", () => {
  it.each([
    [
      "rules inside at-rule blocks count, the at-rules do not",
      "@media screen { .i { font-style: italic } @supports (x) { .b { font-weight: bold } } }",
      { i: { italic: true }, b: { bold: true } },
    ],
    [
      "comments are taken out, and one left open runs to the end",
      ".i/* } */{ font-style: /* x */ italic } /*/ .b { font-weight: bold }",
      { i: { italic: true } },
    ],
    [
      "a block that holds another is not a rule; the inner one is, from its own brace",
      ".x { .i { font-style: italic } font-weight: bold } .b{font-weight:700}",
      { i: { italic: true }, b: { bold: true } },
    ],
    [
      "an at-rule without a block runs into the next rule's selectors",
      "@import url(a.css); .i { font-style: italic } @charset 'x'; .b, .c { font-weight: 600 }",
      { c: { bold: true } },
    ],
    ["a brace left open holds no rule", ".i { font-style: italic", {}],
    [
      "sizes with and without a point",
      ".a{font-size:1.5em} .b{font-size:.5em} .c{font-size:130%} .d{font-size:2rem} .e{font-size:1.em}",
      { a: { large: true }, c: { large: true }, d: { large: true } },
    ],
  ])("%s", (_, sheet, expected) => {
    expect(read(sheet)).toEqual(expected);
  });
});

describe("the stylesheet reader on a megabyte of the worst text", () => {
  const megabyte = 1 << 20;
  const italic = ".i { font-style: italic }";

  // Each is read once from start to end: a reader that looked ahead again from every place, or
  // backtracked over a run, would take hours over these.
  it.each([
    ["one letter and no brace", "a".repeat(megabyte), {}],
    ["one letter, then a rule", `${"a".repeat(megabyte)}}${italic}`, { i: { italic: true } }],
    [
      "braces that open and never close",
      `${"{".repeat(megabyte)}${italic}`,
      { i: { italic: true } },
    ],
    ["braces that close nothing", `${"}".repeat(megabyte)}${italic}`, { i: { italic: true } }],
    [
      "at-rule blocks opened over and over",
      `${"@media x{".repeat(megabyte / 9)}${italic}`,
      { i: { italic: true } },
    ],
    [
      "comments opened over and over",
      `${italic}${"/*/".repeat(megabyte / 3)}`,
      { i: { italic: true } },
    ],
    ["a comment that never closes", `${italic}/*${"*".repeat(megabyte)}`, { i: { italic: true } }],
    [
      "a size of a million digits",
      `.a{font-size:${"1".repeat(megabyte)}em} .b{font-size:${"1".repeat(megabyte)}.}`,
      { a: { large: true } },
    ],
    [
      "a weight of a million digits",
      `.b{font-weight:${"9".repeat(megabyte)}}`,
      { b: { bold: true } },
    ],
    [
      "a selector of a million letters",
      `p${"a".repeat(megabyte)}, .${"c".repeat(megabyte)}! {font-style:italic}`,
      {},
    ],
    [
      "a million declarations",
      `.i{${";".repeat(megabyte)}font-style:italic}`,
      { i: { italic: true } },
    ],
  ])("%s", (_, sheet, expected) => {
    expect(read(sheet)).toEqual(expected);
  });
});
