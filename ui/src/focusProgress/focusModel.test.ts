import { describe, expect, it } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import { dayMs } from "../tracking/pace";
import { buildFocusModel, noPaceText, zeroPaceText, type CanvasSnapshot } from "./focusModel";

process.env.TZ = "Europe/Berlin";

const now = Date.parse("2026-03-12T12:00:00.000Z");
const old = "2025-01-01T00:00:00.000Z";
const card = (id: string, fields: Partial<Card> = {}) =>
  makeCard({ id, title: `Card ${id}`, hours: 4, createdAt: old, ...fields });

function snapshot(id: string, cards: Card[], fields: Partial<CanvasSnapshot> = {}): CanvasSnapshot {
  return { id, title: `Canvas ${id}`, cards, groups: [], events: [], ...fields };
}

/** Lines that raise the card's done hours by `hours` every week for `weeks` weeks up to now. */
function weekly(cardId: string, hours: number, weeks: number) {
  return Array.from({ length: weeks + 1 }, (_, i) => ({
    at: new Date(now - (weeks - i) * 7 * dayMs).toISOString(),
    cardId,
    fill: 0,
    doneHours: i * hours,
  }));
}

describe("buildFocusModel captions", () => {
  const reading = { id: "g", title: " Reading ", cardIds: ["a", "b"] };
  it.each([
    [
      "two canvases, rows from the open one, all in one group",
      [snapshot("A", [card("a"), card("b")], { groups: [reading] }), snapshot("B", [card("c")])],
      true,
      [
        ["A", "a"],
        ["A", "b"],
      ],
      "Canvas A · Reading",
      [undefined, undefined],
    ],
    [
      "one canvas, all in one group",
      [snapshot("A", [card("a"), card("b")], { groups: [reading] })],
      false,
      [
        ["A", "a"],
        ["A", "b"],
      ],
      "Reading",
      [undefined, undefined],
    ],
    [
      "rows from two canvases name their canvas",
      [snapshot("A", [card("a")], { groups: [reading] }), snapshot("B", [card("c")])],
      true,
      [
        ["A", "a"],
        ["B", "c"],
      ],
      undefined,
      ["Canvas A", "Canvas B"],
    ],
    [
      "one canvas, mixed groups name the group where there is one",
      [snapshot("A", [card("a"), card("x")], { groups: [reading] })],
      false,
      [
        ["A", "a"],
        ["A", "x"],
      ],
      undefined,
      ["Reading", undefined],
    ],
  ] as const)("%s", (_, canvases, several, order, shared, places) => {
    const model = buildFocusModel({
      canvases: canvases as unknown as CanvasSnapshot[],
      openCanvasId: "A",
      severalCanvases: several,
      order: order.map(([canvasId, cardId]) => ({ canvasId, cardId })),
      limit: 5,
      now,
    });
    expect(model.shared).toBe(shared);
    expect(model.rows.map((row) => row.place)).toEqual(places);
  });
});

describe("buildFocusModel rows and foot", () => {
  it("drops references to missing cards and canvases, and sums the time left", () => {
    const model = buildFocusModel({
      canvases: [snapshot("A", [card("a", { progress: 0.25 }), card("done", { progress: 1 })])],
      openCanvasId: "A",
      severalCanvases: false,
      order: [
        { canvasId: "A", cardId: "a" },
        { canvasId: "A", cardId: "gone" },
        { canvasId: "Z", cardId: "a" },
        { canvasId: "A", cardId: "done" },
      ],
      limit: 5,
      now,
    });
    expect(model.rows.map((row) => [row.card.id, row.left, row.fill, row.when])).toEqual([
      ["a", 3, 0.25, ""],
      ["done", 0, 1, ""],
    ]);
    expect(model.hoursLeft).toBe(3);
    expect(model.footLines).toEqual(["Canvas · 3h left", noPaceText]);
  });

  it.each([
    [
      "a steady pace gives finish texts",
      weekly("a", 1, 3),
      "in about 2 weeks",
      [
        "Estimated finish in about 2 weeks",
        "Canvas · 3h left · Estimated finish in about 2 weeks",
        "Your pace: about 1.5h a week",
      ],
    ],
    [
      "old work only reads as no recent progress",
      weekly("a", 1, 3).map((line) => ({
        ...line,
        at: new Date(Date.parse(line.at) - 60 * dayMs).toISOString(),
      })),
      "no recent progress",
      ["Canvas · 3h left", zeroPaceText],
    ],
  ])("%s", (_, events, when, foot) => {
    const model = buildFocusModel({
      canvases: [snapshot("A", [card("a", { progress: 0.25 })], { events })],
      openCanvasId: "A",
      severalCanvases: false,
      order: [{ canvasId: "A", cardId: "a" }],
      limit: 5,
      now,
    });
    expect(model.rows[0].when).toBe(when);
    expect(model.footLines).toEqual(foot);
  });

  it.each([
    [
      "one card with no room asks to replace it",
      ["a"],
      0,
      { room: 0, replacing: { id: "a", title: "Card a" } },
    ],
    ["several cards with some room ask to choose fewer", ["a", "b", "c"], 2, { room: 2 }],
    [
      "a card not on the open canvas has no title",
      ["elsewhere"],
      0,
      { room: 0, replacing: { id: "elsewhere", title: "" } },
    ],
  ])("%s", (_, ids, room, asking) => {
    const model = buildFocusModel({
      canvases: [snapshot("A", [card("a"), card("b"), card("c")])],
      openCanvasId: "A",
      severalCanvases: false,
      order: [],
      limit: 5,
      asking: { ids, room },
      now,
    });
    expect(model.asking).toEqual(asking);
  });
});
