// Time of one keystroke in the canvas search over 20,000 cards: ranking every card for the
// query typed so far and finding the shared titles among the results (the list itself builds
// at most 40 rows). A frame lasts about 16 ms.
// Run: npx vitest bench --run bench/search.bench.ts
import { describe } from "vitest";
import type { Card } from "../ui/src/model/card";
import { cardByline } from "../ui/src/model/cardTexts";
import { makeCard } from "../ui/src/model/testCards";
import { searchCards, sharedTitleGroups } from "../ui/src/search/searchRank";
import { bench, quick } from "./quick";

const cardCount = quick ? 2_000 : 20_000;
const words = [
  "Dune",
  "notes",
  "the",
  "garden",
  "history",
  "of",
  "rain",
  "river",
  "course",
  "Kadunes",
];
const authors = ["Ann Leckie", "Frank Herbert", "Dune Press", "Ursula Le Guin"];

function titledCards(): Card[] {
  return Array.from({ length: cardCount }, (_, i) => {
    const title = [0, 3, 7].map((k) => words[(i * (k + 1) + k) % words.length]).join(" ");
    return i % 3 === 0
      ? makeCard({
          id: `c${i}`,
          title: `${title} ${i}`,
          type: "book",
          source: { kind: "book", author: authors[i % authors.length] },
        })
      : makeCard({ id: `c${i}`, title: `${title} ${i}` });
  });
}

/** The queries as a user types "the dune" one key at a time. */
const keystrokes = Array.from("the dune", (_, i) => "the dune".slice(0, i + 1));

function keystroke(cards: readonly Card[], query: string): void {
  const results = searchCards(cards, query, cardByline);
  sharedTitleGroups(results, []);
}

describe(`one keystroke over ${cardCount} cards`, () => {
  const cards = titledCards();
  let next = 0;

  // The first search after a card changes lowers that card's title again; typing reuses it.
  bench("typing the dune, one key at a time", () => {
    keystroke(cards, keystrokes[next++ % keystrokes.length]);
  });
});
