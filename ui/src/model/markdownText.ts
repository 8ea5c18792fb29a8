// A card's title and word count read from its Markdown text.
// The patterns run on pasted text: each is anchored at the start of a line, or is a
// lazy pair whose failing scans happen at most once per kind of marker, so all stay linear.
import { ellipsize } from "./text";

/** Longest title, in characters; longer ones are cut and end in "…". */
export const maxTitleCharacters = 120;

export const untitled = "Untitled";

const headingMarker = /^#{1,6}(?:\s+|$)/;
const listMarkerWithBox = /^(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\](?:\s+|$))?/;
const emphasisPair = /\*\*(.+?)\*\*|__(.+?)__|\*(.+?)\*|_(.+?)_|~~(.+?)~~|`(.+?)`/g;

/** Lines that open front matter or a fence never give the title. */
function isTitleCandidate(trimmed: string): boolean {
  return (
    trimmed !== "" &&
    !trimmed.startsWith("---") &&
    !trimmed.startsWith("```") &&
    !trimmed.startsWith("~~~")
  );
}

/** Removes a closing run of "#" that follows white space ("# Title ##"). */
function stripClosingHashes(line: string): string {
  let end = line.length;
  while (end > 0 && line[end - 1] === "#") end--;
  if (end === line.length || end === 0 || !/\s/.test(line[end - 1])) return line;
  return line.slice(0, end).trimEnd();
}

function stripEmphasis(text: string): string {
  return text.replace(emphasisPair, (...groups: unknown[]) => {
    const inner = groups.slice(1, 7).find((g) => typeof g === "string");
    return inner as string;
  });
}

/** The title of a line: without heading, list and task markers or emphasis. */
function titleOfLine(line: string): string {
  let title = stripClosingHashes(line.replace(headingMarker, ""));
  title = title.replace(listMarkerWithBox, "");
  title = stripEmphasis(stripEmphasis(title)).trim();
  return title === "" ? untitled : ellipsize(title, maxTitleCharacters);
}

/** A card title from the first line that holds text. */
export function titleFromText(text: string): string {
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (isTitleCandidate(trimmed)) return titleOfLine(trimmed);
  }
  return untitled;
}

/** The text without a first heading that repeats the title. */
export function stripTitleHeading(text: string, title: string): string {
  const lines = text.split("\n");
  const first = lines.findIndex((line) => line.trim() !== "");
  if (first < 0) return text;
  const line = lines[first].trim();
  if (!/^#{1,6}\s/.test(line) || titleFromText(line) !== title) return text;
  return lines
    .slice(first + 1)
    .join("\n")
    .replace(/^[\r\n]+/, "");
}

/** Whether a UTF-16 code unit is white space, as a pattern's `\s` knows it. */
export function isWhiteSpace(unit: number): boolean {
  if (unit <= 0x20) return unit === 0x20 || (unit >= 0x09 && unit <= 0x0d);
  if (unit < 0xa0) return false;
  return (
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}

/**
 * Runs of characters other than white space, counted one character at a time: a book's or a
 * document's text may hold millions of words, and a list of them would hold them all at once.
 */
export function countWords(text: string): number {
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isWhiteSpace(text.charCodeAt(i));
    if (!space && !inWord) count += 1;
    inWord = !space;
  }
  return count;
}

const lineHeading = /^\s*#{1,6}(?:\s+|$)/;
const lineListMarker = /^\s*(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\](?:\s+|$))?/;
const ruleLine = /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/;
const fenceLine = /^\s*(?:```|~~~)/;

/** Words of a Markdown text; heading, list and task markers, rules and fences not counted. */
export function countMarkdownWords(text: string): number {
  let count = 0;
  for (const line of text.split("\n")) {
    if (ruleLine.test(line) || fenceLine.test(line)) continue;
    const bare = line.replace(lineHeading, "").replace(lineListMarker, "").replaceAll("|", " ");
    count += countWords(bare);
  }
  return count;
}
