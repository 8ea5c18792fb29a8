import { describe, expect, it } from "vitest";
import { fileNameFromTitle, freeName, maxNameBytes, splitFileName, stemWithSuffix } from "./names";

const utf8 = (text: string) => new TextEncoder().encode(text).length;

describe("fileNameFromTitle", () => {
  it.each([
    ["Notes: a/b?", "Canvas", "Notes a b"],
    ["  ..Report.. ", "Canvas", "Report"],
    ["???", "Page", "Page"],
    ["", "Untitled", "Untitled"],
    ["a\u0000b\u007fc\td", "File", "a b c d"],
    ["line one\r\n\u2028line two", "Note", "line one line two"],
    ["con", "File", "con_"],
    ["Con", "File", "Con_"],
    ["LPT9", "File", "LPT9_"],
    ["COM0", "File", "COM0"],
    ["com10", "File", "com10"],
    ["con.txt", "File", "con.txt"],
    ["<<>>", "...", "..."],
  ])("%j with fallback %j gives %j", (title, fallback, name) => {
    expect(fileNameFromTitle(title, fallback)).toBe(name);
  });

  it("keeps 80 code points, counting a character outside the basic plane once", () => {
    expect(fileNameFromTitle("😀".repeat(100), "x")).toBe("😀".repeat(50));
    expect(Array.from(fileNameFromTitle("é".repeat(100), "x"))).toHaveLength(80);
  });

  it("drops a trailing space and dots left at the cut", () => {
    expect(fileNameFromTitle("a".repeat(76) + " ...tail", "x")).toBe("a".repeat(76));
  });

  it("stays within the byte limit and never splits a character", () => {
    const emoji = fileNameFromTitle("😀".repeat(100), "x");
    expect(utf8(emoji)).toBeLessThanOrEqual(maxNameBytes);
    expect(emoji).not.toMatch(/[\ud800-\udbff]$/);
    const mixed = fileNameFromTitle("ab" + "語".repeat(90), "x");
    expect(utf8(mixed)).toBeLessThanOrEqual(maxNameBytes);
    expect(mixed).toBe("ab" + "語".repeat(66));
  });
});

describe("splitFileName", () => {
  it.each([
    ["Report.PDF", "Report", ".pdf"],
    [".bashrc", "bashrc", ""],
    ["archive.tar.gz", "archive.tar", ".gz"],
    ["photo.__", "photo", ""],
    ["C:\\dir\\a.txt", "a", ".txt"],
    ["folder/b.M-P3", "b", ".mp3"],
    ["trailing.", "trailing", ""],
    ["???.md", "File", ".md"],
  ])("%j gives stem %j and extension %j", (name, stem, extension) => {
    expect(splitFileName(name, "File")).toEqual({ stem, extension });
  });

  it("cuts an absurd extension so the name still fits the file system", () => {
    expect(splitFileName("a." + "x".repeat(300), "File").extension).toBe("." + "x".repeat(16));
  });
});

describe("freeName", () => {
  it.each([
    [[], "Report.pdf"],
    [["Report.pdf"], "Report 2.pdf"],
    [["Report.pdf", "Report 2.pdf", "Report 3.pdf"], "Report 4.pdf"],
    [["Report 2.pdf"], "Report.pdf"],
  ])("with %j taken gives %j", (taken, name) => {
    expect(freeName("Report", ".pdf", (n) => taken.includes(n))).toBe(name);
  });
});

describe("stemWithSuffix", () => {
  const suffix = " (kept aside 2026-05-01 10.30)";

  it.each([
    ["a short stem", "Idea", "Idea" + suffix],
    ["no stem", "", suffix.trimStart()],
  ])("keeps %s whole", (_, stem, name) => {
    expect(stemWithSuffix(stem, suffix)).toBe(name);
  });

  it.each([
    ["bytes", "語".repeat(120)],
    ["code points", "a".repeat(120)],
    ["characters outside the basic plane", "😀".repeat(90)],
  ])(
    "cuts a long stem by whole characters, keeping the suffix, within the %s of a name",
    (_, stem) => {
      const name = stemWithSuffix(stem, suffix);
      expect(name.endsWith(suffix)).toBe(true);
      expect(utf8(name)).toBeLessThanOrEqual(maxNameBytes);
      expect(Array.from(name).length).toBeLessThanOrEqual(80);
      expect(stem.startsWith(name.slice(0, -suffix.length))).toBe(true);
      expect(name).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
    },
  );
});
