import { describe, expect, it } from "vitest";
import { shortAuthorList, splitAuthors } from "./authors";
import { newId } from "./ids";

describe("newId", () => {
  it("writes the time in nine base-36 characters and ten random ones", () => {
    const id = newId(0);
    expect(id).toMatch(/^000000000[0-9a-z]{10}$/);
    expect(newId(36 ** 3)).toMatch(/^000001000/);
  });

  it("gives identifiers of one millisecond the same prefix and different tails", () => {
    const a = newId(1_700_000_000_000);
    const b = newId(1_700_000_000_000);
    expect(a.slice(0, 9)).toBe(b.slice(0, 9));
    expect(a).not.toBe(b);
  });

  it("sorts identifiers by their times", () => {
    const times = [5, 1_000, 35, 1_700_000_000_000, 36];
    const sorted = times.map((t) => ({ t, id: newId(t) })).sort((x, y) => (x.id < y.id ? -1 : 1));
    expect(sorted.map((e) => e.t)).toEqual([...times].sort((x, y) => x - y));
  });

  it("keeps a fractional or negative time out of the identifier's characters", () => {
    expect(newId(12.7)).toMatch(/^00000000c[0-9a-z]{10}$/);
    expect(newId(-5)).toMatch(/^000000000/);
  });
});

describe("author names", () => {
  it.each([
    ["A. Writer, Jr., B. Author", ["A. Writer, Jr.", "B. Author"]],
    ["A. Writer, PhD", ["A. Writer, PhD"]],
    ["A. Writer, iii", ["A. Writer, iii"]],
    ["A, A, B", ["A", "B"]],
    [" , ", []],
    ["Jr.", ["Jr."]],
    ["", []],
  ])("splitAuthors(%j)", (text, names) => {
    expect(splitAuthors(text)).toEqual(names);
  });

  it.each([
    ["A, B", "A, B"],
    ["A, B, C", "A and 2 others"],
    ["A, A, A", "A"],
    ["A. Writer, Jr.", "A. Writer, Jr."],
  ])("shortAuthorList(%j) is %j", (text, short) => {
    expect(shortAuthorList(text)).toBe(short);
  });
});
