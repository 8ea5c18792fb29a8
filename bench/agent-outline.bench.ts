// Time to build the outline an agent reads, on sample canvases of 1,000, 5,000 and 20,000
// cards: the first call on cards never outlined, a repeated call on an unchanged canvas, and
// a call after one card was replaced. The first call includes putting fresh copies of the
// cards in the scene; "copying the cards" times that part alone.
// Run: npx vitest bench --run bench/agent-outline.bench.ts
import { describe } from "vitest";
import { sampleScene } from "../ui/src/model/sample";
import type { Scene } from "../ui/src/model/scene";
import { canvasOutlineText } from "../ui/src/plans/outline";
import { bench, sizes } from "./quick";

const now = new Date("2026-03-01T12:00:00Z");

function freshCards(scene: Scene): void {
  for (const [id, card] of scene.cards) scene.cards.set(id, { ...card });
}

const outline = (scene: Scene) => canvasOutlineText({ title: "Sample", scene, events: [], now });

for (const count of sizes([1000, 5000, 20000])) {
  describe(`${count} cards`, () => {
    const scene = sampleScene(count);
    const ids = [...scene.cards.keys()];
    let turn = 0;
    outline(scene);

    bench("copying the cards", () => freshCards(scene));

    bench("first call", () => {
      freshCards(scene);
      outline(scene);
    });

    bench("repeated call", () => {
      outline(scene);
    });

    bench("after one card was replaced", () => {
      const id = ids[turn++ % ids.length];
      const card = scene.cards.get(id);
      if (card !== undefined) scene.cards.set(id, { ...card });
      outline(scene);
    });
  });
}
