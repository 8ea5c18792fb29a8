// A card's parts: building them from typed lines, writing them back as lines,
// and the texts that name a list of parts ("12 lectures", "3 of 12 done").
import type { Card, CardUnit } from "./card";
import { minCardHours } from "./constants";
import { newId } from "./ids";
import { formatHours } from "./labels";
import { parseUnitLines } from "./unitLines";
import type { UnitLine } from "./unitLines";

/** Half a minute: hours of parts closer than this count as equal. */
export const unitHoursTolerance = 0.5 / 60;

/** Hours each untimed part gets when the timed parts leave nothing of the card. */
const fallbackUnitHours = 0.5;

/** Unit words and their plurals, looked up in lower case. */
export const unitPlurals: Readonly<Record<string, string>> = Object.freeze({
  chapter: "chapters",
  lecture: "lectures",
  lesson: "lessons",
  episode: "episodes",
  part: "parts",
  module: "modules",
  session: "sessions",
  section: "sections",
  video: "videos",
  exercise: "exercises",
  week: "weeks",
  day: "days",
  unit: "units",
  step: "steps",
  talk: "talks",
  lab: "labs",
  class: "classes",
});

const sameHours = (a: number, b: number) => Math.abs(a - b) <= unitHoursTolerance;

/** Hours of each line: its own, else an equal share of what the timed lines leave. */
function sharedHours(lines: readonly UnitLine[], cardHours: number): number[] {
  const timed = lines.reduce((sum, line) => sum + (line.hours ?? 0), 0);
  const untimed = lines.filter((line) => line.hours === undefined).length;
  const left = cardHours - timed;
  const share = left > 0 && untimed > 0 ? left / untimed : fallbackUnitHours;
  return lines.map((line) => line.hours ?? share);
}

const allTimed = (lines: readonly UnitLine[]) =>
  lines.length > 0 && lines.every((line) => line.hours !== undefined);

/**
 * New parts (none done) from typed lines and the card's hours after them: the sum of the
 * parts when every line is timed, never below the smallest card; else the card's own hours.
 */
export function unitsFromText(
  card: Card,
  lines: readonly UnitLine[],
): { units: CardUnit[]; hours: number } {
  const hours = allTimed(lines)
    ? Math.max(
        minCardHours,
        lines.reduce((sum, line) => sum + (line.hours ?? 0), 0),
      )
    : card.hours;
  const shares = sharedHours(lines, card.hours);
  const units = lines.map((line, i): CardUnit => {
    const unit: CardUnit = {
      id: `${card.id}-u${i + 1}-${newId()}`,
      title: line.title,
      hours: shares[i],
      done: false,
    };
    if (line.section !== undefined) unit.section = line.section;
    return unit;
  });
  return { units, hours };
}

/** The one-line summary under the units editor: "12 units in 2 sections · 45m each · 9h total". */
export function unitsSummary(text: string, cardHours: number): string {
  const lines = parseUnitLines(text);
  if (lines.length === 0) return "";
  const sections = new Set(
    lines.flatMap((line) => (line.section === undefined ? [] : [line.section])),
  );
  let count = `${lines.length} ${lines.length === 1 ? "unit" : "units"}`;
  if (sections.size > 1) count += ` in ${sections.size} sections`;
  const pieces = [count];
  const hours = sharedHours(lines, cardHours);
  if (hours.length > 1 && hours.every((h) => sameHours(h, hours[0]))) {
    pieces.push(`${formatHours(hours[0])} each`);
  }
  if (allTimed(lines)) pieces.push(`${formatHours(hours.reduce((a, b) => a + b, 0))} total`);
  return pieces.join(" · ");
}

/** A label (one or two words without digits) and a number written without leading zeros. */
const runTitle = /^(?:([^\d\s]+(?:\s+[^\d\s]+)?)\s+)?(0|[1-9]\d*)$/;

interface RunKey {
  label: string;
  number: number;
}

