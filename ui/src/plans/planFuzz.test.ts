// The plan parser on any input: random and adversarial texts never throw, and texts built to
// make a backtracking pattern take quadratic or exponential time parse at once.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parsePlan } from "./plan";

const megabyte = 1 << 20;
const header = "# Pellory plan: x\n";

describe("plan parser on any input", () => {
  it("never throws and always answers a plan or nothing", () => {
    const pieces = fc.constantFrom(
      "# Pellory plan:",
      "#",
      " ",
      "\t",
      "\n",
      "\r\n",
      "-",
      "*",
      "1.",
      "2)",
      "[x] ",
      "book:",
      "goal:",
      "**",
      "_",
      '"',
      "(",
      "1999",
      ")",
      " by ",
      "https://e.com/a",
      "```",
      "Chapter 1-3",
      "(2h)",
      ":",
      "\u2028",
    );
    fc.assert(
      fc.property(fc.array(fc.oneof(pieces, fc.string()), { maxLength: 60 }), (parts) => {
        const plan = parsePlan(parts.join(""));
        if (plan !== undefined) {
          expect(plan.items.length + plan.about.length).toBeGreaterThan(0);
          for (const [from, to] of plan.order) expect(to).toBe(from + 1);
        }
      }),
      { numRuns: 500 },
    );
  });

  it.each([
    [
      "a header with a megabyte of spaces and no end",
      `# Pellory plan:${" ".repeat(megabyte)}\u2028`,
    ],
    ["a header name of hashes and spaces", `# Pellory plan: ${"# ".repeat(megabyte / 2)}x`],
    ["a list line of spaces", `${header}-${" ".repeat(megabyte)}\u2028`],
    ["an item of emphasis", `${header}- ${"*_".repeat(megabyte / 2)}`],
    ["a year hunt over spaces", `${header}- book: ${" (".repeat(megabyte / 2)}`],
    ["a book of 'by's", `${header}- book: ${" by".repeat(megabyte / 3)}`],
    ["many addresses in one item", `${header}- ${"http://a.b/ ".repeat(megabyte / 12)}`],
    ["many short lines", `${header}${"- goal: a (1h)\n  - s\n".repeat(megabyte / 22)}`],
    ["one deep step run", `${header}- goal: g\n${"  - 1-500\n".repeat(megabyte / 10)}`],
  ])(
    "parses %s",
    (_, text) => {
      expect(() => parsePlan(text)).not.toThrow();
    },
    // Generous for a busy machine: a pattern that backtracked would take hours, not seconds.
    60_000,
  );
});
