import { describe, expect, it } from "vitest";
import { parseHours, splitLineDuration } from "./durations";

describe("splitLineDuration", () => {
  it.each([
    ["Setting up 12:30", "Setting up", 12.5 / 60],
    ["Intro 1:02:03", "Intro", 1 + 2 / 60 + 3 / 3600],
    ["Lecture 1-12 45 min", "Lecture 1-12", 0.75],
    ["Reading (45 min)", "Reading", 0.75],
    ["Reading [ 1.5h ]  ", "Reading", 1.5],
    ["Deep dive 2 HOURS", "Deep dive", 2],
    ["Warm up 5m", "Warm up", 5 / 60],
    ["Part 3 90mins", "Part 3", 1.5],
    ["45 min", "", 0.75],
    ["Odd 10:5:30", "Odd", 10 + 5 / 60 + 30 / 3600],
    ["Glued 112:30", "Glued 1", 12.5 / 60],
    ["v1.2.5h", "v1.", 2.5],
    // A comma is no decimal separator here: only "5h" is the duration.
    ["Price 1,5h", "Price 1,", 5],
  ])("%j ends with a duration", (line, rest, hours) => {
    const found = splitLineDuration(line);
    expect(found?.rest).toBe(rest);
    expect(found?.hours).toBeCloseTo(hours, 10);
  });

  it.each([
    "Intro to closures",
    "Chapter 1-20",
    "20",
    "Season 1:",
    "Notes 12:3",
    "Whatever 5 xh",
    "12.h",
    "Two hours",
    `${"9".repeat(400)} h`,
  ])("%j carries no duration", (line) => {
    expect(splitLineDuration(line)).toBeUndefined();
  });
});

describe("parseHours", () => {
  it.each([
    ["2", 2],
    [" 1,5 ", 1.5],
    ["1.25", 1.25],
    ["1h30m", 1.5],
    ["1h 30m", 1.5],
    ["90 min", 1.5],
    ["45 minutes", 0.75],
    ["2 Hours", 2],
    ["3 m", 1 / 12],
    ["0.01", 1 / 12],
  ])("%j is %d hours", (text, hours) => {
    expect(parseHours(text)).toBeCloseTo(hours, 10);
  });

  it.each(["0", "-1", "abc", "2h30", "", "   ", "0h 0m", "1e400", "h", "1,5h"])(
    "%j gives nothing",
    (text) => {
      expect(parseHours(text)).toBeUndefined();
    },
  );
});

describe("hostile input", () => {
  // A backtracking pattern would not finish these within the test's time-out.
  it("scans long runs of blanks, digits and colons in one pass", () => {
    const texts = [
      `a${" ".repeat(100_000)}b`,
      `${"1:".repeat(50_000)}x`,
      `${"9".repeat(100_000)}.`,
      `${" ".repeat(100_000)}1h x`,
    ];
    expect(texts.map((text) => splitLineDuration(text)?.hours)).toEqual([
      undefined,
      undefined,
      undefined,
      undefined,
    ]);
    expect(texts.map(parseHours)).toEqual([undefined, undefined, undefined, undefined]);
  });
});
