// The canvas's table of contents: its cards in sections, in one of five orders (by group, by
// kind, alphabetically, by month of adding, by time left), each section with its hours.
import { displayKind, type Card } from "../model/card";
import { kindFilterOrder, kindPluralLabels } from "../model/kinds";
import { cardDoneHours, cardLeftHours, isCardDone } from "../model/progress";
import type { Scene } from "../model/scene";
import { monthNames } from "../tracking/pace";
import { madeOnce } from "../model/madeOnce";

export type IndexOrder = "groups" | "kind" | "title" | "date" | "time";

export const indexOrders: readonly { value: IndexOrder; label: string }[] = Object.freeze([
  { value: "groups", label: "Groups" },
  { value: "kind", label: "Kind" },
  { value: "title", label: "A-Z" },
  { value: "date", label: "Date" },
  { value: "time", label: "Time" },
]);

export interface IndexSection {
  /** Stable across renders, so that a folded section stays folded. */
  key: string;
  /** Empty for the orders that make one section. */
  title: string;
  hours: number;
  doneHours: number;
  cards: Card[];
}

export const untitledGroupTitle = "Untitled group";
export const ungroupedKey = "ungrouped";

const collator = madeOnce(() => new Intl.Collator(undefined, { sensitivity: "base" }));

function byTitle(a: Card, b: Card): number {
  return collator().compare(a.title, b.title) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

function section(key: string, title: string, cards: Card[]): IndexSection {
  let hours = 0;
  let doneHours = 0;
  for (const card of cards) {
    hours += card.hours;
    doneHours += cardDoneHours(card);
  }
  return { key, title, hours, doneHours, cards };
}

function compareKeys(a: IndexSection, b: IndexSection): number {
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

function groupSections(scene: Scene): IndexSection[] {
  const titled: IndexSection[] = [];
  const untitled: IndexSection[] = [];
  const grouped = new Set<string>();
  for (const group of scene.groups.values()) {
    const cards = group.cardIds.flatMap((id) => {
      const card = scene.cards.get(id);
      return card ? [card] : [];
    });
    if (cards.length === 0) continue;
    for (const card of cards) grouped.add(card.id);
    const title = group.title.trim();
    const made = section(group.id, title || untitledGroupTitle, cards.sort(byTitle));
    (title ? titled : untitled).push(made);
  }
  titled.sort((a, b) => collator().compare(a.title, b.title) || compareKeys(a, b));
  untitled.sort((a, b) => b.hours - a.hours || compareKeys(a, b));
  const loose = [...scene.cards.values()].filter((card) => !grouped.has(card.id));
  const rest = loose.length > 0 ? [section(ungroupedKey, "Ungrouped", loose.sort(byTitle))] : [];
  return [...titled, ...untitled, ...rest];
}

function kindSections(cards: readonly Card[]): IndexSection[] {
  return kindFilterOrder.flatMap((kind) => {
    const ofKind = cards.filter((card) => displayKind(card) === kind);
    return ofKind.length === 0 ? [] : [section(kind, kindPluralLabels[kind], ofKind.sort(byTitle))];
  });
}

function dateSections(cards: readonly Card[]): IndexSection[] {
  const newestFirst = [...cards].sort((a, b) =>
    a.createdAt !== b.createdAt ? (a.createdAt < b.createdAt ? 1 : -1) : a.id < b.id ? 1 : -1,
  );
  const sections: IndexSection[] = [];
  let current: { key: string; title: string; cards: Card[] } | undefined;
  for (const card of newestFirst) {
    const at = new Date(card.createdAt);
    const valid = !Number.isNaN(at.getTime());
    const key = valid ? `date-${at.getFullYear()}-${at.getMonth() + 1}` : "date-unknown";
    const title = valid ? `${monthNames[at.getMonth()]} ${at.getFullYear()}` : "Unknown date";
    if (current?.key !== key) {
      if (current) sections.push(section(current.key, current.title, current.cards));
      current = { key, title, cards: [] };
    }
    current.cards.push(card);
  }
  if (current) sections.push(section(current.key, current.title, current.cards));
  return sections;
}

function timeSection(cards: readonly Card[]): IndexSection {
  const sorted = [...cards].sort(byTitle);
  const open = sorted.filter((card) => !isCardDone(card));
  const done = sorted.filter((card) => isCardDone(card));
  open.sort((a, b) => cardLeftHours(a) - cardLeftHours(b));
  return section("time", "", [...open, ...done]);
}

/** The scene's cards in sections for the order. */
export function indexSections(scene: Scene, order: IndexOrder): IndexSection[] {
  if (order === "groups") return groupSections(scene);
  const cards = [...scene.cards.values()];
  if (cards.length === 0) return [];
  switch (order) {
    case "kind":
      return kindSections(cards);
    case "title":
      return [section("title", "", cards.sort(byTitle))];
    case "date":
      return dateSections(cards);
    case "time":
      return [timeSection(cards)];
  }
}
