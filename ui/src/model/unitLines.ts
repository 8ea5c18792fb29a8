// The typed-line language of a card's parts: one part a line, ranges such as
// "Chapter 1-20", sections such as "Season 1:", and a duration at the end of a line.
// Every pattern here is anchored at the start and built from neighbouring pieces
// that cannot match the same character, so none of them backtracks more than linearly.
import { splitLineDuration } from "./durations";

/** A parsed typed line. */
export interface UnitLine {
  title: string;
  /** Present only when the line carries its own duration. */
  hours?: number;
  section?: string;
}

/** Most parts one range or one bare count may expand to. */
export const maxRangeParts = 500;

/** Upper-case letters a line needs before it reads as a shouted heading ("INTRODUCTION"). */
const minHeadingLetters = 4;

const rangePattern =
  /^(?:([^\d\s]+(?:\s+[^\d\s]+)?)\s+)?(\d+)\s*(-|–|—|\.\.\.|\.\.|…|to)\s*(\d+)$/i;

const leadingBullet = /^[-*•]\s+/;

const leadingMarker =
  /^(?:[-*•]\s*|\(?\d+[.):]\s+|(?:chapter|lecture|lesson|episode|part|unit|week|module)\s+\d+\s*[:.-]?\s+)/i;

/** The section name of a trimmed heading line, or nothing when it is an ordinary line. */
export function sectionHeading(line: string): string | undefined {
  if (line.endsWith(":") && !splitLineDuration(line)) return line.slice(0, -1).trim();
  const letters = line.match(/[A-Za-z]/g) ?? [];
  const shouted = letters.length >= minHeadingLetters && !/[a-z]/.test(line);
  return shouted && !/\d:\d/.test(line) ? line : undefined;
}

function stripMarker(rest: string, wholeLine: string): string {
  const title = rest.replace(leadingMarker, "").trim();
  return title === "" ? wholeLine : title;
}

/** A trimmed line's own hours, if it carries them, and the text before them. */
function splitHours(trimmed: string): { rest: string; hours?: number } {
  const duration = splitLineDuration(trimmed);
  return duration ? { rest: duration.rest.trim(), hours: duration.hours } : { rest: trimmed };
}

/** One line without its section and without range expansion; nothing for an empty line. */
export function parseUnitLine(line: string): UnitLine | undefined {
  const trimmed = line.trim();
  if (trimmed === "") return undefined;
  const { rest, hours } = splitHours(trimmed);
  return withPlace(stripMarker(rest, trimmed), hours, undefined);
}

function withPlace(
  title: string,
  hours: number | undefined,
  section: string | undefined,
): UnitLine {
  const unit: UnitLine = { title };
  if (hours !== undefined) unit.hours = hours;
  if (section !== undefined) unit.section = section;
  return unit;
}

function numbered(label: string | undefined, first: number, last: number): string[] {
  const titles: string[] = [];
  for (let n = first; n <= last; n++) titles.push(label ? `${label} ${n}` : String(n));
  return titles;
}

/** Titles of a range line ("Chapter 1-20", "5 to 12"), or nothing when it is not one. */
function expandRange(text: string): string[] | undefined {
  const match = rangePattern.exec(text.replace(leadingBullet, ""));
  if (!match) return undefined;
  const first = Number(match[2]);
  const count = Number(match[4]) - first + 1;
  if (count < 2 || count > maxRangeParts) return undefined;
  return numbered(match[1], first, first + count - 1);
}

function parseOrdinaryLine(trimmed: string, section: string | undefined): UnitLine[] {
  const { rest, hours } = splitHours(trimmed);
  const titles = expandRange(rest) ?? [stripMarker(rest, trimmed)];
  return titles.map((title) => withPlace(title, hours, section));
}

/** A group holding one bare count ("20") stands for that many numbered parts. */
function expandBareCount(group: UnitLine[]): UnitLine[] {
  if (group.length !== 1 || !/^\d+$/.test(group[0].title)) return group;
  const count = Number(group[0].title);
  if (count < 2 || count > maxRangeParts) return group;
  return numbered(undefined, 1, count).map((title) =>
    withPlace(title, group[0].hours, group[0].section),
  );
}

/** The parts typed as lines, sections and ranges expanded. */
export function parseUnitLines(text: string): UnitLine[] {
  const groups: UnitLine[][] = [[]];
  let section: string | undefined;
  for (const raw of text.split("\n")) {
    const trimmed = raw.trim();
    if (trimmed === "") continue;
    const heading = sectionHeading(trimmed);
    if (heading !== undefined) {
      section = heading;
      groups.push([]);
      continue;
    }
    groups[groups.length - 1].push(...parseOrdinaryLine(trimmed, section));
  }
  return groups.flatMap(expandBareCount);
}
