// A card's progress: keeping the fraction done and the parts' ticks consistent in both
// directions, the texts that show it, and which progress control a card shows.
import type { Card, CardUnit } from "./card";
import { cardMediaFile } from "./cardOpen";
import { formatClock } from "./labels";

/** Where a fraction is compared with a part boundary. */
const boundaryTolerance = 1e-6;

/** A card counts as done from this fraction on, so rounding never leaves it at 99.9999%. */
const doneFraction = 0.999999;

export type TrackerMode = "units" | "position" | "done";

const mediaKinds: readonly string[] = ["video", "audio", "podcast"];

/** The number limited to 0 to 1; 0 when it is not finite. */
export function clampFraction(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

export function cardProgress(card: Card): number {
  return clampFraction(card.progress);
}

/**
 * The hours done: all of a done card's, so that one stored a hair short of 1 (a player whose
 * measure of the recording differs from the file's in its last digits) leaves nothing to do.
 */
export function cardDoneHours(card: Card): number {
  return isCardDone(card) ? card.hours : card.hours * cardProgress(card);
}

export function cardLeftHours(card: Card): number {
  return card.hours - cardDoneHours(card);
}

export function isCardDone(card: Card): boolean {
  return cardProgress(card) >= doneFraction;
}

export function doneUnitCount(units: readonly CardUnit[]): number {
  return units.filter((unit) => unit.done).length;
}

const hoursOf = (units: readonly CardUnit[]) => units.reduce((sum, unit) => sum + unit.hours, 0);

/** The share of the parts' hours that is ticked; 0 when the parts have no hours. */
export function unitsProgress(units: readonly CardUnit[]): number {
  const total = hoursOf(units);
  if (!(total > 0)) return 0;
  return clampFraction(hoursOf(units.filter((unit) => unit.done)) / total);
}

const hasUnits = (card: Card): card is Card & { units: CardUnit[] } =>
  card.units !== undefined && card.units.length > 0;

/** Parts ticked up to a fraction of their hours; parts whose tick stays are kept as they are. */
function unitsAtFraction(units: CardUnit[], fraction: number): CardUnit[] {
  const total = hoursOf(units);
  let sum = 0;
  let changed = false;
  const next = units.map((unit) => {
    sum += unit.hours;
    // At 0 nothing is done, not even a part of no hours at the very start.
    const done = total > 0 && fraction > 0 && sum / total <= fraction + boundaryTolerance;
    if (done === unit.done) return unit;
    changed = true;
    return { ...unit, done };
  });
  return changed ? next : units;
}

/** The card at a fraction done, its parts ticked to match; the same card when nothing changes. */
export function withProgress(card: Card, fraction: number): Card {
  const progress = clampFraction(fraction);
  const units = card.units ? unitsAtFraction(card.units, progress) : undefined;
  if (progress === card.progress && units === card.units) return card;
  const next: Card = { ...card, progress };
  if (units) next.units = units;
  return next;
}

export function setCardDone(card: Card, done: boolean): Card {
  return withProgress(card, done ? 1 : 0);
}

/** The card with one part's tick flipped and progress following the ticked hours. */
export function toggleCardUnit(card: Card, unitId: string): Card {
  const index = card.units?.findIndex((unit) => unit.id === unitId) ?? -1;
  if (!card.units || index < 0) return card;
  const units = card.units.map((unit, i) => (i === index ? { ...unit, done: !unit.done } : unit));
  return { ...card, units, progress: unitsProgress(units) };
}

/** Toggles remembered per card that can still be taken back; older ones are forgotten. */
export const maxRememberedToggles = 64;

interface RememberedToggle {
  unitId: string;
  /** The card's progress before the toggle. */
  before: number;
  /** Its progress and ticked parts right after it: it is taken back only while they stand. */
  after: number;
  afterTicks: string;
}

const tickedIds = (units: readonly CardUnit[] | undefined) =>
  (units ?? [])
    .filter((unit) => unit.done)
    .map((unit) => unit.id)
    .join("\n");

/**
 * Ticking a part sets the card's progress to the ticked hours, which can be less or more than
 * a reading position the card had. Toggling that part back, before anything else changed the
 * card's progress or ticks, gives back the progress the card had, and with it the place its
 * reader opens at: a click on a part's title by mistake, and a second to mend it, lose nothing.
 */
export class UnitToggles {
  private readonly toggles = new Map<string, RememberedToggle[]>();

  /**
   * `toggleCardUnit`, except that toggling back the part toggled last gives back the progress
   * from before it. `key` tells cards apart where ids alone may not (cards of several canvases).
   */
  toggle(card: Card, unitId: string, key = card.id): Card {
    const next = toggleCardUnit(card, unitId);
    if (next === card) return card;
    const remembered = this.toggles.get(key) ?? [];
    const last = remembered.at(-1);
    const standing =
      last !== undefined &&
      last.after === card.progress &&
      last.afterTicks === tickedIds(card.units);
    // A card changed since its last toggle can take back none of its earlier ones.
    if (!standing) remembered.length = 0;
    if (standing && last.unitId === unitId) {
      remembered.pop();
      if (remembered.length === 0) this.toggles.delete(key);
      return { ...next, progress: last.before };
    }
    remembered.push({
      unitId,
      before: card.progress,
      after: next.progress,
      afterTicks: tickedIds(next.units),
    });
    if (remembered.length > maxRememberedToggles) remembered.shift();
    this.toggles.set(key, remembered);
    return next;
  }

  /** Forgets every card's toggles, as when another canvas opens. */
  clear(): void {
    this.toggles.clear();
  }
}

/** New parts for a card: parts with the title of a ticked part stay ticked. */
export function replaceUnits(card: Card, newUnits: readonly CardUnit[]): Card {
  if (newUnits.length === 0) {
    if (card.units === undefined) return card;
    const next = { ...card };
    delete next.units;
    return next;
  }
  const doneTitles = new Set(
    (card.units ?? []).filter((unit) => unit.done).map((unit) => unit.title.trim()),
  );
  const units = newUnits.map((unit) =>
    !unit.done && doneTitles.has(unit.title.trim()) ? { ...unit, done: true } : unit,
  );
  if (units.some((unit) => unit.done)) return { ...card, units, progress: unitsProgress(units) };
  return withProgress({ ...card, units }, card.progress);
}

function pageCount(card: Card): number | undefined {
  const estimate = card.estimate;
  if (estimate.kind === "derived" && estimate.basis.measure === "pages")
    return estimate.basis.count;
  return card.source.kind === "book" ? card.source.pages : undefined;
}

/** Where in the material the card stands: "p. 120 of 300", "12:30 of 45:00". */
export function positionText(card: Card): string | undefined {
  const fraction = cardProgress(card);
  const estimate = card.estimate;
  const byPages =
    (estimate.kind === "derived" && estimate.basis.measure === "pages") ||
    card.source.kind === "book";
  if (byPages) {
    const pages = pageCount(card);
    if (pages === undefined || !(pages > 0)) return undefined;
    return `p. ${Math.round(fraction * pages)} of ${pages}`;
  }
  if (estimate.kind === "derived" && estimate.basis.measure === "duration") {
    const seconds = estimate.basis.seconds;
    return `${formatClock(fraction * seconds)} of ${formatClock(seconds)}`;
  }
  return undefined;
}

export function progressText(card: Card): string {
  return positionText(card) ?? `${Math.round(cardProgress(card) * 100)}%`;
}

/** The 1-based part a reader has reached at a fraction of n parts. */
export function partAtProgress(fraction: number, parts: number): number {
  if (parts <= 0) return 1;
  return Math.min(parts, Math.floor(clampFraction(fraction) * parts + boundaryTolerance) + 1);
}

/** The fraction at the start of part k (1-based) of n; 1 once the last is finished. */
export function progressAtPart(part: number, parts: number, finished = false): number {
  if (parts <= 0) return 0;
  if (finished) return 1;
  return clampFraction((part - 1) / parts);
}

export function isMediaCard(card: Card): boolean {
  return mediaKinds.includes(card.type) || cardMediaFile(card) !== undefined;
}

/** Which progress control the card shows: its parts, a position, or one done mark. */
export function trackerModeOf(card: Card): TrackerMode {
  if (hasUnits(card)) return "units";
  if (isMediaCard(card)) return cardMediaFile(card) !== undefined ? "position" : "done";
  if (card.tracker === "position" || card.tracker === "done") return card.tracker;
  return card.type === "book" ? "position" : "done";
}

export function canAddProgressSlider(card: Card): boolean {
  return trackerModeOf(card) === "done" && !isMediaCard(card);
}

export function canRemoveProgressSlider(card: Card): boolean {
  return trackerModeOf(card) === "position" && !isMediaCard(card);
}

/** A card that is not media and tracks a position in its material. */
export function tracksPagePosition(card: Card): boolean {
  return canRemoveProgressSlider(card);
}
