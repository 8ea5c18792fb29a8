// Measuring the links and titles of a pasted or agent-given plan through the capture
// controller: a link by its class, a title by a search of its kind.
import { resolveLink, searchTitles, titleCard, type TitleMatch } from "../capture";
import type { Card } from "../model/card";
import { classifyLink } from "../model/links";
import type { Resolution } from "../model/resolution";
import type { CaptureController } from "./captureController";

/** A plan's link or title item, as the plan format reads it. */
export type PlanMaterial =
  | { kind: "link"; url: string }
  | { kind: "title"; type: "book" | "film" | "series"; title: string; year?: number; by?: string };

type TitleItem = Extract<PlanMaterial, { kind: "title" }>;

export function titleQueryOf(item: TitleItem): string {
  return item.by === undefined ? item.title : `${item.title} ${item.by}`;
}

/** The first match of the item's year when it has one and a match has it, else the first. */
export function pickLookupMatch(
  matches: readonly TitleMatch[],
  item: TitleItem,
): TitleMatch | undefined {
  const ofYear =
    item.year === undefined ? undefined : matches.find((m) => m.item.year === item.year);
  return ofYear ?? matches[0];
}

export function notFoundText(type: string): string {
  return `No ${type} was found by this title`;
}

/** Searches the item's title, points the card at the match found and resolves it. */
export async function findTitle(
  capture: CaptureController,
  card: Card,
  canvasId: string,
  item: TitleItem,
): Promise<Resolution> {
  const fetcher = await capture.fetcher();
  const match = pickLookupMatch(await searchTitles(titleQueryOf(item), fetcher, [item.type]), item);
  if (match === undefined) throw new Error(notFoundText(item.type));
  const source = titleCard(match.item, { x: 0, y: 0 }, new Date()).source;
  await capture.apply(card, canvasId, (current) => ({ ...current, source }));
  return match.resolve(fetcher);
}

/** Starts measuring a plan card that was just added to the canvas. */
export function resolvePlanItem(
  capture: CaptureController,
  card: Card,
  canvasId: string,
  item: PlanMaterial,
): void {
  // The card's file is written before its lookup starts, as a pasted link's is.
  const work = capture
    .writtenFirst(canvasId, [card])
    .then(async () =>
      item.kind === "link"
        ? resolveLink(item.url, classifyLink(item.url), await capture.fetcher())
        : findTitle(capture, card, canvasId, item),
    );
  void capture.finish(card, canvasId, work);
}