function runKeyOf(unit: CardUnit): RunKey | undefined {
  const match = runTitle.exec(unit.title.trim());
  return match ? { label: match[1] ?? "", number: Number(match[2]) } : undefined;
}

/** How many parts from `start` form one numbered run ("Lecture 1", "Lecture 2", …). */
function runLength(units: readonly CardUnit[], start: number): number {
  const first = units[start];
  const key = runKeyOf(first);
  if (!key) return 1;
  let length = 1;
  for (let i = start + 1; i < units.length; i++) {
    const next = runKeyOf(units[i]);
    const continues =
      next !== undefined &&
      next.label === key.label &&
      next.number === key.number + length &&
      units[i].section === first.section &&
      sameHours(units[i].hours, first.hours);
    if (!continues) break;
    length++;
  }
  return length;
}

/** Shortest run written as one range line; two parts read better as two lines. */
const minRangeRun = 3;

/** The parts as typed lines for editing: sections as headings, numbered runs as ranges. */
export function formatUnitLines(units: readonly CardUnit[]): string {
  const lines: string[] = [];
  let section: string | undefined;
  for (let i = 0; i < units.length;) {
    const unit = units[i];
    if (unit.section !== undefined && unit.section !== section) {
      lines.push(`${unit.section}:`);
      section = unit.section;
    }
    const length = runLength(units, i);
    if (length >= minRangeRun) {
      const key = runKeyOf(unit) as RunKey;
      const range = `${key.number}-${key.number + length - 1}`;
      lines.push(key.label ? `${key.label} ${range}` : range);
      i += length;
    } else {
      lines.push(unit.title);
      i++;
    }
  }
  return lines.join("\n");
}

/** A title of a label and a number: "Lecture 3", "Part II 4", "7.". */
const labelledTitle = /^(?:(\D*[^\d\s])\s+)?(\d+)\.?$/;

function labelOf(title: string): { label: string; digits: string } | undefined {
  const match = labelledTitle.exec(title.trim());
  return match ? { label: match[1] ?? "", digits: match[2] } : undefined;
}

/** The label all parts share ("Lecture"; "" for bare numbers) when their hours are equal too. */
export function uniformUnitLabel(units: readonly CardUnit[]): string | undefined {
  if (units.length < 2) return undefined;
  const first = labelOf(units[0].title);
  if (!first) return undefined;
  const uniform = units.every((unit) => {
    const label = labelOf(unit.title);
    return label?.label === first.label && sameHours(unit.hours, units[0].hours);
  });
  return uniform ? first.label : undefined;
}

function pluralOf(label: string): string | undefined {
  return Object.hasOwn(unitPlurals, label.toLowerCase())
    ? unitPlurals[label.toLowerCase()]
    : undefined;
}

export function unitsPluralName(units: readonly CardUnit[]): string | undefined {
  const label = uniformUnitLabel(units);
  return label === undefined ? undefined : pluralOf(label);
}

/** "12 lectures", "4 units", "1 unit", "Season × 3". */
export function unitCountText(label: string | undefined, count: number): string {
  if (label === undefined || label === "") return `${count} ${count === 1 ? "unit" : "units"}`;
  const plural = pluralOf(label);
  return plural ? `${count} ${plural}` : `${label} × ${count}`;
}

/** "3 of 12 lectures", "3 of 12 units". */
export function unitsDoneText(units: readonly CardUnit[], done: number): string {
  return `${done} of ${units.length} ${unitsPluralName(units) ?? "units"}`;
}

/** "3 of 12 lectures done", "3 of 12 done". */
export function unitsDoneStatus(units: readonly CardUnit[], done: number): string {
  const plural = unitsPluralName(units);
  return `${done} of ${units.length}${plural ? ` ${plural}` : ""} done`;
}

/** The number of a label-and-number title ("Lecture 3" gives "3"); else the title itself. */
export function unitNumberText(title: string): string {
  return labelOf(title)?.digits ?? title;
}
