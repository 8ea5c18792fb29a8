// Which cards a search finds and in what order: a title that starts with the query first,
// then one where a word starts with it, then one that holds it anywhere, then a card whose
// byline (author, site, year or file) holds it.
import type { Card } from "../model/card";
import type { Group } from "../model/card";

export type SearchRank = 0 | 1 | 2 | 3;

/** Lower-case texts of a card, kept while the card record stays the same object. */
interface LowerTexts {
  title: string;
  /** Read only when the title does not match. */
  byline?: string;
}

const lowered = new WeakMap<Card, LowerTexts>();

function lowerTexts(card: Card): LowerTexts {
  let texts = lowered.get(card);
  if (texts === undefined) {
    texts = { title: card.title.toLowerCase() };
    lowered.set(card, texts);
  }
  return texts;
}

/** The query as it is compared: trimmed and in lower case. */
export function normaliseQuery(query: string): string {
  return query.trim().toLowerCase();
}

const whitespace = /\s/;

/**
 * The rank of a card for a query, or nothing when it does not match. Only the first
 * occurrence in the title counts, so a query found inside a word ranks 2 even when it also
 * starts a later word.
 */
export function cardSearchRank(
  card: Card,
  query: string,
  byline: (card: Card) => string | undefined,
): SearchRank | undefined {
  const q = normaliseQuery(query);
  return q === "" ? undefined : rankFor(card, q, byline);
}

function rankFor(
  card: Card,
  q: string,
  byline: (card: Card) => string | undefined,
): SearchRank | undefined {
  const texts = lowerTexts(card);
  const at = texts.title.indexOf(q);
  if (at === 0) return 0;
  if (at > 0) return whitespace.test(texts.title[at - 1]) ? 1 : 2;
  texts.byline ??= (byline(card) ?? "").toLowerCase();
  return texts.byline.includes(q) ? 3 : undefined;
}

/** The matching cards by rank; cards of equal rank keep the order they are given in. */
export function searchCards(
  cards: Iterable<Card>,
  query: string,
  byline: (card: Card) => string | undefined,
): Card[] {
  const q = normaliseQuery(query);
  if (q === "") return [];
  const byRank: Card[][] = [[], [], [], []];
  for (const card of cards) {
    const rank = rankFor(card, q, byline);
    if (rank !== undefined) byRank[rank].push(card);
  }
  return byRank.flat();
}

/**
 * For results that share a title (trimmed, in lower case) with another result: the title of
 * the titled group each lies in, so that rows can tell them apart. The last such group in the
 * given group order wins.
 */
export function sharedTitleGroups(
  results: readonly Card[],
  groups: Iterable<Group>,
): Map<string, string> {
  const counts = new Map<string, number>();
  const key = (card: Card) => card.title.trim().toLowerCase();
  for (const card of results) counts.set(key(card), (counts.get(key(card)) ?? 0) + 1);
  const shared = new Set(results.filter((card) => counts.get(key(card))! > 1).map((c) => c.id));
  const groupOf = new Map<string, string>();
  if (shared.size === 0) return groupOf;
  for (const group of groups) {
    const title = group.title.trim();
    if (title === "") continue;
    for (const id of group.cardIds) if (shared.has(id)) groupOf.set(id, title);
  }
  return groupOf;
}
