import { describe, expect, it } from "vitest";
import { textHead } from "./textHead";

describe("textHead", () => {
  // "é" is two bytes, "€" three and "😀" four (two UTF-16 code units).
  it.each([
    ["abc", 3, "abc", true],
    ["abc", 10, "abc", true],
    ["abcd", 3, "abc", false],
    ["", 0, "", true],
    ["a", 0, "", false],
    ["aé", 2, "a", false],
    ["aé", 3, "aé", true],
    ["a€b", 3, "a", false],
    ["a€b", 4, "a€", false],
    ["😀😀", 4, "😀", false],
    ["😀😀", 7, "😀", false],
    ["😀😀", 8, "😀😀", true],
  ])("cuts %j at %i bytes to %j (whole: %s)", (text, maxBytes, head, whole) => {
    expect(textHead(text, maxBytes)).toEqual({ text: head, whole });
  });
});
