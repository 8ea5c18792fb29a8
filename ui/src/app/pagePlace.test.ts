import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  pagePlaceKey,
  PlaceKeeper,
  placeWriteMs,
  readerToReopen,
  readPagePlace,
  type PagePlace,
  type PlaceStorage,
} from "./pagePlace";

function storageOf(text: string | null): PlaceStorage & { items: Map<string, string> } {
  const items = new Map<string, string>();
  if (text !== null) items.set(pagePlaceKey, text);
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
}

describe("the kept place of the main page", () => {
  it.each<[string, string | null, PagePlace | undefined]>([
    ["nothing kept", null, undefined],
    ["text that is not JSON", "{canvas", undefined],
    ["no canvas", JSON.stringify({ camera: { x: 0, y: 0, zoom: 1 } }), undefined],
    [
      "a whole place",
      JSON.stringify({
        canvasId: "C",
        camera: { x: 1, y: -2, zoom: 30 },
        reader: { cardId: "k", notes: true, reopened: true },
      }),
      {
        canvasId: "C",
        camera: { x: 1, y: -2, zoom: 30 },
        reader: { cardId: "k", notes: true, reopened: true },
      },
    ],
    [
      "a camera that cannot be a view and a reader without a card",
      JSON.stringify({ canvasId: "C", camera: { x: 1, y: 2, zoom: 0 }, reader: { notes: true } }),
      { canvasId: "C" },
    ],
    [
      "a camera with a value JSON cannot hold",
      '{"canvasId":"C","camera":{"x":1e999,"y":0,"zoom":1}}',
      { canvasId: "C" },
    ],
  ])("reads %s", (_, text, expected) => {
    expect(readPagePlace(storageOf(text))).toEqual(expected);
  });

  it("opens the reader again, unless the page ended with the reader it had opened itself", () => {
    const reader = { cardId: "k", notes: false };
    expect(readerToReopen({ canvasId: "C", reader })).toEqual(reader);
    expect(
      readerToReopen({ canvasId: "C", reader: { ...reader, reopened: true } }),
    ).toBeUndefined();
    expect(readerToReopen({ canvasId: "C" })).toBeUndefined();
  });
});

describe("keeping the place", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes a moving view once a while, with what the page shows by then", () => {
    const storage = storageOf(null);
    const shown = { x: 0, reader: undefined as { cardId: string; notes: boolean } | undefined };
    const keeper = new PlaceKeeper(storage, {
      canvasId: () => "C",
      camera: () => ({ x: shown.x, y: 0, zoom: 10 }),
      reader: () => shown.reader,
    });
    for (let x = 1; x <= 5; x++) {
      shown.x = x;
      keeper.changed();
    }
    expect(storage.items.size).toBe(0);
    shown.reader = { cardId: "k", notes: false };
    vi.advanceTimersByTime(placeWriteMs);
    expect(readPagePlace(storage)).toEqual({
      canvasId: "C",
      camera: { x: 5, y: 0, zoom: 10 },
      reader: { cardId: "k", notes: false },
    });
  });
});
