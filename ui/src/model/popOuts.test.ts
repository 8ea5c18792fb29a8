import { describe, expect, it, vi } from "vitest";
import { parsePopOutRecords, popOutCamera, popOutLayout, popOutRecordsText } from "./popOuts";

describe("the window of a popped-out card", () => {
  it.each([
    // w, h (world units) -> card box w, h and window w, h (px)
    ["a tall card", 1, 4, 110, 440, 142, 484],
    ["a square card", 1, 1, 300, 300, 332, 344],
    ["a wide card", 4, 1, 440, 110, 472, 154],
    ["a wide card held to the least area", 5, 2, 328, 131.2, 360, 176],
    ["a card held to the greatest height", 2, 3, 293, 439.5, 325, 484],
  ])("%s", (_name, w, h, boxW, boxH, windowW, windowH) => {
    const layout = popOutLayout({ w, h });
    expect(layout.card).toMatchObject({ x: 16, y: 16, w: boxW });
    expect(layout.card.h).toBeCloseTo(boxH);
    expect([layout.windowWidthPx, layout.windowHeightPx]).toEqual([windowW, windowH]);
  });

  it("keeps every card at least 110 px on its shorter side and 43000 px² in area", () => {
    for (const ratio of [0.05, 0.3, 1, 2.5, 20]) {
      const { card } = popOutLayout({ w: 1, h: ratio });
      expect(Math.min(card.w, card.h)).toBeGreaterThanOrEqual(110 - 1e-9);
      expect(card.w * card.h).toBeGreaterThanOrEqual(43000 - 1);
    }
  });

  it("fits the card's rect exactly into its box", () => {
    const rect = { x: 3, y: -2, w: 2, h: 1 };
    const camera = popOutCamera(rect);
    const layout = popOutLayout(rect);
    const toScreen = (x: number, y: number) => ({
      x: (x - camera.x) * camera.zoom + layout.windowWidthPx / 2,
      y: (y - camera.y) * camera.zoom + layout.windowHeightPx / 2,
    });
    expect(toScreen(rect.x, rect.y)).toEqual({ x: 16, y: 16 });
    const far = toScreen(rect.x + rect.w, rect.y + rect.h);
    expect(far.x).toBeCloseTo(16 + layout.card.w);
    expect(far.y).toBeCloseTo(16 + layout.card.h);
  });
});

describe("reading pop-outs.json", () => {
  it.each([
    ["no file", null, []],
    ["not an array", '{"canvasId":"A","cardId":"k"}', []],
    [
      "bad elements dropped, fields read on their own",
      JSON.stringify([
        { canvasId: "A", cardId: "k1", x: 10, y: 20, pinned: true },
        { canvasId: "A", cardId: "k2", x: 10, pinned: "yes" },
        { canvasId: 3, cardId: "k3" },
        "card",
        null,
      ]),
      [
        { canvasId: "A", cardId: "k1", x: 10, y: 20, pinned: true },
        { canvasId: "A", cardId: "k2", pinned: false },
      ],
    ],
  ])("%s", (_name, text, records) => {
    expect(parsePopOutRecords(text)).toEqual(records);
  });

  it("warns about text that is not JSON and reads no records", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(parsePopOutRecords("[{")).toEqual([]);
    expect(warn).toHaveBeenCalledWith("Not valid JSON: pop-outs.json");
    warn.mockRestore();
  });

  it("writes two-space JSON with a final newline that reads back the same", () => {
    const records = [{ canvasId: "My canvas", cardId: "k1", x: 4, y: 5, pinned: false }];
    const text = popOutRecordsText(records);
    expect(text).toBe(JSON.stringify(records, null, 2) + "\n");
    expect(parsePopOutRecords(text)).toEqual(records);
  });
});
