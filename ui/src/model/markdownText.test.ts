import { describe, expect, it } from "vitest";
import { countMarkdownWords, countWords, stripTitleHeading, titleFromText } from "./markdownText";

describe("titleFromText", () => {
  it.each([
    ["---\n# **Deep** work ##\nbody", "Deep work"],
    ["- [x] Buy milk", "Buy milk"],
    ["1) [ ] Call _home_", "Call home"],
    ["", "Untitled"],
    ["\n   \n", "Untitled"],
    ["```js\ncode\n```", "code"],
    ["~~~\n~~~", "Untitled"],
    ["#", "Untitled"],
    ["#1 priority", "#1 priority"],
    ["## Closing # stays#", "Closing # stays#"],
    ["**`nested`** ~~old~~", "nested old"],
    ["  Plain title  ", "Plain title"],
  ])("titleFromText(%j) is %j", (text, title) => {
    expect(titleFromText(text)).toBe(title);
  });

  it("cuts a long line to 119 characters and an ellipsis", () => {
    const title = titleFromText("x".repeat(200));
    expect(title).toBe(`${"x".repeat(119)}…`);
    expect(titleFromText(`${"y".repeat(110)}          ${"z".repeat(20)}`)).toBe(
      `${"y".repeat(110)}…`,
    );
    expect(titleFromText("x".repeat(120))).toBe("x".repeat(120));
  });

  it("never cuts inside a character made of two code units", () => {
    const title = titleFromText("😀".repeat(130));
    expect(title).toBe(`${"😀".repeat(119)}…`);
  });

  it("reads long hostile lines in one pass", () => {
    // A backtracking pattern would not finish these within the test's time-out.
    expect(titleFromText(`a${" ".repeat(100_000)}#b`)).toMatch(/^a/);
    expect(titleFromText(`*${"_a".repeat(50_000)}`)).toMatch(/…$/);
    expect(titleFromText(`#${" ".repeat(100_000)}`)).toBe("Untitled");
  });
});

describe("stripTitleHeading", () => {
  it.each([
    ["\n\n# Plan\n\nStep one", "Plan", "Step one"],
    ["\n\n# Plan\n\nStep one", "Other", "\n\n# Plan\n\nStep one"],
    ["Plan\n\nStep one", "Plan", "Plan\n\nStep one"],
    ["## **Plan**\r\n\r\nStep", "Plan", "Step"],
    ["", "Untitled", ""],
  ])("stripTitleHeading(%j, %j) is %j", (text, title, stripped) => {
    expect(stripTitleHeading(text, title)).toBe(stripped);
  });
});

describe("word counts", () => {
  it.each([
    ["# Title\n- [ ] one two\n| a | b |\n~~~js\ncode\n~~~", 6],
    ["# \n- \n* \n---\n***\n___\n   ", 0],
    ["1. one\n  2) two\n+ three", 3],
    ["Hello, world!", 2],
    ["", 0],
  ])("countMarkdownWords(%j) is %d", (text, count) => {
    expect(countMarkdownWords(text)).toBe(count);
  });

  it("counts runs of non-blank characters", () => {
    expect(countWords("  a  b\tc\n")).toBe(3);
    expect(countWords("   ")).toBe(0);
  });

  it("counts the runs a pattern's \\S+ finds, over every kind of white space", () => {
    // Every code unit a pattern takes for white space, some that look like it but are not, a
    // surrogate pair, and letters, in random mixes.
    const units = [
      ..."\t\n\v\f\r \u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000\ufeff",
      ..."\u0085\u180e\u200b\u0000\u00ad",
      "\ud83d\ude00",
      ..."ab",
    ];
    let seed = 7;
    const next = () => (seed = (seed * 48271) % 2147483647);
    for (let trial = 0; trial < 500; trial++) {
      const text = Array.from({ length: next() % 30 }, () => units[next() % units.length]).join("");
      expect(countWords(text)).toBe(text.match(/\S+/g)?.length ?? 0);
    }
  });
});
