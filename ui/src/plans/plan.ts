// The plan format: a short Markdown text, usually written by an AI assistant, listing links,
// titles and goals towards one aim, optionally in order. Reading it never backtracks: every
// line is scanned by hand or by an anchored pattern whose neighbouring pieces cannot match the
// same character, so the parse takes time linear in the text on any input.
import { firstUrl } from "../model/links";
import { parseUnitLine, parseUnitLines } from "../model/unitLines";

export type TitleType = "book" | "film" | "series";

export interface PlanUnit {
  title: string;
  hours?: number;
  section?: string;
}

export type PlanItem =
  | { kind: "link"; url: string }
  | { kind: "title"; type: TitleType; title: string; year?: number; by?: string }
  | { kind: "goal"; title: string; hours?: number; units: PlanUnit[] };

export interface Plan {
  title: string;
  about: string;
  items: PlanItem[];
  /** Pairs [from, to] of item indexes: an arrow from each numbered item to the next. */
  order: [number, number][];
}

/**
 * Parts one plan may hold in all. A single step line can stand for hundreds of numbered parts,
 * so without a budget a short text could ask for millions of them; steps past it are dropped.
 */
export const maxPlanUnits = 5000;
/** Step lines read for one goal; each may stand for many parts, so this bounds the work too. */
export const maxGoalStepLines = 200;

