// The outline as it was first built, card by card with every title folded in each comparison:
// the reference the kept outline must match byte for byte.
import { cardCountText, percentDone } from "../../canvas/view/groupText";
import { computePace, finishDate, inDurationText, paceText } from "../../tracking/pace";
import type { Card } from "../../model/card";
import { displayKind } from "../../model/card";
import { isCardToCardArrow } from "../../model/ink";
import { kindLabels } from "../../model/kinds";
import { formatHours } from "../../model/labels";
import { cardDoneHours, cardProgress } from "../../model/progress";
import type { Scene } from "../../model/scene";

interface OutlineInput {
  title: string;
  scene: Scene;
  events: readonly unknown[];
  now: Date;
}

const untitledGroupTitle = "Untitled group";
const ungroupedTitle = "Ungrouped";

interface Section {
  title: string;
  hours: number;
  doneHours: number;
  cards: Card[];
}

/** A title compared without case or accents, the same on every system whatever its locale. */
const foldTitle = (title: string) => title.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const titleOrder = { compare: (a: string, b: string) => compareText(foldTitle(a), foldTitle(b)) };

function byTitleThenId(a: Card, b: Card): number {
  return titleOrder.compare(a.title, b.title) || compareText(a.id, b.id);
}

function section(title: string, cards: Card[]): Section {
  return {
    title,
    hours: cards.reduce((sum, card) => sum + card.hours, 0),
    doneHours: cards.reduce((sum, card) => sum + cardDoneHours(card), 0),
    cards: [...cards].sort(byTitleThenId),
  };
}

const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/**
 * The scene's cards by group: titled groups by title, untitled groups by hours (most first),
 * then the cards in no group; groups without cards on the canvas are left out.
 */
function outlineSections(scene: Scene): Section[] {
  const titled: [Section, string][] = [];
  const untitled: [Section, string][] = [];
  const grouped = new Set<string>();
  for (const group of scene.groups.values()) {
    const cards = group.cardIds.flatMap((id) => scene.cards.get(id) ?? []);
    if (cards.length === 0) continue;
    for (const card of cards) grouped.add(card.id);
    const named = group.title.trim() !== "";
    const entry: [Section, string] = [
      section(named ? group.title : untitledGroupTitle, cards),
      group.id,
    ];
    (named ? titled : untitled).push(entry);
  }
  titled.sort(
    ([a, aId], [b, bId]) => titleOrder.compare(a.title, b.title) || byId({ id: aId }, { id: bId }),
  );
  untitled.sort(([a, aId], [b, bId]) => b.hours - a.hours || byId({ id: aId }, { id: bId }));
  const sections = [...titled, ...untitled].map(([s]) => s);
  const loose = [...scene.cards.values()].filter((card) => !grouped.has(card.id));
  if (loose.length > 0) sections.push(section(ungroupedTitle, loose));
  return sections;
}

function kindWord(card: Card): string {
  if (card.source.kind === "markdown") return card.estimate.kind === "manual" ? "Goal" : "Text";
  if (card.source.kind === "manual" && card.type === "task") return "Goal";
  return kindLabels[displayKind(card)];
}

function byline(card: Card): string | undefined {
  const source = card.source;
  if (source.kind === "book") return source.author || undefined;
  if (source.kind !== "link") return undefined;
  if (source.author !== undefined) return source.author || undefined;
  return source.year ? String(source.year) : undefined;
}

function estimateText(card: Card): string {
  switch (card.estimate.kind) {
    case "pending":
      return "Time estimate pending";
    case "failed":
      return "Time estimate unavailable";
    case "manual":
      return `${formatHours(card.hours)}, set by user`;
    default:
      return formatHours(card.hours);
  }
}

function progressWords(card: Card): string {
  const percent = percentDone(cardDoneHours(card), card.hours);
  if (cardProgress(card) <= 0 || percent === 0) return "Not started";
  return percent >= 100 ? "Done" : `${percent}% complete`;
}

/** Titles of the cards each card points to, in the order of the canvas's arrows. */
function followers(scene: Scene): Map<string, string[]> {
  const next = new Map<string, string[]>();
  for (const arrow of scene.ink.arrows) {
    if (!isCardToCardArrow(arrow) || arrow.from.kind !== "card" || arrow.to.kind !== "card") {
      continue;
    }
    const to = scene.cards.get(arrow.to.cardId);
    if (to === undefined || !scene.cards.has(arrow.from.cardId)) continue;
    const list = next.get(arrow.from.cardId) ?? [];
    list.push(to.title);
    next.set(arrow.from.cardId, list);
  }
  return next;
}

function cardLine(card: Card, inFocus: boolean, then: string[] | undefined): string {
  const parts = [`${kindWord(card)}: ${card.title}`];
  const by = byline(card);
  if (by !== undefined) parts.push(by);
  parts.push(estimateText(card), progressWords(card));
  if (inFocus) parts.push("In Focus");
  if (then !== undefined) parts.push(`then: ${then.join("; ")}`);
  return `- ${parts.join(" · ")}`;
}

function paceLine(input: OutlineInput, remaining: number): string {
  const { scene, events } = input;
  const now = input.now.getTime();
  const pace = computePace(events, (id) => scene.cards.get(id)?.createdAt, now);
  if (pace === undefined) return "Pace unavailable. Too little progress logged.";
  if (pace.hoursPerWeek <= 0) return "No recent progress. Finish estimate unavailable.";
  const lead = `Pace: ${paceText(pace)}.`;
  if (remaining <= 0) return lead;
  const finish = finishDate(remaining, pace, now);
  return finish === undefined ? lead : `${lead} Estimated finish: ${inDurationText(finish, now)}.`;
}

export function referenceOutlineText(input: OutlineInput): string {
  const { scene } = input;
  const lines = [`Canvas: ${input.title}`];
  const cards = [...scene.cards.values()];
  if (cards.length === 0) {
    lines.push("This canvas has no cards.");
    return lines.join("\n");
  }
  const total = cards.reduce((sum, card) => sum + card.hours, 0);
  const remaining = total - cards.reduce((sum, card) => sum + cardDoneHours(card), 0);
  lines.push(
    `${cardCountText(cards.length)} · ${formatHours(total)} total · ${formatHours(remaining)} remaining`,
  );
  lines.push(paceLine(input, remaining));
  const inFocus = new Set(scene.now);
  const next = followers(scene);
  for (const part of outlineSections(scene)) {
    const percent = percentDone(part.doneHours, part.hours);
    lines.push(
      "",
      `## ${part.title} (${cardCountText(part.cards.length)} · ${formatHours(part.hours)} · ${percent}% complete)`,
    );
    for (const card of part.cards)
      lines.push(cardLine(card, inFocus.has(card.id), next.get(card.id)));
  }
  return lines.join("\n");
}
