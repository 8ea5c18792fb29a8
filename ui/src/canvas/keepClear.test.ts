import { describe, expect, it } from "vitest";
import type { Card, Group } from "../model/card";
import { cardGapApart, cardMargin } from "../model/groupOutline";
import { emptyInk, type InkLabel } from "../model/ink";
import { inflateRect, type Rect } from "../model/rect";
import { makeCard } from "../model/testCards";
import { captionReach, keepClearOf, type CanvasContents } from "./keepClear";
import { groupDrawingReachPx } from "./render/captions";

const zoom = 40;
const caption = groupDrawingReachPx / zoom;
/** The largest card of the new group: a 2 × 2 square, whose margin is 0.5. */
const own: Rect = { x: 10, y: 10, w: 2, h: 2 };
const ownRoom = cardMargin(own) + caption;

const card = (id: string, x: number, w = 1): Card => makeCard({ id, rect: { x, y: 0, w, h: w } });
const small = card("small", 0);
const large = card("large", 3, 4);
const label: InkLabel = { id: "l", text: "Soon", x: -4, y: 2, sizeWorld: 0.5, colour: "teal" };

function contents(cards: Card[], groups: Group[] = [], labels: InkLabel[] = []): CanvasContents {
  return {
    cards: new Map(cards.map((c) => [c.id, c])),
    groups: new Map(groups.map((g) => [g.id, g])),
    ink: { ...emptyInk(), labels },
  };
}

describe("keepClearOf", () => {
  it.each([
    [
      "a card keeps the gap of cards apart, or room for the new outline and caption when more",
      contents([small, large]),
      new Set<string>(),
      [
        { rect: small.rect, margin: Math.max(cardGapApart(own, small.rect), ownRoom) },
        { rect: large.rect, margin: Math.max(cardGapApart(own, large.rect), ownRoom) },
      ],
    ],
    [
      "a group is all it draws: its outline and caption",
      contents([small], [{ id: "g", title: "", cardIds: ["small", "gone"] }]),
      new Set<string>(),
      [
        { rect: small.rect, margin: Math.max(cardGapApart(own, small.rect), ownRoom) },
        { rect: inflateRect(inflateRect(small.rect, 0.25), caption), margin: ownRoom },
      ],
    ],
    [
      "a label is the box its text covers",
      contents([], [], [label]),
      new Set<string>(),
      [{ rect: { x: -4, y: 2, w: 4 * 0.5 * 0.7, h: 0.5 * 1.4 }, margin: ownRoom }],
    ],
    [
      "the new group's own cards, and a group holding one, are left out",
      contents([small, large], [{ id: "g", title: "", cardIds: ["small", "large"] }]),
      new Set(["small"]),
      [{ rect: large.rect, margin: Math.max(cardGapApart(own, large.rect), ownRoom) }],
    ],
  ])("%s", (_, canvas, except, expected) => {
    const keep = keepClearOf(canvas, own, zoom, except);
    const kept = keep.rects.map((rect) => ({ rect, margin: keep.margin(rect) }));
    expect(kept).toHaveLength(expected.length);
    expected.forEach((one, i) => {
      expect(kept[i].rect).toEqual(one.rect);
      expect(kept[i].margin).toBeCloseTo(one.margin);
    });
  });

  it.each([
    [zoom, caption],
    [0, 0],
    [Number.NaN, 0],
  ])("at zoom %s a caption reaches %s past its outline", (at, reach) => {
    expect(captionReach(at)).toBeCloseTo(reach);
  });
});