const headerStart = /^\s*#{1,6}\s*pellory plan\s*:/i;
const fenceLine = /^\s*```/;
const prefixPattern = /^[*_]*(book|film|movie|series|show|tv|goal|link)[*_]*\s*:[*_]*\s*/i;
const taskBox = /^\[[ xX]\]\s+/;
const whiteSpace = /\s/;

const prefixTypes: Readonly<Record<string, TitleType>> = {
  book: "book",
  film: "film",
  movie: "film",
  series: "series",
  show: "series",
  tv: "series",
};

const isSpace = (c: string) => whiteSpace.test(c);
// What `.` in a pattern does not cross: a header's name never holds these.
const isLineBreak = (c: string) => c === "\r" || c === "\u2028" || c === "\u2029";

function trimEndFrom(text: string, end: number, drop: (c: string) => boolean): number {
  while (end > 0 && drop(text[end - 1])) end--;
  return end;
}

/**
 * The plan's name in a header line, or nothing when the line is no header: one to six "#",
 * the words "Pellory plan" in any case, a colon and at least one character, without the
 * closing "#" run and the spaces around it.
 */
export function headerName(line: string): string | undefined {
  const start = headerStart.exec(line);
  if (!start) return undefined;
  const afterColon = line.slice(start[0].length);
  let lead = 0;
  while (lead < afterColon.length && isSpace(afterColon[lead])) lead++;
  const rest = afterColon.slice(lead);
  if (rest === "") {
    // A name of spaces only: the one space the name must have.
    const last = afterColon[afterColon.length - 1];
    return last === undefined || isLineBreak(last) ? undefined : last;
  }
  let end = trimEndFrom(rest, rest.length, isSpace);
  end = trimEndFrom(rest, end, (c) => c === "#");
  end = trimEndFrom(rest, end, isSpace);
  const name = end === 0 ? rest[0] : rest.slice(0, end);
  for (const c of name) if (isLineBreak(c)) return undefined;
  return name;
}

/** Without leading and trailing emphasis runs and one pair of surrounding quotes, trimmed. */
export function cleanText(text: string): string {
  let start = 0;
  let end = text.length;
  const emphasis = (c: string) => c === "*" || c === "_";
  while (start < end && emphasis(text[start])) start++;
  while (end > start && emphasis(text[end - 1])) end--;
  let cleaned = text.slice(start, end);
  if (cleaned.length >= 2 && cleaned.startsWith('"') && cleaned.endsWith('"')) {
    cleaned = cleaned.slice(1, -1);
  }
  return cleaned.trim();
}

interface ListLine {
  indent: number;
  numbered: boolean;
  content: string;
}

/** A line of the list: its indent, whether its marker is a number, and its cleaned content. */
export function listLine(line: string): ListLine | undefined {
  let i = 0;
  while (i < line.length && isSpace(line[i])) i++;
  const indent = i;
  let numbered = false;
  if (line[i] === "-" || line[i] === "*" || line[i] === "+") {
    i++;
  } else {
    const digits = i;
    while (i < line.length && line[i] >= "0" && line[i] <= "9") i++;
    if (i === digits || (line[i] !== "." && line[i] !== ")")) return undefined;
    numbered = true;
    i++;
  }
  if (i >= line.length || !isSpace(line[i])) return undefined;
  while (i < line.length && isSpace(line[i])) i++;
  const content = line.slice(i).replace(taskBox, "").trim();
  return { indent, numbered, content };
}

/** The year at the very end in parentheses, and the text before it. */
function splitYear(text: string): { rest: string; year?: number } {
  const end = trimEndFrom(text, text.length, isSpace);
  const open = end - 6;
  if (open < 0 || text[end - 1] !== ")" || text[open] !== "(") return { rest: text };
  const digits = text.slice(open + 1, end - 1);
  if (!/^\d{4}$/.test(digits)) return { rest: text };
  return { rest: text.slice(0, trimEndFrom(text, open, isSpace)), year: Number(digits) };
}

/** Where the last " by " (any case) begins, other than at the very start; -1 when none. */
function lastBy(text: string): number {
  for (let i = text.length - 4; i > 0; i--) {
    if (
      text[i] === " " &&
      (text[i + 1] === "b" || text[i + 1] === "B") &&
      (text[i + 2] === "y" || text[i + 2] === "Y") &&
      text[i + 3] === " "
    ) {
      return i;
    }
  }
  return -1;
}

function titleItem(type: TitleType, rest: string): PlanItem {
  const { rest: named, year } = splitYear(rest);
  let title = named.trim();
  let by: string | undefined;
  const at = type === "book" ? lastBy(title) : -1;
  if (at > 0) {
    by = title.slice(at + 4).trim();
    title = title.slice(0, at).trim();
  }
  const item: PlanItem = { kind: "title", type, title };
  if (year !== undefined) item.year = year;
  if (by !== undefined) item.by = by;
  return item;
}

/** One item line's content read as a link, a title or a goal. */
export function readItem(content: string): PlanItem {
  const prefix = prefixPattern.exec(content);
  const word = prefix?.[1].toLowerCase();
  const rest = cleanText(prefix ? content.slice(prefix[0].length) : content);
  const type = word === undefined ? undefined : prefixTypes[word];
  if (type !== undefined) return titleItem(type, rest);
  if (word !== "goal") {
    const url = firstUrl(content);
    if (url !== undefined) return { kind: "link", url };
  }
  const unit = parseUnitLine(rest);
  const goal: PlanItem = { kind: "goal", title: unit?.title ?? rest, units: [] };
  if (unit?.hours !== undefined) goal.hours = unit.hours;
  return goal;
}

/** Collects the items, their steps and their order while the body is read. */
class PlanBuilder {
  readonly items: PlanItem[] = [];
  readonly order: [number, number][] = [];
  private steps: string[] = [];
  private unitBudget = maxPlanUnits;
  private previousNumbered = false;

  addItem(line: ListLine): void {
    this.closeGoal();
    const index = this.items.length;
    if (line.numbered && this.previousNumbered) this.order.push([index - 1, index]);
    this.previousNumbered = line.numbered;
    this.items.push(readItem(line.content));
  }

  addStep(content: string): void {
    if (this.items.at(-1)?.kind === "goal" && this.steps.length < maxGoalStepLines) {
      this.steps.push(content);
    }
  }

  /** The current goal takes its steps as typed unit lines. */
  closeGoal(): void {
    const goal = this.items.at(-1);
    if (goal?.kind === "goal" && this.steps.length > 0 && this.unitBudget > 0) {
      const units = parseUnitLines(this.steps.join("\n"));
      goal.units = units.slice(0, this.unitBudget);
      this.unitBudget -= goal.units.length;
    }
    this.steps = [];
  }
}

const isHeaderOrFence = (line: string) => fenceLine.test(line) || headerName(line) !== undefined;

/** The plan in a text, or nothing when the text holds none. */
export function parsePlan(text: string): Plan | undefined {
  const lines = text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
  let at = 0;
  let name: string | undefined;
  for (; at < lines.length && name === undefined; at++) name = headerName(lines[at]);
  if (name === undefined) return undefined;
  const about: string[] = [];
  const plan = new PlanBuilder();
  let baseIndent: number | undefined;
  for (; at < lines.length && !isHeaderOrFence(lines[at]); at++) {
    const list = listLine(lines[at]);
    if (list === undefined) {
      if (baseIndent === undefined) about.push(lines[at]);
      continue;
    }
    if (list.content === "") continue;
    baseIndent ??= list.indent;
    if (list.indent > baseIndent) plan.addStep(list.content);
    else plan.addItem(list);
  }
  plan.closeGoal();
  const aboutText = about.join("\n").trim();
  if (plan.items.length === 0 && aboutText === "") return undefined;
  return { title: cleanText(name), about: aboutText, items: plan.items, order: plan.order };
}
