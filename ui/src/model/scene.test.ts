import { describe, expect, it } from "vitest";
import {
  bringToFrontInScene,
  createScene,
  deleteFromScene,
  orderedSceneCards,
  putCard,
} from "./scene";
import { makeCard } from "./testCards";

const a = makeCard({ id: "a" });
const b = makeCard({ id: "b" });
const c = makeCard({ id: "c" });

function sampleScene() {
  return createScene([a, b, c], [{ id: "g", title: "G", cardIds: ["a", "b"] }], ["b", "c"]);
}

describe("scene helpers", () => {
  it("creates a scene in the given order with an empty ink and a copy of Focus", () => {
    const now = ["a"];
    const scene = createScene([a, b], [], now);
    expect(scene.order).toEqual(["a", "b"]);
    expect(scene.ink).toEqual({ labels: [], arrows: [] });
    now.push("b");
    expect(scene.now).toEqual(["a"]);
  });

  it("keeps each id once when the given cards repeat one", () => {
    const newer = makeCard({ id: "a", title: "newer" });
    const scene = createScene([a, b, newer], []);
    expect(scene.order).toEqual(["a", "b"]);
    expect(scene.cards.get("a")).toBe(newer);
  });

  it("draws a new card on top and keeps a replaced card's place", () => {
    const scene = sampleScene();
    putCard(scene, makeCard({ id: "d" }));
    putCard(scene, makeCard({ id: "a", title: "changed" }));
    expect(scene.order).toEqual(["a", "b", "c", "d"]);
    expect(scene.cards.get("a")?.title).toBe("changed");
  });

  it("removes a card from cards, order, Focus and groups", () => {
    const scene = sampleScene();
    deleteFromScene(scene, "b");
    expect([...scene.cards.keys()]).toEqual(["a", "c"]);
    expect(scene.order).toEqual(["a", "c"]);
    expect(scene.now).toEqual(["c"]);
    expect(scene.groups.get("g")?.cardIds).toEqual(["a"]);
  });

  it("ignores unknown ids", () => {
    const scene = sampleScene();
    deleteFromScene(scene, "zz");
    bringToFrontInScene(scene, "zz");
    expect(scene.order).toEqual(["a", "b", "c"]);
    expect(scene.now).toEqual(["b", "c"]);
  });

  it("brings a card to the front", () => {
    const scene = sampleScene();
    bringToFrontInScene(scene, "a");
    expect(scene.order).toEqual(["b", "c", "a"]);
    bringToFrontInScene(scene, "a");
    expect(scene.order).toEqual(["b", "c", "a"]);
  });

  it("lists cards in drawing order, skipping ids without a card", () => {
    const scene = sampleScene();
    scene.order.push("ghost");
    bringToFrontInScene(scene, "a");
    expect(orderedSceneCards(scene).map((card) => card.id)).toEqual(["b", "c", "a"]);
  });
});
