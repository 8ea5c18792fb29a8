import { describe, expect, it } from "vitest";
import { diffGroups, diffMemory, formGroups, SpatialGrid } from "./groups";
import type { GroupMemory } from "./groups";
import type { Card, Group } from "../model/card";
import { makeCard } from "../model/testCards";

/** A one-hour square card (margin 0.25) with its top-left corner at (x, y). */
function square(id: string, x: number, y = 0): Card {
  return makeCard({ id, rect: { x, y, w: 1, h: 1 } });
}

function ids(): () => string {
  let n = 0;
  return () => `new${++n}`;
}

const empty: GroupMemory = { live: [], dormant: [] };

function groupsOf(cards: Card[], memory: GroupMemory = empty, moved?: string[]): GroupMemory {
  return formGroups(cards, memory, { newId: ids(), moved: moved && new Set(moved) });
}

describe("SpatialGrid", () => {
  it("lists each card in the cells it touches and finds distinct cards near a rect", () => {
    const a = makeCard({ id: "a", rect: { x: 0, y: 0, w: 3, h: 1 } });
    const b = makeCard({ id: "b", rect: { x: 5, y: 5, w: 1, h: 1 } });
    const grid = new SpatialGrid(2, [a, b]);
    expect(grid.cellRange(a.rect, 0)).toEqual({ col0: 0, col1: 1, row0: 0, row1: 0 });
    expect(grid.cells.get("1,0")).toEqual([a]);
    expect(grid.near({ x: 0, y: 0, w: 1, h: 1 }, 0)).toEqual([a]);
    expect(grid.near({ x: 3, y: 3, w: 1, h: 1 }, 1)).toEqual([b]);
    expect(grid.near({ x: 3, y: 0, w: 1, h: 1 }, 3)).toEqual([a, b]);
  });

  it("offers an enormous card to every query without filling cells", () => {
    const huge = makeCard({ id: "huge", rect: { x: 0, y: 0, w: 1000, h: 1000 } });
    const grid = new SpatialGrid(2, [huge]);
    expect(grid.cells.size).toBe(0);
    expect(grid.near({ x: 500, y: 500, w: 1, h: 1 }, 0)).toEqual([huge]);
  });
});

