import { describe, expect, it } from "vitest";
import type { Card, Group } from "../../model/card";
import { createScene } from "../../model/scene";
import { makeCard } from "../../model/testCards";
import {
  cardCountText,
  groupCards,
  groupSummary,
  groupTotals,
  percentCompleteText,
  percentDone,
} from "./groupText";

function card(id: string, hours: number, progress: number): Card {
  return makeCard({ id, title: id, rect: { x: 0, y: 0, w: hours, h: 1 }, hours, progress });
}

describe("percentDone", () => {
  it.each([
    [0.001, 10, 1],
    [9.999, 10, 99],
    [10, 10, 100],
    [12, 10, 100],
    [0, 10, 0],
    [5, 0, 0],
    [-1, 10, 0],
    [2.5, 10, 25],
  ])("%d of %d is %d", (done, total, percent) => {
    expect(percentDone(done, total)).toBe(percent);
  });
});

describe("group captions", () => {
  const scene = createScene([card("a", 2, 0.5), card("b", 1, 1.5), card("c", 3, 0)], []);
  const group: Group = { id: "g", title: "Reading", cardIds: ["c", "gone", "a", "b"] };

  it("looks the group's cards up in its order, skipping missing ones", () => {
    expect(groupCards(scene, group).map((c) => c.id)).toEqual(["c", "a", "b"]);
  });

  it("adds hours and done hours, progress held within 0 to 1", () => {
    expect(groupTotals(scene, group)).toEqual({ hours: 6, doneHours: 2, cardCount: 3 });
  });

  it.each([
    [
      { hours: 6, doneHours: 2, cardCount: 3 },
      { lead: "3 cards · 6h", percent: 33 },
    ],
    [{ hours: 0.5, doneHours: 0, cardCount: 1 }, { lead: "1 card · 30m" }],
  ])("summarises %o", (totals, summary) => {
    expect(groupSummary(totals)).toEqual(summary);
  });

  it("writes counts and percentages", () => {
    expect([cardCountText(0), cardCountText(1), cardCountText(2)]).toEqual([
      "0 cards",
      "1 card",
      "2 cards",
    ]);
    expect(percentCompleteText(40)).toBe("40% complete");
  });
});
