import { describe, expect, it } from "vitest";
import { parseUnitLine, parseUnitLines, sectionHeading } from "./unitLines";

const titles = (text: string) => parseUnitLines(text).map((line) => line.title);
const numbers = (first: number, last: number, label = "") =>
  Array.from({ length: last - first + 1 }, (_, i) => `${label}${first + i}`);

describe("parseUnitLines: the units help's examples", () => {
  it.each([
    ["Intro to closures", ["Intro to closures"]],
    ["20", numbers(1, 20)],
    ["5-12", numbers(5, 12)],
    ["5 to 12", numbers(5, 12)],
    ["5..12", numbers(5, 12)],
    ["5...12", numbers(5, 12)],
    ["5 – 12", numbers(5, 12)],
    ["5…12", numbers(5, 12)],
    ["Chapter 1-20", numbers(1, 20, "Chapter ")],
    ["Part A 1 TO 3", numbers(1, 3, "Part A ")],
    ["- Week 2-4", numbers(2, 4, "Week ")],
  ])("%j gives %j", (text, expected) => {
    expect(titles(text)).toEqual(expected);
  });

  it("gives every part of a timed range the line's hours", () => {
    const lines = parseUnitLines("Lecture 1-12 45 min");
    expect(lines).toHaveLength(12);
    expect(lines[0]).toEqual({ title: "Lecture 1", hours: 0.75 });
    expect(lines[11]).toEqual({ title: "Lecture 12", hours: 0.75 });
  });

  it("gives a clock its own duration", () => {
    expect(parseUnitLines("Setting up 12:30")).toEqual([{ title: "Setting up", hours: 12.5 / 60 }]);
  });

  it.each(["1-1", "12-5", "1-600", "Chapter1-20"])("%j is one part, not a range", (text) => {
    expect(titles(text)).toEqual([text]);
  });
});

describe("parseUnitLines: markers, sections and counts", () => {
  it.each([
    ["- Reading (45 min)", "Reading", 0.75],
    ["* Reading", "Reading", undefined],
    ["• Reading", "Reading", undefined],
    ["1. Intro", "Intro", undefined],
    ["(2) Setup", "Setup", undefined],
    ["3: Wrap up 1h", "Wrap up", 1],
    ["Chapter 3: Intro", "Intro", undefined],
    ["lecture 4 - Graphs", "Graphs", undefined],
    ["Chapter 3", "Chapter 3", undefined],
    ["- 45 min", "- 45 min", 0.75],
  ])("%j gives %j", (text, title, hours) => {
    expect(parseUnitLines(text)).toEqual([hours === undefined ? { title } : { title, hours }]);
  });

  it("puts lines under the heading before them", () => {
    const text = "Warm up\nSeason 1:\n  Pilot \r\n\nFinale\nINTRODUCTION\nHello";
    expect(parseUnitLines(text)).toEqual([
      { title: "Warm up" },
      { title: "Pilot", section: "Season 1" },
      { title: "Finale", section: "Season 1" },
      { title: "Hello", section: "INTRODUCTION" },
    ]);
  });

  it.each([
    ["Season 1:", "Season 1"],
    ["Season 1 :", "Season 1"],
    ["INTRODUCTION", "INTRODUCTION"],
    ["PART ONE", "PART ONE"],
    ["DAY 1", undefined],
    ["INTRO 12:30", undefined],
    ["Intro", undefined],
    ["ÉTÉ DAY", "ÉTÉ DAY"],
    ["ÉTÉ 1", undefined],
  ])("sectionHeading(%j) is %j", (line, name) => {
    expect(sectionHeading(line)).toBe(name);
  });

  it("expands a bare count only when it stands alone in its group", () => {
    expect(titles("20\nOther")).toEqual(["20", "Other"]);
    expect(titles("Intro\nPART ONE\n3")).toEqual(["Intro", "1", "2", "3"]);
    expect(parseUnitLines("Week 1:\n3 10m")[2]).toEqual({
      title: "3",
      hours: 10 / 60,
      section: "Week 1",
    });
    expect(titles("1")).toEqual(["1"]);
    expect(titles("501")).toEqual(["501"]);
  });

  it("skips blank lines and gives nothing for an empty text", () => {
    expect(parseUnitLines("\n  \n")).toEqual([]);
  });
});

describe("parseUnitLine", () => {
  it("reads one line without range expansion or sections", () => {
    expect(parseUnitLine("Chapter 1-20")).toEqual({ title: "Chapter 1-20" });
    expect(parseUnitLine("Season 1:")).toEqual({ title: "Season 1:" });
    expect(parseUnitLine("- Reading 1.5h")).toEqual({ title: "Reading", hours: 1.5 });
    expect(parseUnitLine("   ")).toBeUndefined();
  });
});

describe("hostile input", () => {
  // A backtracking pattern would not finish these within the test's time-out.
  it("reads long lines of blanks, digits and markers in one pass", () => {
    const long = [
      `Chapter ${" ".repeat(50_000)}1${" ".repeat(50_000)}x`,
      `${"a ".repeat(50_000)}1-`,
      `${"-".repeat(100_000)}`,
      `chapter 1${" ".repeat(100_000)}`,
      `${"A".repeat(100_000)}1:`,
    ].join("\n");
    // The last line is a heading, so four parts.
    expect(parseUnitLines(long)).toHaveLength(4);
  });
});
