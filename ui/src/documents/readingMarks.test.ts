import { describe, expect, it } from "vitest";
import {
  bookMinMove,
  bookPageLine,
  bookReadingMark,
  contentsIndent,
  isReportableMark,
  pdfPageLine,
  pdfReadingMark,
} from "./readingMarks";

describe("reading marks", () => {
  it("gives a PDF page the progress at its start, and 1 at the end", () => {
    expect(pdfReadingMark({ page: 8, pages: 10, atEnd: false })).toEqual({
      key: "8:false",
      fraction: 0.7,
    });
    expect(pdfReadingMark({ page: 10, pages: 10, atEnd: true }).fraction).toBe(1);
  });

  it("keys a book place by chapter, words and end", () => {
    const position = { place: { chapter: 2, words: 40 }, fraction: 0.99, atEnd: true, entry: 1 };
    expect(bookReadingMark(position)).toEqual({ key: "2:40:true", fraction: 1 });
  });

  // A book of 1000 words: 25 words are 0.025 of it.
  const minMove = bookMinMove(1000);
  it.each([
    {
      name: "the same place",
      last: ["3:10:false", 0.5],
      mark: ["3:10:false", 0.6],
      reported: false,
    },
    {
      name: "a move of fewer words",
      last: ["3:10:false", 0.5],
      mark: ["3:30:false", 0.52],
      reported: false,
    },
    {
      name: "a move of enough words",
      last: ["3:10:false", 0.5],
      mark: ["3:40:false", 0.53],
      reported: true,
    },
    {
      name: "reaching the end nearby",
      last: ["3:10:false", 0.99],
      mark: ["3:20:true", 1],
      reported: true,
    },
    {
      name: "leaving the end nearby",
      last: ["3:20:true", 1],
      mark: ["3:10:false", 0.99],
      reported: true,
    },
  ])("reports $name: $reported", ({ last, mark, reported }) => {
    const as = ([key, fraction]: (string | number)[]) => ({
      key: key as string,
      fraction: fraction as number,
    });
    expect(isReportableMark(as(last), as(mark), minMove)).toBe(reported);
  });

  it("reports every move of a book without words and of a PDF", () => {
    expect(bookMinMove(0)).toBe(0);
    expect(
      isReportableMark({ key: "1:false", fraction: 0 }, { key: "2:false", fraction: 0.1 }, 0),
    ).toBe(true);
  });

  it("names the place being read", () => {
    expect(pdfPageLine({ page: 1, pages: 1, atEnd: true })).toBe("p. 1 of 1");
    expect(pdfPageLine({ page: 1, pages: 0, atEnd: false })).toBe("");
    expect(bookPageLine(0.429, "Chapter Two")).toBe("Chapter Two · 42%");
    expect(bookPageLine(1, undefined)).toBe("100%");
  });

  it("indents contents entries by depth up to three steps", () => {
    expect([0, 1, 3, 4, 5].map(contentsIndent)).toEqual([0, 14, 42, 42, 42]);
  });
});
