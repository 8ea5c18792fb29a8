import { describe, expect, it } from "vitest";
import { cardByline } from "../model/cardTexts";
import type { Card, Group } from "../model/card";
import { makeCard } from "../model/testCards";
import { cardSearchRank, searchCards, sharedTitleGroups } from "./searchRank";

const book = (id: string, title: string, author: string): Card =>
  makeCard({ id, title, type: "book", source: { kind: "book", author } });

describe("cardSearchRank", () => {
  it.each([
    ["start of the title", "Dune Messiah", "dune", 0],
    ["start of a later word", "The Dune Book", "dune", 1],
    ["after a tab", "The\tDune", "dune", 1],
    ["inside a word", "Kadunes", "dune", 2],
    ["first occurrence inside a word, a later one starting a word", "Kadune Dune", "dune", 2],
    ["case and blanks around the query ignored", "DUNE", "  Dune ", 0],
    ["no match", "Foundation", "dune", undefined],
    ["empty query", "Dune", "", undefined],
    ["blank query", "Dune", "   ", undefined],
  ])("%s", (_, title, query, rank) => {
    expect(cardSearchRank(makeCard({ title }), query, cardByline)).toBe(rank);
  });

  it("ranks a byline match after every title match", () => {
    const card = book("b", "Arrakis Notes", "Dune Press");
    expect(cardSearchRank(card, "dune", cardByline)).toBe(3);
    expect(cardSearchRank(card, "arrakis", cardByline)).toBe(0);
  });
});

describe("searchCards", () => {
  it("lists title starts, word starts, inner matches, then bylines", () => {
    const cards = [
      book("press", "Desert Power", "Dune Press"),
      makeCard({ id: "inner", title: "Kadunes" }),
      makeCard({ id: "word", title: "The Dune Book" }),
      makeCard({ id: "start", title: "Dune Messiah" }),
      makeCard({ id: "none", title: "Foundation" }),
    ];
    expect(searchCards(cards, " dune ", cardByline).map((c) => c.id)).toEqual([
      "start",
      "word",
      "inner",
      "press",
    ]);
  });

  it("keeps the given order among cards of equal rank", () => {
    const cards = ["c", "a", "b"].map((id) => makeCard({ id, title: `Dune ${id}` }));
    expect(searchCards(cards, "dune", cardByline).map((c) => c.id)).toEqual(["c", "a", "b"]);
  });

  it("follows a card's new title once its record is replaced", () => {
    const card = makeCard({ title: "Old name" });
    expect(searchCards([card], "new", cardByline)).toEqual([]);
    const renamed = { ...card, title: "New name" };
    expect(searchCards([renamed], "new", cardByline)).toEqual([renamed]);
  });
});

describe("sharedTitleGroups", () => {
  const group = (id: string, title: string, cardIds: string[]): Group => ({ id, title, cardIds });

  it("names the group of each card whose title another result shares", () => {
    const results = [
      makeCard({ id: "a", title: "Notes" }),
      makeCard({ id: "b", title: " notes " }),
      makeCard({ id: "c", title: "Notes on Dune" }),
    ];
    const groups = [
      group("g1", "Reading", ["a", "c"]),
      group("g2", "  ", ["b"]),
      group("g3", "Films", ["b"]),
    ];
    expect([...sharedTitleGroups(results, groups)]).toEqual([
      ["a", "Reading"],
      ["b", "Films"],
    ]);
  });
});
