import { describe, expect, it } from "vitest";
import type { Card } from "../model/card";
import type { Rect } from "../model/rect";
import { bringToFrontInScene, createScene, deleteFromScene, putCard } from "../model/scene";
import type { Scene } from "../model/scene";
import { makeCard } from "../model/testCards";
import { cardsInRect } from "./camera";
import { orderedSceneCards } from "../model/scene";
import { VisibleIndex, visibleCellSize } from "./visibleIndex";

function card(id: string, rect: Rect): Card {
  return makeCard({ id, rect });
}

/** Changes the scene and the index alike, as the controller does. */
function tracked(cards: Card[]) {
  const scene = createScene(cards, []);
  const index = new VisibleIndex();
  return {
    scene,
    index,
    put(next: Card) {
      putCard(scene, next);
      index.put(next);
    },
    remove(id: string) {
      deleteFromScene(scene, id);
      index.remove(id);
    },
    raise(id: string) {
      bringToFrontInScene(scene, id);
      index.raise(id);
    },
  };
}

function bruteForce(scene: Scene, rect: Rect): string[] {
  return cardsInRect(orderedSceneCards(scene), rect).map((c) => c.id);
}

function ids(cards: readonly Card[]): string[] {
  return cards.map((c) => c.id);
}

/** A small seeded generator, so a failing sequence can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe("visible index", () => {
  const view: Rect = { x: 0, y: 0, w: 10, h: 10 };
  const cases: { name: string; change: (t: ReturnType<typeof tracked>) => void; want: string[] }[] =
    [
      { name: "as loaded, in drawing order", change: () => undefined, want: ["a", "b", "far"] },
      {
        name: "an added card goes on top",
        change: (t) => t.put(card("new", { x: 5, y: 5, w: 1, h: 1 })),
        want: ["a", "b", "far", "new"],
      },
      {
        name: "a card moved out of view",
        change: (t) => t.put(card("a", { x: 40, y: 40, w: 1, h: 1 })),
        want: ["b", "far"],
      },
      {
        name: "a card moved into view keeps its place in the order",
        change: (t) => t.put(card("out", { x: 9, y: 0, w: 1, h: 1 })),
        want: ["a", "b", "out", "far"],
      },
      {
        name: "a card resized to reach into view from another cell",
        change: (t) => t.put(card("out", { x: 9.5, y: -30, w: 2, h: 31 })),
        want: ["a", "b", "out", "far"],
      },
      {
        name: "a card shrunk out of view",
        change: (t) => t.put(card("far", { x: 30, y: 30, w: 1, h: 1 })),
        want: ["a", "b"],
      },
      { name: "a removed card", change: (t) => t.remove("b"), want: ["a", "far"] },
      { name: "a card brought to the front", change: (t) => t.raise("a"), want: ["b", "far", "a"] },
      {
        name: "an edge that only touches the view is out",
        change: (t) => t.put(card("a", { x: 10, y: 2, w: 3, h: 3 })),
        want: ["b", "far"],
      },
      {
        name: "an enormous card kept aside is still found, and found once",
        change: (t) => t.put(card("out", { x: -1e6, y: -1e6, w: 2e6, h: 2e6 })),
        want: ["a", "b", "out", "far"],
      },
      {
        name: "a card whose rect is not a number is never found",
        change: (t) => t.put(card("a", { x: NaN, y: 0, w: 1, h: 1 })),
        want: ["b", "far"],
      },
    ];

  it.each(cases)("$name", ({ change, want }) => {
    const t = tracked([
      card("a", { x: 1, y: 1, w: 2, h: 2 }),
      card("b", { x: 7, y: 7, w: 4, h: 4 }),
      card("out", { x: 20, y: 0, w: 1, h: 1 }),
      card("far", { x: -50, y: -50, w: 55, h: 55 }),
    ]);
    expect(ids(t.index.cardsIn(t.scene, view))).toEqual(bruteForce(t.scene, view));
    change(t);
    expect(ids(t.index.cardsIn(t.scene, view))).toEqual(want);
    expect(bruteForce(t.scene, view)).toEqual(want);
  });

  it("describes a new scene as soon as it is asked about one", () => {
    const index = new VisibleIndex();
    const first = createScene([card("a", { x: 0, y: 0, w: 1, h: 1 })], []);
    const second = createScene([card("b", { x: 0, y: 0, w: 1, h: 1 })], []);
    expect(ids(index.cardsIn(first, view))).toEqual(["a"]);
    expect(ids(index.cardsIn(second, view))).toEqual(["b"]);
    expect(index.size).toBe(1);
  });

  it("follows a scene loaded empty and then filled, without the cards of the one before", () => {
    const index = new VisibleIndex();
    const first = createScene([card("a", { x: 0, y: 0, w: 1, h: 1 })], []);
    index.follow(first);
    expect(ids(index.cardsIn(first, view))).toEqual(["a"]);

    const second = createScene([], []);
    index.follow(second);
    for (const next of [
      card("c", { x: 0, y: 0, w: 2, h: 2 }),
      card("b", { x: 1, y: 1, w: 1, h: 1 }),
    ]) {
      putCard(second, next);
      index.put(next);
    }
    expect(ids(index.cardsIn(second, view))).toEqual(["c", "b"]);
    expect(index.size).toBe(2);
  });

  it("matches a scan of every card through random adds, moves, resizes, removals, raises and small pans", () => {
    const next = random(20260313);
    const spread = 40 * visibleCellSize;
    const someRect = (): Rect => ({
      x: (next() - 0.5) * spread,
      y: (next() - 0.5) * spread,
      w: next() < 0.05 ? next() * spread : 0.25 + next() * 3,
      h: 0.25 + next() * 3,
    });
    const t = tracked([]);
    let made = 0;
    const pick = () => t.scene.order[Math.floor(next() * t.scene.order.length)];
    let lastQuery: Rect = { x: 0, y: 0, w: spread * 0.3, h: spread * 0.2 };
    for (let step = 0; step < 3000; step++) {
      const roll = next();
      const id = pick();
      if (roll < 0.35 || id === undefined) t.put(card(`c${made++}`, someRect()));
      else if (roll < 0.45) t.put({ ...t.scene.cards.get(id)!, rect: someRect() });
      else if (roll < 0.6) {
        const rect = t.scene.cards.get(id)!.rect;
        const nudged = { ...rect, x: rect.x + next() - 0.5, y: rect.y + next() - 0.5 };
        t.put({ ...t.scene.cards.get(id)!, rect: nudged });
      } else if (roll < 0.75) {
        const rect = t.scene.cards.get(id)!.rect;
        t.put({ ...t.scene.cards.get(id)!, rect: { ...rect, w: rect.w * 2, h: rect.h / 2 } });
      } else if (roll < 0.9) t.remove(id);
      else t.raise(id);
      // A view a little way from the last one, as a pan gives, after every change.
      const panned = { ...lastQuery, x: lastQuery.x + next() - 0.5, y: lastQuery.y + next() - 0.5 };
      expect(ids(t.index.cardsIn(t.scene, panned)), `pan at step ${step}`).toEqual(
        bruteForce(t.scene, panned),
      );
      lastQuery = panned;
      if (step % 10 !== 0) continue;
      const query = { ...someRect(), w: next() * spread * 0.6, h: next() * spread * 0.6 };
      expect(ids(t.index.cardsIn(t.scene, query)), `step ${step}`).toEqual(
        bruteForce(t.scene, query),
      );
      lastQuery = query;
    }
    const everything = { x: -spread, y: -spread, w: 2 * spread, h: 2 * spread };
    expect(ids(t.index.cardsIn(t.scene, everything))).toEqual(bruteForce(t.scene, everything));
    expect(t.index.size).toBe(t.scene.cards.size);
  });
});
