// A parsed plan becomes one group of cards on the open canvas in one undo step: a note for its
// about paragraph, a card for every link and title, a card with parts for every goal, and
// arrows between the numbered items.
import { keepClearOf, type CanvasContents } from "../canvas/keepClear";
import { packInOrder, packSorted, placeClear } from "../canvas/placement";
import type { Card } from "../model/card";
import { defaultKindHours, minCardHours, planArrowWidthPx } from "../model/constants";
import { largestRect, packingGap } from "../model/groupOutline";
import { newId } from "../model/ids";
import { createCardArrow, putArrow, type Ink } from "../model/ink";
import { classifyLink } from "../model/links";
import type { ReadingRates } from "../model/rates";
import {
  boundsOf,
  rectCenter,
  rectCenteredAt,
  type Point,
  type Rect,
  type Size,
} from "../model/rect";
import { createLinkCard, createPendingCard, markEstimateFailed } from "../model/resolution";
import { resizeToHours } from "../model/timeModel";
import { aspectForKind, sizeForHours } from "../model/sizes";
import { createNoteCard, createTextCard } from "../model/textCards";
import { unitsFromText } from "../model/units";
import type { Plan, PlanItem } from "./plan";

type LinkOrTitle = Extract<PlanItem, { kind: "link" } | { kind: "title" }>;
type GoalItem = Extract<PlanItem, { kind: "goal" }>;

/** Margin of the view around a freshly added plan when the view fits it. */
const planFitMargin = 0.3;

/**
 * Until a card's material can be looked up, a link or title card says so instead of waiting
 * for an estimate that never comes.
 */
export const noLookupText = "Pellory can't look up this item's time yet.";

/** What importing a plan needs of the open canvas. */
export interface PlanImportHost {
  store: {
    freePathForText(canvasId: string, text: string): Promise<string>;
    writeContent(canvasId: string, card: Card, text: string): Promise<void>;
  };
  app: {
    readonly scene: CanvasContents;
    readonly camera: { zoom: number };
    readonly model: { addCards(cards: readonly Card[], ink?: Ink): void };
    readonly steps: { titleAddedGroup(cardId: string, title: string): void };
    readonly view: { setSelection(ids: Iterable<string>): void };
    readonly motion: {
      fitRect(rect: Rect, margin?: number): void;
      zoomToFit(rect: Rect, margin?: number): number;
    };
  };
  openCanvasId(): string;
  rates(): ReadingRates;
  reportError(error: unknown): void;
  /**
   * Looks up a link's or a title's material and sizes its card; without it such cards are
   * marked as not looked up.
   */
  resolve?(card: Card, item: LinkOrTitle): void;
  /** Keeps the cards together while their sizes arrive, packed in order when asked. */
  cluster?(cards: readonly Card[], inOrder: boolean): void;
}

/** The note of a plan's about paragraph. */
export function planNoteText(plan: Plan): string {
  return `# ${plan.title}\n\n${plan.about}\n`;
}

/** A pending one-hour card for a book, film or series named by title. */
export function planTitleCard(item: Extract<PlanItem, { kind: "title" }>, now = new Date()): Card {
  const card = createPendingCard(item.title, { kind: "manual" }, { x: 0, y: 0 }, now);
  return {
    ...card,
    type: item.type,
    rect: rectCenteredAt(rectCenter(card.rect), sizeForHours(card.hours, aspectForKind(item.type))),
  };
}

/** A goal's card: its hours, or its steps as parts whose hours add up when all are timed. */
export function planGoalCard(
  item: GoalItem,
  options: { contentPath: (id: string) => string },
): Card {
  const hours = Math.max(minCardHours, item.hours ?? 1);
  const size = sizeForHours(hours, aspectForKind("document"));
  const base = {
    ...createNoteCard(rectCenteredAt({ x: 0, y: 0 }, size), options),
    title: item.title,
  };
  if (item.units.length === 0) return base;
  const { units, hours: total } = unitsFromText(base, item.units);
  const sized = resizeToHours(base, Math.max(minCardHours, total), base.estimate, new Date());
  return { ...sized, units };
}

/** The size a link or title card is expected to have before its material is measured. */
export function planItemSize(item: LinkOrTitle): Size {
  const type = item.kind === "link" ? classifyLink(item.url).type : item.type;
  const kind = type === "unknown" ? "article" : type;
  return sizeForHours(defaultKindHours[type], aspectForKind(kind));
}

interface Entry {
  card: Card;
  item?: PlanItem;
  /** The Markdown text the card's file holds, for notes and goals. */
  text?: string;
}

