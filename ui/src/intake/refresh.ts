// Bringing a canvas's looked-up cards up to date when it opens: videos and playlists asked
// again after three weeks, and the details of films, series and books that have none.
import { filmResolution, seriesResolution, youtubeResolvers } from "../capture";
import type { Card, CardUnit, LookupDetails } from "../model/card";
import { minCardHours } from "../model/constants";
import { classifyLink } from "../model/links";
import { unitsProgress, withProgress } from "../model/progress";
import { hoursForBasis, type ReadingRates } from "../model/rates";
import {
  detailsRequest,
  mergeSourceFacts,
  unitsFromResolution,
  type DetailsRequest,
  type Resolution,
  type ResolutionFacts,
} from "../model/resolution";
import { aspectForKind, centeredRect, sizeForHours } from "../model/sizes";
import { isLookupFailure, lookupBookAbout } from "../services/lookup";
import { filmById, seriesById } from "../services/trakt";
import type { Fetcher } from "../services/webFetcher";

/** A video or playlist is asked again once its last lookup is this old. */
export const refreshAgeMs = 21 * 86_400_000;

/** What a refreshing pass needs of the capture controller. */
export interface RefreshHost {
  currentCanvasId(): string;
  rates(): ReadingRates;
  reportError(error: unknown): void;
  fetcher(): Promise<Fetcher>;
  apply(card: Card, canvasId: string, change: (card: Card) => Card): Promise<void>;
  storeCover(card: Card, canvasId: string, facts: ResolutionFacts): Promise<string | undefined>;
}

export type RefreshRequest = { kind: "video" | "playlist"; id: string };

/** The lookup a video or playlist card is due for, or nothing while its last one is recent. */
export function youTubeRefreshDue(card: Card, now: Date): RefreshRequest | undefined {
  const source = card.source;
  if (source.kind !== "link" || card.estimate.kind === "pending") return undefined;
  const at = Date.parse(source.lookedUp?.at ?? "");
  if (Number.isFinite(at) && now.getTime() - at < refreshAgeMs) return undefined;
  const link = classifyLink(source.url);
  if (link.playlistId !== undefined) return { kind: "playlist", id: link.playlistId };
  if (link.youtubeId !== undefined) return { kind: "video", id: link.youtubeId };
  return undefined;
}

/** The card stamped as looked up now, so that it is not asked again for three weeks. */
export function markLookedUp(card: Card, now: Date): Card {
  const source = card.source;
  if (source.kind !== "link") return card;
  const title = source.lookedUp?.title ?? card.title;
  return { ...card, source: { ...source, lookedUp: { at: now.toISOString(), title } } };
}

/** Whether a part's id is one a lookup gave ("<card id>-u<number>"), not one the user typed. */
function isLookedUpUnitId(cardId: string, unitId: string): boolean {
  const prefix = `${cardId}-u`;
  return unitId.startsWith(prefix) && /^\d+$/.test(unitId.slice(prefix.length));
}

function unitNumber(id: string): number {
  const match = /u(\d+)$/.exec(id);
  return match === null ? 0 : Number(match[1]);
}

/** The new parts, keeping the id and tick of an old part of exactly the same title. */
function mergedUnits(card: Card, resolution: Resolution, rates: ReadingRates): CardUnit[] {
  const old = [...(card.units ?? [])];
  let next = Math.max(0, ...old.map((unit) => unitNumber(unit.id))) + 1;
  return unitsFromResolution(card, resolution.units ?? [], rates).map((unit) => {
    const i = old.findIndex((candidate) => candidate.title === unit.title);
    if (i < 0) return { ...unit, id: `${card.id}-u${next++}` };
    const [match] = old.splice(i, 1);
    return { ...unit, id: match.id, done: match.done };
  });
}

/** The card with a refreshed lookup: title by the title rule, facts, parts, hours and size. */
export function applyRefresh(
  card: Card,
  resolution: Resolution,
  rates: ReadingRates,
  now: Date,
): Card {
  const source = card.source;
  if (source.kind !== "link") return card;
  let next: Card = { ...card };
  const title = resolution.title?.trim() ?? "";
  if (title !== "" && (card.estimate.kind === "failed" || card.title === source.lookedUp?.title)) {
    next.title = title;
  }
  next.source = mergeSourceFacts(source, {
    ...resolution,
    lookedUpAt: now.toISOString(),
    title: resolution.title ?? card.title,
  });
  if (card.estimate.kind === "manual") return next;
  const fromLookup = (card.units ?? []).every((unit) => isLookedUpUnitId(card.id, unit.id));
  if (resolution.units !== undefined && resolution.units.length > 0 && fromLookup) {
    const units = mergedUnits(card, resolution, rates);
    if (units.some((unit) => unit.done)) next = { ...next, units, progress: unitsProgress(units) };
    else next = withProgress({ ...next, units, progress: 0 }, card.progress);
  }
  const hours = Math.max(minCardHours, hoursForBasis(resolution.basis, rates));
  if (card.estimate.kind === "failed" || hours !== card.hours) {
    next.hours = hours;
    next.rect = centeredRect(card.rect, sizeForHours(hours, aspectForKind(next.type)));
  }
  next.estimate = { kind: "derived", basis: resolution.basis };
  return next;
}

