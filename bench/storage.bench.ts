// Load and save times of large canvases over the memory store: the store's own cost, without
// a disk. Run with `npx vitest bench --run --project unit bench/storage.bench.ts`.
import { describe } from "vitest";
import type { CanvasMeta, Card } from "../ui/src/model/card";
import { Autosave } from "../ui/src/storage/autosave";
import { DataStore } from "../ui/src/storage/dataStore";
import { MemoryFileStore } from "../ui/src/storage/memoryFileStore";
import { fileCard, noteCard, taskCard } from "../ui/src/storage/testing/cards";
import { bench, sizes } from "./quick";

const canvasSizes = [1000, 5000];
const meta: CanvasMeta = { id: "Big", title: "Big", createdAt: "2026-01-01T00:00:00.000Z" };

function cardsOf(count: number): Card[] {
  return Array.from({ length: count }, (_, i) => {
    const id = "c" + String(i).padStart(6, "0");
    const at = { x: (i % 100) * 2, y: Math.floor(i / 100) * 2, w: 1.5, h: 1 };
    if (i % 3 === 0) return noteCard(id, `Notes/Note ${i}.md`, { rect: at, hours: 1.5 });
    if (i % 3 === 1) return fileCard(id, `Files/File ${i}.pdf`, { rect: at, hours: 1.5 });
    return taskCard(id, { rect: at, hours: 1.5 });
  });
}

async function savedCanvas(cards: Card[]): Promise<DataStore> {
  const store = new DataStore(new MemoryFileStore());
  await store.open();
  for (const card of cards) await store.saveCard(meta.id, card);
  return store;
}

for (const size of sizes(canvasSizes)) {
  describe(`${size} cards`, async () => {
    const cards = cardsOf(size);
    const loaded = await savedCanvas(cards);

    bench(`load ${size} cards in batches`, async () => {
      await loaded.loadScene(meta.id, () => undefined);
    });

    bench(`save ${size} changed cards through the autosave`, async () => {
      const store = new DataStore(new MemoryFileStore());
      const autosave = new Autosave(store, meta.id, meta, (error) => {
        throw error;
      });
      for (const card of cards) autosave.cardChanged(card);
      await autosave.flush();
    });
  });
}
