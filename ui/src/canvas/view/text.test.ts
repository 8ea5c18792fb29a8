import { describe, expect, it } from "vitest";
import { canvasFont, cutToWidth, fittingPrefix, wrapToWidth, type TextMeasurer } from "./text";

/** Every code point is 10 px wide, spaces included: widths are easy to reason about. */
const measurer: TextMeasurer = {
  measureText: (text: string) => ({ width: [...text].length * 10 }) as TextMetrics,
};

describe("canvasFont", () => {
  it("writes weight, size with two decimals and family", () => {
    expect(canvasFont(12, "Sans")).toBe("500 12.00px Sans");
    expect(canvasFont(13.456, '"DM Sans", sans-serif', 650)).toBe(
      '650 13.46px "DM Sans", sans-serif',
    );
  });
});

describe("cutToWidth", () => {
  it.each([
    ["a text that fits is unchanged", "hello", 50, "hello"],
    ["cut with an ellipsis", "hello world", 60, "hello…"],
    ["trailing spaces go before the ellipsis", "ab   cdef", 50, "ab…"],
    ["not even one character and the ellipsis fit", "hello", 15, ""],
    ["one character and the ellipsis", "hello", 20, "h…"],
    ["never inside a surrogate pair", "📚📚📚📚", 30, "📚📚…"],
    ["the empty text", "", 0, ""],
  ])("%s", (_name, text, width, cut) => {
    expect(cutToWidth(measurer, text, width)).toBe(cut);
  });
});

describe("fittingPrefix", () => {
  it.each([
    ["the longest prefix that fits", "abcdef", 35, "abc"],
    ["at least one character", "abcdef", 5, "a"],
    ["a whole surrogate pair as its one character", "😀abc", 5, "😀"],
    ["whole characters only", "a😀b😀", 25, "a😀"],
  ])("%s", (_name, word, width, prefix) => {
    expect(fittingPrefix(measurer, word, width)).toBe(prefix);
  });
});

describe("wrapToWidth", () => {
  it.each([
    ["an empty text gives one empty line", "", 100, 3, [""]],
    ["words fill lines greedily", "aa bb cc dd", 50, 3, ["aa bb", "cc dd"]],
    ["the last line takes the rest, cut", "aa bb cc dd ee ff", 50, 2, ["aa bb", "cc d…"]],
    ["one line cuts at the first misfit", "aa bb cc", 50, 1, ["aa b…"]],
    ["a long word is broken", "abcdefghij", 40, 3, ["abcd", "efgh", "ij"]],
    ["a long word over two lines", "abcdefghijklmnop", 40, 2, ["abcd", "efg…"]],
    ["a long word after a short one", "ab cdefghij", 40, 3, ["ab", "cdef", "ghij"]],
    ["emoji are never split", "😀😀😀😀😀", 20, 3, ["😀😀", "😀😀", "😀"]],
    ["a text that cannot show at all", "abc", 5, 2, ["a", ""]],
  ])("%s", (_name, text, width, maxLines, lines) => {
    const wrapped = wrapToWidth(measurer, text, width, maxLines);
    expect(wrapped).toEqual(lines.filter((line, i) => line !== "" || i === 0));
    expect(wrapped.length).toBeLessThanOrEqual(Math.max(1, maxLines));
    for (const line of wrapped.slice(0, -1)) expect(line.endsWith("…")).toBe(false);
  });

  it("ends even when nothing fits at all", () => {
    expect(wrapToWidth(measurer, "a  b", -1, 3)).toEqual(["a", "b"]);
  });
});