/** Applies a refresh answer to the card; nothing found stamps it as looked up. */
export async function takeYouTubeAnswer(
  host: RefreshHost,
  card: Card,
  canvasId: string,
  resolution: Resolution | undefined,
): Promise<void> {
  const now = new Date();
  if (resolution === undefined) {
    await host.apply(card, canvasId, (c) => markLookedUp(c, now));
    return;
  }
  await host.apply(card, canvasId, (c) => applyRefresh(c, resolution, host.rates(), now));
  const source = card.source;
  if (card.cover !== undefined && source.kind === "link" && source.coverUrl === resolution.coverUrl)
    return;
  const path = await host.storeCover(card, canvasId, resolution).catch(() => undefined);
  if (path !== undefined) await host.apply(card, canvasId, (c) => ({ ...c, cover: path }));
}

/** Asks again for the due videos (in batches) and playlists of a canvas that was just opened. */
export async function refreshYouTube(
  host: RefreshHost,
  canvasId: string,
  cards: readonly Card[],
): Promise<void> {
  const now = new Date();
  const due = cards.flatMap((card) => {
    const request = youTubeRefreshDue(card, now);
    return request === undefined ? [] : [{ card, request }];
  });
  if (due.length === 0) return;
  const left = () => host.currentCanvasId() !== canvasId;
  const fetcher = await host.fetcher();
  const youtube = await youtubeResolvers();
  if (left()) return;
  const videos = due.filter((entry) => entry.request.kind === "video");
  if (videos.length > 0) {
    const ids = [...new Set(videos.map((entry) => entry.request.id))];
    const answers = await youtube.resolveYouTubeVideos(ids, fetcher).catch(() => undefined);
    if (left()) return;
    if (answers !== undefined) {
      for (const { card, request } of videos) {
        await takeYouTubeAnswer(host, card, canvasId, answers.get(request.id));
        if (left()) return;
      }
    }
  }
  for (const { card, request } of due.filter((entry) => entry.request.kind === "playlist")) {
    let answer: Resolution | undefined;
    try {
      answer = await youtube.resolveYouTubePlaylist(request.id, fetcher);
    } catch (error) {
      if (left()) return;
      if (isLookupFailure(error) && !error.retryable)
        await takeYouTubeAnswer(host, card, canvasId, undefined);
      continue;
    }
    if (left()) return;
    await takeYouTubeAnswer(host, card, canvasId, answer);
  }
}

/** The details and year of a film, series or book; a final failure answers the bare kind. */
export async function lookUpDetails(
  request: DetailsRequest,
  fetcher: Fetcher,
): Promise<{ details: LookupDetails; year?: number }> {
  const bare = { details: { kind: request.kind } as LookupDetails };
  try {
    if (request.kind === "book") {
      const about = await lookupBookAbout(request.by, request.value, fetcher);
      const details: LookupDetails = { kind: "book" };
      if (about.description) details.synopsis = about.description;
      return about.publishedYear === undefined
        ? { details }
        : { details, year: about.publishedYear };
    }
    const resolution =
      request.kind === "film"
        ? filmResolution(await filmById(request.id, fetcher))
        : seriesResolution(await seriesById(request.id, fetcher));
    const details = resolution.details ?? bare.details;
    return resolution.year === undefined ? { details } : { details, year: resolution.year };
  } catch (error) {
    if (!isLookupFailure(error) || error.retryable) throw error;
    if (request.kind === "book" && error.code === "not_found") throw error;
    return bare;
  }
}

/** Fills in the details of the canvas's film, series and book cards that have none, one at a time. */
export async function fillDetails(
  host: RefreshHost,
  canvasId: string,
  cards: readonly Card[],
): Promise<void> {
  const requests = cards.flatMap((card) => {
    const request = detailsRequest(card);
    return request === undefined ? [] : [{ card, request }];
  });
  if (requests.length === 0) return;
  const fetcher = await host.fetcher();
  for (const { card, request } of requests) {
    const answer = await lookUpDetails(request, fetcher).catch(() => undefined);
    if (host.currentCanvasId() !== canvasId) return;
    if (answer === undefined) continue;
    await host.apply(card, canvasId, (c) => withDetails(c, answer));
  }
}

function withDetails(card: Card, answer: { details: LookupDetails; year?: number }): Card {
  const source = card.source;
  if (source.kind !== "link") return card;
  const next = { ...source, details: answer.details };
  if (next.year === undefined && answer.year !== undefined) next.year = answer.year;
  return { ...card, source: next };
}
