import { describe, expect, it, vi } from "vitest";
import type { Card } from "../../model/card";
import { makeCard } from "../../model/testCards";
import type { DetailLevel } from "../camera";
import { CoverCache, maxCoverImages, type CoverImage } from "./coverCache";

function coveredCard(id: string, cover = `covers/${id}.jpg`, w = 2): Card {
  return makeCard({ id, title: id, type: "book", rect: { x: 0, y: 0, w, h: 1 }, hours: w, cover });
}

interface FakeImage extends CoverImage {
  name: string;
}

/** A loader whose loads the test settles by hand. */
function manualLoader() {
  const loads: { card: Card; resolve(image: FakeImage | undefined): void; reject(): void }[] = [];
  const loader = vi.fn(
    (card: Card) =>
      new Promise<FakeImage | undefined>((resolve, reject) =>
        loads.push({ card, resolve, reject: () => reject(new Error("missing")) }),
      ),
  );
  return { loader, loads };
}

const image = (name: string): FakeImage => ({ name, width: 480, height: 320 });
const settle = () => new Promise((done) => setTimeout(done, 0));
const levels = (cards: Card[], level: DetailLevel = "mid") =>
  new Map(cards.map((c) => [c.id, level]));

describe("CoverCache", () => {
  it("asks for a cover once, draws it from the next frame on and requests a frame", async () => {
    const onLoaded = vi.fn();
    const cache = new CoverCache<FakeImage>(onLoaded);
    const { loader, loads } = manualLoader();
    cache.setLoader(loader);
    const card = coveredCard("a");
    expect(cache.forFrame([card], levels([card]), 40).size).toBe(0);
    expect(cache.forFrame([card], levels([card]), 40).size).toBe(0);
    expect(loader).toHaveBeenCalledTimes(1);
    loads[0].resolve(image("a"));
    await settle();
    expect(onLoaded).toHaveBeenCalledTimes(1);
    expect(cache.forFrame([card], levels([card]), 40).get("a")?.name).toBe("a");
  });

  it.each([
    ["a far card 5 px wide", 5, "far", 0],
    ["a far card 6 px wide", 6, "far", 1],
    ["a mid card 5 px wide", 5, "mid", 1],
  ] as const)("%s asks %i times", (_name, widthPx, level, asks) => {
    const cache = new CoverCache<FakeImage>(() => {});
    const { loader } = manualLoader();
    cache.setLoader(loader);
    const card = coveredCard("a", "c.jpg", widthPx / 40);
    cache.forFrame([card], levels([card], level), 40);
    expect(loader).toHaveBeenCalledTimes(asks);
  });

  it("shows a card without a cover until its new cover arrives, then releases the old one", async () => {
    const cache = new CoverCache<FakeImage>(() => {});
    const { loader, loads } = manualLoader();
    cache.setLoader(loader);
    const before = coveredCard("a", "old.jpg");
    cache.forFrame([before], levels([before]), 40);
    const old = image("old");
    loads[0].resolve(old);
    await settle();
    const after = coveredCard("a", "new.jpg");
    expect(cache.forFrame([after], levels([after]), 40).size).toBe(0);
    loads[1].resolve(image("new"));
    await settle();
    expect(old.width).toBe(0);
    expect(cache.forFrame([after], levels([after]), 40).get("a")?.name).toBe("new");
  });

  it("asks again in a later frame when a load failed or found nothing", async () => {
    const cache = new CoverCache<FakeImage>(() => {});
    const { loader, loads } = manualLoader();
    cache.setLoader(loader);
    const card = coveredCard("a");
    cache.forFrame([card], levels([card]), 40);
    loads[0].reject();
    await settle();
    cache.forFrame([card], levels([card]), 40);
    loads[1].resolve(undefined);
    await settle();
    cache.forFrame([card], levels([card]), 40);
    expect(loader).toHaveBeenCalledTimes(3);
  });

  it("releases loads that finish after the cache was cleared", async () => {
    const onLoaded = vi.fn();
    const cache = new CoverCache<FakeImage>(onLoaded);
    const { loader, loads } = manualLoader();
    cache.setLoader(loader);
    const card = coveredCard("a");
    cache.forFrame([card], levels([card]), 40);
    cache.clear();
    const late = image("late");
    loads[0].resolve(late);
    await settle();
    expect(late.width).toBe(0);
    expect(onLoaded).not.toHaveBeenCalled();
    expect(cache.images.size).toBe(0);
  });

  describe("eviction", () => {
    /** A cache holding one loaded cover for each card, each drawn in its own earlier frame. */
    async function filledCache(cards: Card[]) {
      const cache = new CoverCache<FakeImage>(() => {});
      cache.setLoader(async (card) => image(card.id));
      for (const card of cards) {
        cache.forFrame([card], levels([card]), 40);
        await settle();
        cache.forFrame([card], levels([card]), 40);
      }
      return cache;
    }

    const many = (n: number, prefix = "c") =>
      Array.from({ length: n }, (_, i) => coveredCard(prefix + i));

    it("releases the least recently drawn covers beyond the limit", async () => {
      const cards = many(maxCoverImages + 2);
      const cache = await filledCache(cards);
      expect(cache.images.size).toBe(maxCoverImages);
      expect(cache.images.has("c0")).toBe(false);
      expect(cache.images.has("c1")).toBe(false);
      expect(cache.images.has("c2")).toBe(true);
    });

    it("never releases a cover the current frame draws, even beyond the limit", async () => {
      const cards = many(maxCoverImages + 20);
      const cache = new CoverCache<FakeImage>(() => {});
      cache.setLoader(async (card) => image(card.id));
      cache.forFrame(cards, levels(cards), 40);
      await settle();
      const shown = cache.forFrame(cards, levels(cards), 40);
      expect(shown.size).toBe(cards.length);
      for (const drawn of shown.values()) expect(drawn.width).toBeGreaterThan(0);

      // Once the view moves on, the covers it left are released down to the limit.
      const next = many(10, "d");
      cache.forFrame(next, levels(next), 40);
      await settle();
      const again = cache.forFrame(next, levels(next), 40);
      expect(cache.images.size).toBe(maxCoverImages);
      for (const drawn of again.values()) expect(drawn.width).toBeGreaterThan(0);
    });
  });
});
