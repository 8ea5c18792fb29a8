// Durations typed by the user: at the end of a part's line ("Setting up 12:30",
// "Lecture 1-12 45 min") and as a card's hours ("1h 30m", "1,5").
// The line scanner walks from the end of the line by hand so that its cost stays
// linear in the line's length whatever text is pasted.
import { minCardHours } from "./constants";

const hourWords = new Set(["h", "hr", "hrs", "hour", "hours"]);
const minuteWords = new Set(["m", "min", "mins", "minute", "minutes"]);

/** Most digits in one clock field ("1:02:03", "12:30"). */
const maxClockFieldDigits = 2;

export interface LineDuration {
  /** The line's own hours. */
  hours: number;
  /** The text before the duration, without the white space and bracket before it. */
  rest: string;
}

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isAsciiLetter = (c: string | undefined) =>
  c !== undefined && ((c >= "a" && c <= "z") || (c >= "A" && c <= "Z"));
const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);

function skipSpaceBack(text: string, end: number): number {
  let i = end;
  while (i > 0 && isSpace(text[i - 1])) i--;
  return i;
}

/** Start of the run of at most `max` digits ending at `end`. */
function digitsBack(text: string, end: number, max = Infinity): number {
  let i = end;
  while (i > 0 && end - i < max && isDigit(text[i - 1])) i--;
  return i;
}

interface Found {
  start: number;
  hours: number;
}

/** A clock ending at `end`: m:ss or h:mm:ss, each leading field one or two digits. */
function clockBack(text: string, end: number): Found | undefined {
  const secondsStart = end - 2;
  if (secondsStart < 1 || digitsBack(text, end, 2) !== secondsStart) return undefined;
  if (text[secondsStart - 1] !== ":") return undefined;
  const minutesEnd = secondsStart - 1;
  const minutesStart = digitsBack(text, minutesEnd, maxClockFieldDigits);
  if (minutesStart === minutesEnd) return undefined;
  const seconds = Number(text.slice(secondsStart, end));
  const minutes = Number(text.slice(minutesStart, minutesEnd));
  if (text[minutesStart - 1] === ":") {
    const hoursEnd = minutesStart - 1;
    const hoursStart = digitsBack(text, hoursEnd, maxClockFieldDigits);
    if (hoursStart < hoursEnd) {
      const hours = Number(text.slice(hoursStart, hoursEnd));
      return { start: hoursStart, hours: hours + minutes / 60 + seconds / 3600 };
    }
  }
  return { start: minutesStart, hours: minutes / 60 + seconds / 3600 };
}

/** Start of a decimal number (digits, optionally "." and digits) ending at `end`. */
function numberBack(text: string, end: number): number | undefined {
  const start = digitsBack(text, end);
  if (start === end) return undefined;
  if (text[start - 1] === "." && isDigit(text[start - 2])) return digitsBack(text, start - 1);
  return start;
}

/** A number and a unit word ending at `end`: "45 min", "1.5h". */
function amountBack(text: string, end: number): Found | undefined {
  let wordStart = end;
  while (wordStart > 0 && isAsciiLetter(text[wordStart - 1])) wordStart--;
  const word = text.slice(wordStart, end).toLowerCase();
  const perHour = hourWords.has(word) ? 1 : minuteWords.has(word) ? 60 : 0;
  if (perHour === 0) return undefined;
  const numberEnd = skipSpaceBack(text, wordStart);
  const start = numberBack(text, numberEnd);
  if (start === undefined) return undefined;
  return { start, hours: Number(text.slice(start, numberEnd)) / perHour };
}

/** The duration a typed part's line ends with, or nothing when it carries none. */
export function splitLineDuration(line: string): LineDuration | undefined {
  let end = skipSpaceBack(line, line.length);
  if (line[end - 1] === "]" || line[end - 1] === ")") end = skipSpaceBack(line, end - 1);
  const found = clockBack(line, end) ?? amountBack(line, end);
  // A run of hundreds of digits reads as infinity: such a line carries no duration.
  if (!found || !Number.isFinite(found.hours)) return undefined;
  let cut = skipSpaceBack(line, found.start);
  if (line[cut - 1] === "[" || line[cut - 1] === "(") cut = skipSpaceBack(line, cut - 1);
  return { hours: found.hours, rest: line.slice(0, cut) };
}

const bareHours = /^(\d+(?:[.,]\d*)?|[.,]\d+)$/;
const hoursAndMinutes =
  /^(?:(\d+(?:\.\d+)?)\s*(hours|hour|hrs|hr|h))?\s*(?:(\d+(?:\.\d+)?)\s*(minutes|minute|mins|min|m))?$/i;

/** Hours typed for a card ("2", "1,5", "1h 30m", "90 min"), at least five minutes; or nothing. */
export function parseHours(text: string): number | undefined {
  const trimmed = text.trim();
  let hours: number;
  if (bareHours.test(trimmed)) {
    hours = Number(trimmed.replace(",", "."));
  } else {
    const match = hoursAndMinutes.exec(trimmed);
    if (!match || (match[1] === undefined && match[3] === undefined)) return undefined;
    hours = Number(match[1] ?? 0) + Number(match[3] ?? 0) / 60;
  }
  if (!Number.isFinite(hours) || hours <= 0) return undefined;
  return Math.max(minCardHours, hours);
}