describe("formGroups", () => {
  it.each([
    [0.5, 1],
    [0.51, 0],
  ])("groups two one-hour cards %s apart into %s group", (gap, count) => {
    expect(groupsOf([square("a", 0), square("b", 1 + gap)]).live).toHaveLength(count);
  });

  it("joins a chain of near neighbours into one group", () => {
    const { live } = groupsOf([square("a", 0), square("b", 1.4), square("c", 2.8)]);
    expect(live).toEqual([{ id: "new1", title: "", cardIds: ["a", "b", "c"] }]);
  });

  it("never groups a lone card and orders groups by size, then by first card", () => {
    const cards = [
      square("x", 0),
      square("y", 1.2),
      square("lone", 10),
      square("p", 20),
      square("q", 21.2),
      square("r", 22.4),
    ];
    expect(groupsOf(cards).live.map((g) => g.cardIds)).toEqual([
      ["p", "q", "r"],
      ["x", "y"],
    ]);
  });

  it("keeps the id and title of a group that keeps its cards", () => {
    const memory = { live: [{ id: "g", title: "Reading", cardIds: ["b", "a"] }], dormant: [] };
    const { live } = groupsOf([square("a", 0), square("b", 1.2), square("c", 2.4)], memory);
    expect(live).toEqual([{ id: "g", title: "Reading", cardIds: ["b", "a", "c"] }]);
  });

  it("forgets an untitled group whose cards drift apart and keeps a titled one dormant", () => {
    const apart = [square("a", 0), square("b", 5)];
    const untitled = { live: [{ id: "g", title: "", cardIds: ["a", "b"] }], dormant: [] };
    expect(groupsOf(apart, untitled)).toEqual(empty);
    const titled = { live: [{ id: "g", title: "T", cardIds: ["a", "b"] }], dormant: [] };
    expect(groupsOf(apart, titled)).toEqual({ live: [], dormant: titled.live });
  });

  it("brings a dormant group back with its id and title when its cards meet again", () => {
    const dormant: Group[] = [{ id: "g", title: "T", cardIds: ["a", "b"] }];
    const { live } = groupsOf([square("a", 0), square("b", 1.2)], { live: [], dormant });
    expect(live).toEqual(dormant);
  });

  it("drops a dormant group none of whose cards remain", () => {
    const dormant: Group[] = [{ id: "g", title: "T", cardIds: ["gone"] }];
    expect(groupsOf([square("a", 0)], { live: [], dormant })).toEqual(empty);
  });

  describe("a titled group of four split in two", () => {
    const memory: GroupMemory = {
      live: [{ id: "g", title: "T", cardIds: ["a", "b", "c", "d"] }],
      dormant: [],
    };
    const split = [square("a", 0), square("b", 1.2), square("c", 10), square("d", 11.2)];

    it("stays with the cards that were not dragged", () => {
      const { live } = groupsOf(split, memory, ["a", "b"]);
      expect(live).toEqual([
        { id: "new1", title: "", cardIds: ["a", "b"] },
        { id: "g", title: "T", cardIds: ["c", "d"] },
      ]);
    });

    it("goes to the half drawn first when the split came without a move", () => {
      const { live } = groupsOf(split, memory);
      expect(live).toEqual([
        { id: "g", title: "T", cardIds: ["a", "b"] },
        { id: "new1", title: "", cardIds: ["c", "d"] },
      ]);
    });
  });

  it("keeps the title on the three that stayed when one card is dragged out, and back", () => {
    const four = [square("a", 0), square("b", 1.2), square("c", 2.4), square("d", 3.6)];
    const memory: GroupMemory = {
      live: [{ id: "g", title: "T", cardIds: ["a", "b", "c", "d"] }],
      dormant: [],
    };
    const out = [...four.slice(0, 3), square("d", 20)];
    const apart = groupsOf(out, memory, ["d"]);
    expect(apart.live).toEqual([{ id: "g", title: "T", cardIds: ["a", "b", "c"] }]);
    const back = groupsOf(four, apart, ["d"]);
    expect(back.live).toEqual([{ id: "g", title: "T", cardIds: ["a", "b", "c", "d"] }]);
  });

  it("prefers a titled group wholly inside a component over a larger untitled share", () => {
    const memory: GroupMemory = {
      live: [
        { id: "u", title: "", cardIds: ["a", "b", "c"] },
        { id: "t", title: "T", cardIds: ["c"] },
      ],
      dormant: [],
    };
    const { live } = groupsOf([square("a", 0), square("b", 1.2), square("c", 2.4)], memory);
    expect(live[0].id).toBe("t");
  });

  it("groups thousands of cards in far less than quadratic time", () => {
    const cards: Card[] = [];
    for (let i = 0; i < 5000; i++)
      cards.push(square(`c${i}`, (i % 100) * 1.2, Math.floor(i / 100) * 3));
    const { live } = groupsOf(cards);
    expect(live).toHaveLength(50);
    expect(live.every((g) => g.cardIds.length === 100)).toBe(true);
  });
});

describe("diffs", () => {
  const g = (id: string, title: string, cardIds: string[]): Group => ({ id, title, cardIds });

  it("reports new and changed groups and removed ids", () => {
    const old = [g("a", "", ["1", "2"]), g("b", "", ["3", "4"]), g("c", "C", ["5", "6"])];
    const next = [g("a", "", ["1", "2"]), g("b", "", ["4", "3"]), g("d", "", ["7", "8"])];
    expect(diffGroups(old, next)).toEqual({ changed: [next[1], next[2]], removed: ["c"] });
  });

  it("counts only live changes as seen, reporting live and dormant together", () => {
    const live = [g("a", "", ["1", "2"])];
    const dormantOnly = diffMemory({ live, dormant: [g("d", "D", ["9"])] }, { live, dormant: [] });
    expect(dormantOnly).toEqual({ changed: [], removed: ["d"], liveChanged: false });
    const toDormant = diffMemory(
      { live: [g("t", "T", ["1", "2"])], dormant: [] },
      { live: [], dormant: [g("t", "T", ["1", "2"])] },
    );
    expect(toDormant).toEqual({ changed: [], removed: [], liveChanged: true });
  });
});
