// Time to regroup a canvas and to record an undo step (with the regroup that follows it)
// on canvases of 1000 and 5000 cards laid out in clusters, as a user's canvas would be.
// Run: npx vitest bench --run bench/canvas-model.bench.ts
import { describe } from "vitest";
import { squareCard, testController } from "../ui/src/canvas/controllerTesting";
import { formGroups } from "../ui/src/canvas/groups";
import type { Card } from "../ui/src/model/card";
import { createScene } from "../ui/src/model/scene";
import { bench, sizes } from "./quick";

/** Cards per cluster: clusters of near cards, far apart from each other. */
const clusterSize = 8;

function clusteredCards(count: number): Card[] {
  const perRow = Math.ceil(Math.sqrt(count / clusterSize));
  return Array.from({ length: count }, (_, i) => {
    const cluster = Math.floor(i / clusterSize);
    const inCluster = i % clusterSize;
    const x = (cluster % perRow) * 12 + (inCluster % 4) * 1.2;
    const y = Math.floor(cluster / perRow) * 8 + Math.floor(inCluster / 4) * 1.2;
    return squareCard(`c${i}`, x, y);
  });
}

for (const count of sizes([1000, 5000])) {
  describe(`${count} cards`, () => {
    const cards = clusteredCards(count);
    const memory = formGroups(cards, { live: [], dormant: [] }, { newId: () => "g" });
    let serial = 0;
    const newId = () => `g${serial++}`;

    bench("regroup (form groups against the remembered ones)", () => {
      formGroups(cards, memory, { newId });
    });

    const { controller, clock } = testController();
    controller.loadScene(createScene(cards, []), { x: 0, y: 0, zoom: 40 });
    controller.groups.regroup();
    let step = 0;

    bench("record an undo step (move one card, then regroup)", () => {
      step++;
      clock.advance(2000);
      // Each card nudged to and fro in its cluster, so the canvas keeps its shape.
      const card = cards[step % count];
      const away = Math.floor(step / count) % 2 === 0;
      controller.model.setCardPosition(card.id, card.rect.x + (away ? 0.05 : 0), card.rect.y);
    });
  });
}
