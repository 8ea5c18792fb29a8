// How every view speaks of a card: its kind and byline, its hours or why there are
// none, its status, and the credits of looked-up films, series and books.
import { shortAuthorList, splitAuthors } from "./authors";
import type { Card, LookupDetails } from "./card";
import { displayKind } from "./card";
import { kindLabels, seriesStatusLabels } from "./kinds";
import { formatHours } from "./labels";
import {
  cardLeftHours,
  cardProgress,
  doneUnitCount,
  isCardDone,
  positionText,
  trackerModeOf,
} from "./progress";
import { uniformUnitLabel, unitCountText, unitsDoneStatus } from "./units";

export interface CardStatus {
  status: string;
  /** The first part not done. */
  next?: { title: string; hours: number };
  /** The rounded percentage and "%", while the card is under way. */
  percent?: string;
}

const present = (text: string | undefined) => (text ? text : undefined);

/** The year of a film or series; else the author, site or file the card comes from. */
export function cardByline(card: Card): string | undefined {
  const source = card.source;
  if (card.type === "film" || card.type === "series") {
    return source.kind === "link" && source.year !== undefined ? String(source.year) : undefined;
  }
  switch (source.kind) {
    case "link":
      return present(source.author) ?? present(source.domain);
    case "book":
      return present(source.author);
    case "file":
      return present(source.originalName);
    default:
      return undefined;
  }
}

function ownAuthor(card: Card): string | undefined {
  const source = card.source;
  return source.kind === "link" || source.kind === "book" ? present(source.author) : undefined;
}

/** The byline, a long list of authors shortened ("A and 2 others"). */
export function cardBylineShort(card: Card): string | undefined {
  const byline = cardByline(card);
  if (byline !== undefined && byline === ownAuthor(card)) return shortAuthorList(byline);
  return byline;
}

/** "Video · youtube.com (estimating time…)". */
export function cardKindLine(card: Card): string {
  const byline = cardBylineShort(card);
  let line = kindLabels[displayKind(card)] ?? kindLabels.task;
  if (byline) line += ` · ${byline}`;
  if (card.estimate.kind === "pending") line += " (estimating time…)";
  if (card.estimate.kind === "failed") line += " (time unknown)";
  return line;
}

/** Why a failed card has no time: the reason its measuring failed with. */
export function cardFailureReason(card: Card): string | undefined {
  if (card.estimate.kind !== "failed") return undefined;
  return card.estimate.reason.trim() || undefined;
}

export function cardHoursText(card: Card): string {
  if (card.estimate.kind === "pending") return "Estimating time…";
  if (card.estimate.kind === "failed") return "Time unknown";
  return formatHours(card.hours);
}

/** "Done", "Not started", "1.5h left", or "2 of 4 done · 1.5h left" for a card showing parts. */
export function cardStatusText(card: Card, progress: number, partCount: number): string {
  if (isCardDone(card)) return "Done";
  if (progress === 0) return "Not started";
  const left = `${formatHours(cardLeftHours(card))} left`;
  if (partCount <= 0) return left;
  return `${doneUnitCount(card.units ?? [])} of ${partCount} done · ${left}`;
}

export function cardStatus(card: Card): CardStatus {
  const progress = cardProgress(card);
  const partCount = trackerModeOf(card) === "units" ? (card.units?.length ?? 0) : 0;
  const status: CardStatus = { status: cardStatusText(card, progress, partCount) };
  const next = card.units?.find((unit) => !unit.done);
  if (next) status.next = { title: next.title, hours: next.hours };
  if (progress > 0 && !isCardDone(card)) status.percent = `${Math.round(progress * 100)}%`;
  return status;
}

/** Where the card stands: parts done, else its position once under way. */
export function cardWhereText(card: Card): string | undefined {
  if (card.units && card.units.length > 0) {
    return unitsDoneStatus(card.units, doneUnitCount(card.units));
  }
  return cardProgress(card) > 0 ? positionText(card) : undefined;
}

/** "12 lectures · 45m each", after the byline when there is one. */
export function cardDetailLine(card: Card): string {
  const pieces: string[] = [];
  const byline = cardBylineShort(card);
  if (byline) pieces.push(byline);
  const units = card.units ?? [];
  const label = uniformUnitLabel(units);
  if (label !== undefined) {
    pieces.push(unitCountText(label, units.length), `${formatHours(units[0].hours)} each`);
  }
  return pieces.join(" · ");
}

function detailsOf(card: Card): LookupDetails | undefined {
  return card.source.kind === "link" ? card.source.details : undefined;
}

export function bookYear(card: Card): number | undefined {
  return card.type === "book" && card.source.kind === "link" ? card.source.year : undefined;
}

export function seriesStatusText(card: Card): string | undefined {
  const status = detailsOf(card)?.status;
  return status !== undefined && Object.hasOwn(seriesStatusLabels, status)
    ? seriesStatusLabels[status]
    : undefined;
}

export function cardSynopsis(card: Card): string | undefined {
  return detailsOf(card)?.synopsis;
}

export function originalTitleOf(card: Card): string | undefined {
  if (card.type !== "film" && card.type !== "series") return undefined;
  return detailsOf(card)?.originalTitle;
}

/** "A", "A and B", "A, B and C". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

const some = (names: string[] | undefined): names is string[] =>
  names !== undefined && names.length > 0;

/** Credit lines of a looked-up link card: directors or network and creators, cast, genres. */
export function creditLines(card: Card): string[] {
  if (card.source.kind !== "link") return [];
  const details = card.source.details;
  const screen = card.type === "film" || card.type === "series";
  const lines: string[] = [];
  if (card.type === "film" && some(details?.directors)) {
    lines.push(`Directed by ${joinNames(details.directors)}`);
  }
  if (card.type === "series") {
    const pieces: string[] = [];
    if (details?.network) pieces.push(details.network);
    if (some(details?.creators)) pieces.push(`Created by ${joinNames(details.creators)}`);
    if (pieces.length > 0) lines.push(pieces.join(" · "));
  }
  if (screen && some(details?.cast)) lines.push(`Starring ${joinNames(details.cast)}`);
  if (screen && some(details?.genres)) lines.push(details.genres.join(" · "));
  const authors = card.type === "book" ? splitAuthors(card.source.author ?? "") : [];
  if (authors.length > 2) lines.unshift(`By ${joinNames(authors)}`);
  return lines;
}
