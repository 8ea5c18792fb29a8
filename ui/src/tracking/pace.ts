// The pace at which cards are worked through, measured from the progress log, the finish
// date it gives, and the texts that present them.
import { countedWork } from "./progressLog";
import type { CreatedAtOf } from "./progressLog";

export interface Pace {
  /** Hours of counted work per week, never negative. */
  hoursPerWeek: number;
  /** The length of the window the pace was measured over, in weeks (2 to 4). */
  weeks: number;
}

export const weekMs = 604800000;
export const dayMs = 86400000;

/** Less history than this gives no pace: a few days of work say little about a habit. */
const minPaceWeeks = 2;

/** The pace looks back at most this far, so that it follows the recent habit. */
const maxPaceWeeks = 4;

/** Finish dates nearer than this read as "about a week". */
const aboutAWeekDays = 10;

/** Beyond this a finish date reads in years, not as a month. */
const monthTextDays = 548;

const daysPerYear = 365.25;

/** Paces under an hour a week read in minutes, rounded to this step. */
const minuteStep = 5;

/** Paces under this many hours a week round to the half hour, from it on to the hour. */
const halfHourPaceLimit = 10;

export const monthNames = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;

/**
 * Hours a week over the last weeks of counted work (at most four, ending now), or nothing
 * with less than two weeks of history. `cardIds` restricts the lines to those cards.
 */
export function computePace(
  lines: readonly unknown[],
  createdAtOf: CreatedAtOf,
  now: number,
  cardIds?: ReadonlySet<string>,
): Pace | undefined {
  const chosen =
    cardIds === undefined
      ? lines
      : lines.filter((line) => {
          const cardId = (line as { cardId?: unknown } | null)?.cardId;
          return typeof cardId === "string" && cardIds.has(cardId);
        });
  const pieces = countedWork(chosen, createdAtOf);
  if (pieces.length === 0) return undefined;
  const historyWeeks = (now - pieces[0].at) / weekMs;
  if (!(historyWeeks >= minPaceWeeks)) return undefined;
  const weeks = Math.min(maxPaceWeeks, historyWeeks);
  const windowStart = now - weeks * weekMs;
  let hours = 0;
  for (const piece of pieces) if (piece.at >= windowStart && piece.at <= now) hours += piece.hours;
  return { hoursPerWeek: Math.max(0, hours) / weeks, weeks };
}

/** When the hours left are done at the pace; nothing when the pace is zero. */
export function finishDate(hoursLeft: number, pace: Pace, now: number): number | undefined {
  if (!(pace.hoursPerWeek > 0)) return undefined;
  const left = Number.isFinite(hoursLeft) ? Math.max(0, hoursLeft) : 0;
  const date = now + (left / pace.hoursPerWeek) * weekMs;
  // A pace too slow to finish within any representable time has no finish date.
  return Number.isFinite(date) ? date : undefined;
}

function partOfMonth(dayOfMonth: number): string {
  if (dayOfMonth <= 10) return "early ";
  if (dayOfMonth <= 20) return "mid-";
  return "late ";
}

/** How far away a date is, in local calendar terms: "about 3 weeks", "mid-June", "late January 2027". */
export function durationText(date: number, now: number): string {
  const days = (date - now) / dayMs;
  if (!(days >= aboutAWeekDays)) return "about a week";
  const weeks = Math.round(days / 7);
  if (weeks <= 1) return "about a week";
  if (weeks <= 6) return `about ${weeks} weeks`;
  if (days < monthTextDays) {
    const when = new Date(date);
    const year = when.getFullYear() === new Date(now).getFullYear() ? "" : ` ${when.getFullYear()}`;
    return `${partOfMonth(when.getDate())}${monthNames[when.getMonth()]}${year}`;
  }
  return `about ${Math.round(days / daysPerYear)} years`;
}

export function inDurationText(date: number, now: number): string {
  return `in ${durationText(date, now)}`;
}

export function paceText(pace: Pace): string {
  const hours = pace.hoursPerWeek;
  if (hours < 1) {
    const minutes = Math.max(minuteStep, Math.round((hours * 60) / minuteStep) * minuteStep);
    return `about ${minutes} minutes a week`;
  }
  const rounded = hours < halfHourPaceLimit ? Math.round(hours * 2) / 2 : Math.round(hours);
  return `about ${rounded}h a week`;
}
