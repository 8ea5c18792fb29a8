// What the Focus page shows: the cards in Focus across canvases in the joined order, with
// the time left on each, a finish estimate, the captions they share and the open ask.
// Plain data, so that the main window can send it as it is to the Focus pad window.
import type { Card, Group } from "../model/card";
import { formatHours } from "../model/labels";
import { cardLeftHours, cardProgress } from "../model/progress";
import type { CardRef } from "../storage/cardRefs";
import { computePace, finishDate, inDurationText, paceText } from "../tracking/pace";
import { groupTitlesByCard } from "./progressReport";

/** What the coordinator keeps of a canvas, and the model's input shape for every canvas. */
export interface CanvasSnapshot {
  id: string;
  title: string;
  cards: readonly Card[];
  groups: Group[];
  events: unknown[];
}

export interface FocusRow {
  canvasId: string;
  card: Card;
  /** Hours still to do, never negative. */
  left: number;
  fill: number;
  /** Finish text, or "". */
  when: string;
  place?: string;
}

export interface FocusAsk {
  room: number;
  replacing?: { id: string; title: string };
}

export interface FocusModel {
  limit: number;
  rows: FocusRow[];
  hoursLeft: number;
  footLines: string[];
  shared?: string;
  asking?: FocusAsk;
}

export interface FocusModelInput {
  /** The open canvas first. */
  canvases: readonly CanvasSnapshot[];
  openCanvasId: string;
  severalCanvases: boolean;
  order: readonly CardRef[];
  limit: number;
  asking?: { ids: readonly string[]; room: number };
  now: number;
}

export const noRecentProgressText = "no recent progress";
export const noPaceText = "Log progress over 2 weeks to see finish estimates.";
export const zeroPaceText =
  "No progress logged in the last few weeks. Finish estimates are unavailable.";

interface IndexedCanvas {
  snapshot: CanvasSnapshot;
  cards: Map<string, Card>;
  groups: Map<string, string>;
}

function indexCanvas(snapshot: CanvasSnapshot): IndexedCanvas {
  return {
    snapshot,
    cards: new Map(snapshot.cards.map((card) => [card.id, card])),
    groups: groupTitlesByCard(snapshot.groups),
  };
}

function leftOf(card: Card): number {
  const left = cardLeftHours(card);
  return Number.isFinite(left) ? Math.max(0, left) : 0;
}

function createdAtLookup(canvases: readonly IndexedCanvas[]) {
  return (cardId: string): string | undefined => {
    for (const canvas of canvases) {
      const card = canvas.cards.get(cardId);
      if (card !== undefined) return card.createdAt;
    }
    return undefined;
  };
}

function rowWhen(canvas: IndexedCanvas, card: Card, left: number, now: number): string {
  const createdAtOf = (id: string) => canvas.cards.get(id)?.createdAt;
  const pace = computePace(canvas.snapshot.events, createdAtOf, now, new Set([card.id]));
  if (pace === undefined) return "";
  if (pace.hoursPerWeek === 0) return noRecentProgressText;
  if (!(left > 0)) return "";
  const finish = finishDate(left, pace, now);
  return finish === undefined ? "" : inDurationText(finish, now);
}

function footLines(
  input: FocusModelInput,
  indexed: readonly IndexedCanvas[],
  rows: readonly FocusRow[],
  hoursLeft: number,
): string[] {
  const { now } = input;
  const lines: string[] = [];
  const allEvents = indexed.flatMap((canvas) => canvas.snapshot.events);
  const pace = computePace(allEvents, createdAtLookup(indexed), now);
  const finish = pace && hoursLeft > 0 ? finishDate(hoursLeft, pace, now) : undefined;
  if (rows.length > 0 && finish !== undefined)
    lines.push(`Estimated finish ${inDurationText(finish, now)}`);
  const open = indexed.find((canvas) => canvas.snapshot.id === input.openCanvasId);
  if (open !== undefined) {
    const name = input.severalCanvases ? open.snapshot.title : "Canvas";
    const left = open.snapshot.cards.reduce((sum, card) => sum + leftOf(card), 0);
    let text = `${name} · ${left > 0 ? formatHours(left) : "0h"} left`;
    if (left > 0) {
      const createdAtOf = (id: string) => open.cards.get(id)?.createdAt;
      const openPace = computePace(open.snapshot.events, createdAtOf, now);
      const openFinish = openPace && finishDate(left, openPace, now);
      if (openFinish !== undefined)
        text += ` · Estimated finish ${inDurationText(openFinish, now)}`;
    }
    lines.push(text);
  }
  if (pace === undefined) lines.push(noPaceText);
  else if (pace.hoursPerWeek > 0) lines.push(`Your pace: ${paceText(pace)}`);
  else lines.push(zeroPaceText);
  return lines;
}

export function buildFocusModel(input: FocusModelInput): FocusModel {
  const indexed = input.canvases.map(indexCanvas);
  const byId = new Map(indexed.map((canvas) => [canvas.snapshot.id, canvas]));
  const resolved: { canvas: IndexedCanvas; card: Card }[] = [];
  for (const ref of input.order) {
    const canvas = byId.get(ref.canvasId);
    const card = canvas?.cards.get(ref.cardId);
    if (canvas !== undefined && card !== undefined) resolved.push({ canvas, card });
  }
  const fromSeveral = new Set(resolved.map((row) => row.canvas.snapshot.id)).size > 1;
  const groupTitles = resolved.map(({ canvas, card }) => canvas.groups.get(card.id));
  const inOneGroup =
    !fromSeveral &&
    resolved.length > 0 &&
    groupTitles.every((title) => title !== undefined && title === groupTitles[0]);
  const rows: FocusRow[] = resolved.map(({ canvas, card }, i) => {
    const left = leftOf(card);
    const row: FocusRow = {
      canvasId: canvas.snapshot.id,
      card,
      left,
      fill: cardProgress(card),
      when: rowWhen(canvas, card, left, input.now),
    };
    const place = fromSeveral ? canvas.snapshot.title : inOneGroup ? undefined : groupTitles[i];
    if (place !== undefined) row.place = place;
    return row;
  });
  const hoursLeft = rows.reduce((sum, row) => sum + row.left, 0);
  const model: FocusModel = {
    limit: input.limit,
    rows,
    hoursLeft,
    footLines: footLines(input, indexed, rows, hoursLeft),
  };
  if (!fromSeveral && rows.length > 0) {
    const parts = [
      input.severalCanvases ? resolved[0].canvas.snapshot.title : "",
      inOneGroup ? (groupTitles[0] ?? "") : "",
    ].filter((part) => part !== "");
    if (parts.length > 0) model.shared = parts.join(" · ");
  }
  if (input.asking !== undefined) model.asking = askOf(input, byId.get(input.openCanvasId));
  return model;
}

function askOf(input: FocusModelInput, open: IndexedCanvas | undefined): FocusAsk {
  const { ids, room } = input.asking!;
  const ask: FocusAsk = { room };
  if (ids.length === 1 && room === 0) {
    const title = open?.cards.get(ids[0])?.title.trim() ?? "";
    ask.replacing = { id: ids[0], title };
  }
  return ask;
}
