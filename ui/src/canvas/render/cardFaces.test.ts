import { describe, expect, it } from "vitest";
import type { Card, CardUnit } from "../../model/card";
import { palette } from "../../theme/theme";
import { drawCard } from "./cards";
import { RecordingPath2D } from "./testing/recordingContext";
import { cardAtPx, sceneOf, testFrame, testRenderer } from "./testing/frames";

function drawMid(card: Card, fields = {}) {
  const { ctx } = testRenderer();
  drawCard(
    { ctx: ctx.asContext(), frame: testFrame(sceneOf([card]), fields, "mid"), dpr: 1 },
    card,
  );
  return ctx;
}

/** Glyphs are strokes of a built path; answers how many were stroked in the muted ink. */
function glyphCount(ctx: ReturnType<typeof drawMid>): number {
  return ctx
    .ofOp("stroke")
    .filter((c) => c.args[0] instanceof RecordingPath2D && c.state.strokeStyle === palette.inkMuted)
    .length;
}

const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("the face chosen by the card's size on screen", () => {
  it.each([
    ["title", 200, 120, ["A card", "1.5h"], 1],
    ["chip", 60, 60, ["5m"], 1],
    ["mark", 30, 30, [], 1],
    ["plain", 10, 10, [], 0],
  ])("%s face for %i x %i", (_face, w, h, texts, glyphs) => {
    const hours = w === 200 ? 1.5 : 0.05;
    const ctx = drawMid(cardAtPx("c", 100, 100, w, h, { title: "A card", hours }));
    expect(ctx.texts()).toEqual(texts);
    expect(glyphCount(ctx)).toBe(glyphs);
  });
});

describe("title face", () => {
  it("wraps a long title into the lines that fit and ends it with an ellipsis", () => {
    const title = "The elements of typographic style applied to the web and to print";
    const ctx = drawMid(cardAtPx("c", 100, 100, 200, 120, { title }));
    const lines = ctx.ofOp("fillText").filter((c) => c.state.fillStyle === palette.ink);
    expect(lines.length).toBeGreaterThan(1);
    expect(String(lines.at(-1)!.args[0]).endsWith("…")).toBe(true);
    const ys = lines.map((c) => c.args[2] as number);
    expect(ys[1] - ys[0]).toBeCloseTo(1.25 * 17);
  });

  it("never cuts a title inside a surrogate pair", () => {
    const title = "📚".repeat(40);
    const ctx = drawMid(cardAtPx("c", 100, 100, 200, 120, { title }));
    for (const text of ctx.texts()) expect(loneSurrogate.test(text)).toBe(false);
    expect(ctx.texts()[0]).toMatch(/^(📚)+$/u);
  });

  it("the badge counts done parts before the hours", () => {
    const unit = (id: string, done: boolean): CardUnit => ({ id, title: id, hours: 0.5, done });
    const units = [unit("a", true), unit("b", false), unit("c", false)];
    const ctx = drawMid(cardAtPx("c", 100, 100, 200, 120, { units, hours: 1.5 }));
    expect(ctx.texts()).toContain("1/3 · 1.5h");
  });

  it("the badge of a finished card moves left of the done mark", () => {
    const badgeX = (progress: number) =>
      drawMid(cardAtPx("c", 100, 100, 240, 240, { hours: 2, progress })).textCall("2h")!
        .args[1] as number;
    expect(badgeX(0.5)).toBe(100 + 240 - 12);
    // Done mark size clamp(0.18 x 240, 12, 30) = 30, plus half a pad.
    expect(badgeX(1)).toBe(100 + 240 - 12 - 30 - 6);
  });

  it("a card in Focus indents its title for the star", () => {
    const card = cardAtPx("c", 100, 100, 200, 120);
    const left = (nowIds: string[]) => drawMid(card, { nowIds }).textCall("Card c")!.args[1];
    expect(left([])).toBe(100 + 12);
    expect(left(["c"])).toBe(100 + 22);
  });

  it("an audio card keeps two title lines and draws its waveform below them", () => {
    const waveform = Array.from({ length: 64 }, (_, i) => (i * 37) % 100);
    const title = "A very long episode title that would otherwise take up many lines of the card";
    const card = cardAtPx("c", 100, 100, 240, 240, {
      type: "audio",
      waveform,
      title,
      progress: 0.5,
    });
    const ctx = drawMid(card);
    const titleLines = ctx.ofOp("fillText").filter((c) => c.state.fillStyle === palette.ink);
    expect(titleLines).toHaveLength(2);
    const bars = ctx.ofOp("roundRect").filter((c) => (c.args[1] as number) > 100 + 12 + 2 * 20);
    expect(bars).toHaveLength(24);
    expect(ctx.fillColours()).toEqual(expect.arrayContaining([palette.progressLine, palette.line]));
  });
});

describe("mark face", () => {
  it("an audio card wide enough shows its waveform instead of its glyph", () => {
    const waveform = [10, 90, 40, 70, 20, 60];
    const card = cardAtPx("c", 100, 100, 40, 20, { type: "audio", waveform });
    const ctx = drawMid(card);
    expect(glyphCount(ctx)).toBe(0);
    // clamp(round(40 / 8), 5, 8) = 5 bars from 6 values.
    const bars = ctx.ofOp("roundRect").filter((c) => (c.args[2] as number) < 5);
    expect(bars).toHaveLength(5);
  });
});
