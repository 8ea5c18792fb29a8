import { describe, expect, it } from "vitest";
import type { TitleMatch } from "../capture";
import { pickLookupMatch, titleQueryOf } from "./planItems";

const match = (id: string, year?: number): TitleMatch => ({
  item: { kind: "book", id, url: `https://openlibrary.org/works/${id}`, title: "Dune", year },
  resolve: async () => ({ basis: { measure: "pages", count: 1 } }),
});

describe("looking up a plan's title", () => {
  it.each([
    ["the first match without a year", {}, [match("a", 1965), match("b", 2021)], "a"],
    ["the match of the item's year", { year: 2021 }, [match("a", 1965), match("b", 2021)], "b"],
    ["the first match when none has the year", { year: 1900 }, [match("a", 1965), match("b")], "a"],
    ["nothing without matches", { year: 1965 }, [], undefined],
  ])("picks %s", (_, fields, matches, id) => {
    const item = { kind: "title" as const, type: "book" as const, title: "Dune", ...fields };
    expect(pickLookupMatch(matches, item)?.item.id).toBe(id);
  });

  it("asks for the title and, when given, the author", () => {
    expect(titleQueryOf({ kind: "title", type: "book", title: "Dune" })).toBe("Dune");
    expect(titleQueryOf({ kind: "title", type: "book", title: "Dune", by: "Herbert" })).toBe(
      "Dune Herbert",
    );
  });
});
