// The plain-text outline of a canvas that an agent reads before it proposes a plan: the
// canvas's size and pace, then every card group by group with its kind, author or year,
// estimate, progress, Focus and what comes after it. It never holds a card's contents, notes,
// attachments or addresses.
import { cardCountText, percentDone } from "../canvas/view/groupText";
import { computePace, finishDate, inDurationText, paceText } from "../tracking/pace";
import type { Card } from "../model/card";
import { displayKind } from "../model/card";
import { isCardToCardArrow } from "../model/ink";
import { kindLabels } from "../model/kinds";
import { formatHours } from "../model/labels";
import { cardDoneHours, cardProgress } from "../model/progress";
import type { Scene } from "../model/scene";

export interface OutlineInput {
  title: string;
  scene: Scene;
  events: readonly unknown[];
  now: Date;
}

const untitledGroupTitle = "Untitled group";
const ungroupedTitle = "Ungrouped";

/** What a card adds to the outline, worked out once for each version of the card. */
interface CardFacts {
  card: Card;
  /** The fields the facts were made from; a card put back changed gets new facts. */
  id: string;
  title: string;
  type: Card["type"];
  hours: number;
  progress: number;
  source: Card["source"];
  estimate: Card["estimate"];
  /** The title folded for ordering. */
  key: string;
  doneHours: number;
  /** The card line up to its progress; Focus and what comes next are added per outline. */
  head: string;
}