async function buildEntries(host: PlanImportHost, plan: Plan, canvasId: string): Promise<Entry[]> {
  const entries: Entry[] = [];
  const pathFor = (text: string) => host.store.freePathForText(canvasId, text);
  if (plan.about !== "") {
    const text = planNoteText(plan);
    const path = await pathFor(text);
    const card = createTextCard(
      text,
      { x: 0, y: 0 },
      { rates: host.rates(), contentPath: () => path },
    );
    entries.push({ card, text });
  }
  for (const item of plan.items) {
    if (item.kind === "link")
      entries.push({ card: createLinkCard(item.url, { x: 0, y: 0 }), item });
    else if (item.kind === "title") entries.push({ card: planTitleCard(item), item });
    else {
      const text = `# ${item.title}\n`;
      const path = await pathFor(text);
      entries.push({ card: planGoalCard(item, { contentPath: () => path }), item, text });
    }
  }
  return entries;
}

const expectedSize = (entry: Entry): Size =>
  entry.item !== undefined && entry.item.kind !== "goal"
    ? planItemSize(entry.item)
    : entry.card.rect;

function pack(sizes: readonly Size[], centre: Point, ordered: boolean): Rect[] {
  const gap = packingGap(sizes.map((size) => rectCenteredAt(centre, size)));
  return ordered ? packInOrder(sizes, centre, gap) : packSorted(sizes, centre, gap);
}

/**
 * Packs the cards near the point as a group of their own, clear of every card, group and label
 * already on the canvas. The cards land at the sizes they have now and are packed again as
 * their measured sizes arrive, so the spot holds both packings: a cluster packed at other
 * sizes is laid out differently and may reach past the spot found for the first.
 */
function layOut(host: PlanImportHost, entries: Entry[], point: Point, ordered: boolean): Rect {
  const expected = pack(entries.map(expectedSize), point, ordered);
  const actual = pack(
    entries.map((entry) => entry.card.rect),
    point,
    ordered,
  );
  const expectedBounds = boundsOf(expected) ?? rectCenteredAt(point, { w: 1, h: 1 });
  const actualBounds = boundsOf(actual) ?? expectedBounds;
  // Both packings are centred on the point, so a box around it as wide and as tall as the
  // larger of each holds them both.
  const size = {
    w: Math.max(expectedBounds.w, actualBounds.w),
    h: Math.max(expectedBounds.h, actualBounds.h),
  };
  const largest = largestRect([...expected, ...actual]) ?? rectCenteredAt(point, size);
  const keep = keepClearOf(host.app.scene, largest, host.app.camera.zoom);
  const spot = placeClear(size, point, keep.rects, keep.margin);
  const centre = rectCenter(spot);
  const dx = centre.x - point.x;
  const dy = centre.y - point.y;
  entries.forEach((entry, i) => {
    const rect = actual[i];
    entry.card = { ...entry.card, rect: { ...rect, x: rect.x + dx, y: rect.y + dy } };
  });
  return spot;
}

function planArrows(
  host: PlanImportHost,
  plan: Plan,
  entries: Entry[],
  spot: Rect,
): Ink | undefined {
  const cardOf = new Map(entries.flatMap((e) => (e.item ? [[e.item, e.card] as const] : [])));
  const width = planArrowWidthPx / host.app.motion.zoomToFit(spot, planFitMargin);
  let ink = host.app.scene.ink;
  let added = false;
  for (const [from, to] of plan.order) {
    const a = cardOf.get(plan.items[from]);
    const b = cardOf.get(plan.items[to]);
    if (a === undefined || b === undefined) continue;
    ink = putArrow(ink, createCardArrow(newId(), a.id, b.id, width));
    added = true;
  }
  return added ? ink : undefined;
}

/** Adds the plan at the point; answers how many cards were added (0 when none could be). */
export async function importPlan(host: PlanImportHost, plan: Plan, point: Point): Promise<number> {
  const canvasId = host.openCanvasId();
  let entries: Entry[];
  try {
    entries = await buildEntries(host, plan, canvasId);
    await Promise.all(
      entries.flatMap((e) =>
        e.text === undefined ? [] : [host.store.writeContent(canvasId, e.card, e.text)],
      ),
    );
  } catch (error) {
    host.reportError(error);
    return 0;
  }
  if (host.openCanvasId() !== canvasId || entries.length === 0) return 0;
  const ordered = plan.order.length > 0;
  const spot = layOut(host, entries, point, ordered);
  const ink = planArrows(host, plan, entries, spot);
  const now = new Date();
  for (const entry of entries) {
    if (entry.item?.kind !== "goal" && entry.item !== undefined && host.resolve === undefined) {
      entry.card = markEstimateFailed(entry.card, noLookupText, now);
    }
  }
  const cards = entries.map((entry) => entry.card);
  host.app.model.addCards(cards, ink);
  host.app.steps.titleAddedGroup(cards[0].id, plan.title);
  host.cluster?.(cards, ordered);
  host.app.view.setSelection(cards.map((card) => card.id));
  host.app.motion.fitRect(boundsOf(cards.map((card) => card.rect)) ?? spot, planFitMargin);
  for (const entry of entries) {
    if (entry.item !== undefined && entry.item.kind !== "goal")
      host.resolve?.(entry.card, entry.item);
  }
  return cards.length;
}