/** A title compared without case or accents, the same on every system whatever its locale. */
const foldTitle = (title: string) => title.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function byTitleThenId(a: CardFacts, b: CardFacts): number {
  return compareText(a.key, b.key) || compareText(a.card.id, b.card.id);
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

function lineHead(card: Card): string {
  const by = byline(card);
  const title = `- ${kindWord(card)}: ${card.title}`;
  return `${by === undefined ? title : `${title} · ${by}`} · ${estimateText(card)} · ${progressWords(card)}`;
}

/**
 * Cards are replaced, not changed, when they change, so the facts of a card object stay true;
 * the fields are compared all the same, so a card changed in place never shows stale facts.
 */
const factsByCard = new WeakMap<Card, CardFacts>();

const stillTrue = (facts: CardFacts, card: Card) =>
  facts.id === card.id &&
  facts.title === card.title &&
  facts.type === card.type &&
  facts.hours === card.hours &&
  facts.progress === card.progress &&
  facts.source === card.source &&
  facts.estimate === card.estimate;

function factsOf(card: Card): CardFacts {
  const known = factsByCard.get(card);
  if (known !== undefined && stillTrue(known, card)) return known;
  const { id, title, type, hours, progress, source, estimate } = card;
  const facts: CardFacts = {
    card,
    id,
    title,
    type,
    hours,
    progress,
    source,
    estimate,
    key: foldTitle(title),
    doneHours: cardDoneHours(card),
    head: lineHead(card),
  };
  factsByCard.set(card, facts);
  return facts;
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

function cardLine(facts: CardFacts, inFocus: boolean, then: string[] | undefined): string {
  let line = inFocus ? `${facts.head} · In Focus` : facts.head;
  if (then !== undefined) line += ` · then: ${then.join("; ")}`;
  return line;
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

/** The outline after its pace line, with the counts, and the values it was made from. */
interface KeptBody {
  /** Every value of the scene the outline reads, in the order it reads them. */
  sources: unknown[];
  counts: string;
  remaining: number;
  /** The sections, each starting with the blank line before its heading. */
  text: string;
}

/** A list of values written over the last call's list, noting whether any of them differ. */
class SourceList {
  private index = 0;
  private changed = false;
  constructor(readonly values: unknown[]) {}

  note(value: unknown): void {
    if (this.index >= this.values.length || this.values[this.index] !== value) {
      this.values[this.index] = value;
      this.changed = true;
    }
    this.index++;
  }

  /** Whether the list now differs from the last call's. */
  finish(): boolean {
    if (this.values.length !== this.index) {
      this.values.length = this.index;
      this.changed = true;
    }
    return this.changed;
  }
}

/**
 * Notes all that the sections and counts depend on: each card's facts (which are checked
 * against the card's fields), each group's members and title, the Focus and the ends of each
 * arrow. Groups and Focus may be changed in place, so their contents are noted, not just the
 * objects. Each list is led by its length so the values cannot shift from one list to the next.
 */
function noteSources(scene: Scene, sources: SourceList): void {
  sources.note(scene.cards.size);
  for (const [id, card] of scene.cards) {
    sources.note(id);
    sources.note(factsOf(card));
  }
  sources.note(scene.groups.size);
  for (const group of scene.groups.values()) {
    sources.note(group);
    sources.note(group.id);
    sources.note(group.title);
    sources.note(group.cardIds.length);
    for (const id of group.cardIds) sources.note(id);
  }
  sources.note(scene.now.length);
  for (const id of scene.now) sources.note(id);
  const arrows = scene.ink.arrows;
  sources.note(arrows.length);
  for (const { from, to } of arrows) {
    sources.note(from.kind);
    sources.note(from.kind === "card" ? from.cardId : undefined);
    sources.note(to.kind);
    sources.note(to.kind === "card" ? to.cardId : undefined);
  }
}

/** A section's text with what it was made from, kept while its group and cards stay. */
interface KeptSection {
  sources: unknown[];
  hours: number;
  doneHours: number;
  /** The blank line before the heading, the heading and the card lines. */
  text: string;
}

/** What a card's line says beyond its facts: whether it is in Focus and what comes after it. */
interface CardContext {
  inFocus: ReadonlySet<string>;
  next: ReadonlyMap<string, string[]>;
}

function makeSection(title: string, cards: CardFacts[], context: CardContext): KeptSection {
  let hours = 0;
  let doneHours = 0;
  for (const facts of cards) hours += facts.hours;
  for (const facts of cards) doneHours += facts.doneHours;
  const percent = percentDone(doneHours, hours);
  let text = `\n\n## ${title} (${cardCountText(cards.length)} · ${formatHours(hours)} · ${percent}% complete)`;
  for (const known of cards.sort(byTitleThenId)) {
    const id = known.card.id;
    text += `\n${cardLine(known, context.inFocus.has(id), context.next.get(id))}`;
  }
  return { sources: [], hours, doneHours, text };
}

/** Sections kept by the group they show; the cards in no group are kept by their scene. */
const keptSections = new WeakMap<object, KeptSection>();

/** The section of the cards, made again only when its title or a card's line would change. */
function sectionOf(
  owner: object,
  title: string,
  cards: CardFacts[],
  context: CardContext,
): KeptSection {
  const kept = keptSections.get(owner);
  const sources = new SourceList(kept?.sources ?? []);
  sources.note(title);
  sources.note(cards.length);
  for (const known of cards) {
    const id = known.card.id;
    const then = context.next.get(id);
    sources.note(known);
    sources.note(context.inFocus.has(id));
    sources.note(then?.length);
    for (const followed of then ?? []) sources.note(followed);
  }
  if (!sources.finish() && kept !== undefined) return kept;
  keptSections.delete(owner);
  const made = makeSection(title, cards, context);
  made.sources = sources.values;
  keptSections.set(owner, made);
  return made;
}

interface GroupSection {
  section: KeptSection;
  key: string;
  id: string;
}

const byKeyThenId = (a: GroupSection, b: GroupSection) =>
  compareText(a.key, b.key) || compareText(a.id, b.id);

const byHoursThenId = (a: GroupSection, b: GroupSection) =>
  b.section.hours - a.section.hours || compareText(a.id, b.id);

/**
 * The scene's cards by group: titled groups by title, untitled groups by hours (most first),
 * then the cards in no group; groups without cards on the canvas are left out.
 */
function outlineSections(
  scene: Scene,
  facts: ReadonlyMap<string, CardFacts>,
  context: CardContext,
): KeptSection[] {
  const titled: GroupSection[] = [];
  const untitled: GroupSection[] = [];
  const grouped = new Set<string>();
  for (const group of scene.groups.values()) {
    const cards: CardFacts[] = [];
    for (const id of group.cardIds) {
      const known = facts.get(id);
      if (known !== undefined) cards.push(known);
    }
    if (cards.length === 0) continue;
    for (const known of cards) grouped.add(known.card.id);
    const named = group.title.trim() !== "";
    const title = named ? group.title : untitledGroupTitle;
    const entry = {
      section: sectionOf(group, title, cards, context),
      key: named ? foldTitle(title) : "",
      id: group.id,
    };
    (named ? titled : untitled).push(entry);
  }
  titled.sort(byKeyThenId);
  untitled.sort(byHoursThenId);
  const sections = [...titled, ...untitled].map((entry) => entry.section);
  const loose: CardFacts[] = [];
  for (const known of facts.values()) if (!grouped.has(known.card.id)) loose.push(known);
  if (loose.length > 0) sections.push(sectionOf(scene, ungroupedTitle, loose, context));
  return sections;
}

function buildBody(scene: Scene, sources: unknown[]): KeptBody {
  const facts = new Map<string, CardFacts>();
  for (const [id, card] of scene.cards) facts.set(id, factsOf(card));
  let total = 0;
  let done = 0;
  for (const known of facts.values()) total += known.hours;
  for (const known of facts.values()) done += known.doneHours;
  const remaining = total - done;
  const counts = `${cardCountText(facts.size)} · ${formatHours(total)} total · ${formatHours(remaining)} remaining`;
  const context = { inFocus: new Set(scene.now), next: followers(scene) };
  let text = "";
  for (const part of outlineSections(scene, facts, context)) text += part.text;
  return { sources, counts, remaining, text };
}

/**
 * The outline's sections are kept for each scene and made again only when a value they were
 * made from has changed; the pace, which moves with the clock, is worked out on every call.
 */
const keptBodies = new WeakMap<Scene, KeptBody>();

function sectionsOf(scene: Scene): KeptBody {
  const kept = keptBodies.get(scene);
  const sources = new SourceList(kept?.sources ?? []);
  noteSources(scene, sources);
  if (!sources.finish() && kept !== undefined) return kept;
  // The sources now describe the scene, not the kept text: drop it until the new one is made.
  keptBodies.delete(scene);
  const made = buildBody(scene, sources.values);
  keptBodies.set(scene, made);
  return made;
}

/**
 * The outline in two parts that join to it: the lines that are worked out on every call (title,
 * counts, pace) and the sections, which are the very same string from call to call while the
 * canvas stays as it is, so that whoever passes them on can keep what it made of them.
 */
export interface OutlineParts {
  head: string;
  sections: string;
}

/**
 * The card lines are made once for each version of a card and the sections once for each
 * version of the canvas: a repeated call costs one pass over the scene's values and the pace.
 */
export function canvasOutlineParts(input: OutlineInput): OutlineParts {
  const title = `Canvas: ${input.title}`;
  if (input.scene.cards.size === 0)
    return { head: `${title}\nThis canvas has no cards.`, sections: "" };
  const { counts, remaining, text } = sectionsOf(input.scene);
  return { head: `${title}\n${counts}\n${paceLine(input, remaining)}`, sections: text };
}

export function canvasOutlineText(input: OutlineInput): string {
  const { head, sections } = canvasOutlineParts(input);
  return head + sections;
}
