import { describe, expect, it } from "vitest";
import type { Card, Group } from "../../model/card";
import type { OutlineShape } from "../../model/groupOutline";
import { createScene } from "../../model/scene";
import { makeCard } from "../../model/testCards";
import { palette } from "../../theme/theme";
import type { RenderFrame } from "../renderFrame";
import { untitledGroupText } from "./captions";
import { paintGroupOutline, traceGroupOutline } from "./groupOutline";
import { drawGroups, OutlineCache } from "./groups";
import { RecordingContext } from "./testing/recordingContext";
import { cardAtPx, testFrame, testRenderer } from "./testing/frames";

/** Two cards side by side spanning `span` px from x = 200, under the test camera. */
function pair(span: number, fields: Partial<Card> = {}): Card[] {
  const w = (span - 4) / 2;
  return [cardAtPx("a", 200, 300, w, w, fields), cardAtPx("b", 204 + w, 300, w, w, fields)];
}

function drawScene(cards: Card[], groups: Group[], fields: Partial<RenderFrame> = {}) {
  const { ctx } = testRenderer();
  const frame = testFrame(createScene(cards, groups), fields);
  const drawn = drawGroups(ctx.asContext(), frame, new OutlineCache());
  return { ctx, ...drawn };
}

const group = (title: string, cardIds = ["a", "b"]): Group => ({ id: "g", title, cardIds });

describe("group outlines and captions", () => {
  it("a group with one remaining card draws nothing and has no handle", () => {
    const { ctx, groupsDrawn, handles } = drawScene(pair(300).slice(0, 1), [group("Solo")]);
    expect([groupsDrawn, handles.length, ctx.paints().length]).toEqual([0, 0, 0]);
  });

  it("a group narrower than 70 px on screen gets its outline but no caption", () => {
    const { ctx, groupsDrawn, handles } = drawScene(pair(68), [group("Tiny")]);
    expect(groupsDrawn).toBe(1);
    expect(handles).toEqual([]);
    expect(ctx.texts()).toEqual([]);
  });

  it("lays out the caption above the outline with its hit areas", () => {
    const { ctx, handles } = drawScene(pair(300), [group("  Reading list  ")]);
    const [handle] = handles;
    const font = 18; // 0.06 x 300
    expect(handle.titleFontPx).toBe(font);
    expect(handle.title).toEqual({
      x: 200,
      y: expect.any(Number),
      w: RecordingContext.widthOf("Reading list", font),
      h: font * 1.2,
    });
    // The pencil: 14 px square, 6 px after the title, grown by 5 px.
    expect(handle.pencil).toMatchObject({ x: 200 + handle.title.w + 6 - 5, w: 24, h: 24 });
    expect(handle.rect.x).toBeCloseTo(200 - 15.1 - 5);
    expect(handle.rect.x + handle.rect.w).toBeCloseTo(handle.pencil.x + handle.pencil.w);
    expect(ctx.texts()).toEqual(["Reading list", "2 cards · 4.5h"]);
  });

  it.each([
    ["a partly done group reads its percent beside a meter", 300, 0.5, ["50% complete"], true],
    ["a group at 0% shows only the lead", 300, 0, [], false],
    ["a meta line wider than the wrap width is left out", 100, 0.5, null, false],
  ])("%s", (_name, span, progress, extra, meter) => {
    const { ctx } = drawScene(pair(span, { progress }), [group("Reading")]);
    const lead = "2 cards · 4.5h";
    if (extra === null) expect(ctx.texts()).toEqual(["Reading"]);
    else expect(ctx.texts()).toEqual(["Reading", lead, ...(extra.length ? [" · ", ...extra] : [])]);
    expect(ctx.fillColours().includes(palette.railTrack)).toBe(meter);
  });

  it("an untitled group reads 'Untitled group' in the muted ink", () => {
    const { ctx } = drawScene(pair(300), [group("   ")]);
    expect(ctx.textCall(untitledGroupText)?.state.fillStyle).toBe(palette.inkMuted);
    expect(drawScene(pair(300), [group("Named")]).ctx.textCall("Named")?.state.fillStyle).toBe(
      palette.ink,
    );
  });

  it("while the title is edited only the grip and the meta line are drawn", () => {
    const { ctx, handles } = drawScene(pair(300), [group("Reading")], { renamingGroupId: "g" });
    expect(ctx.texts()).toEqual(["2 cards · 4.5h"]);
    expect(ctx.fillColours()).toContain(palette.inkMuted);
    expect(handles).toHaveLength(1);
  });

  it.each([
    ["rest", {}, palette.groupFill, palette.lineStrong, 1, palette.inkMuted, false],
    [
      "hover",
      { hoverGroupId: "g" },
      palette.groupFillHover,
      palette.groupLineHover,
      1.5,
      palette.inkSoft,
      true,
    ],
    [
      "active",
      { hoverGroupId: "g", draggingGroupId: "g" },
      palette.selectionTintSoft,
      palette.selection,
      1.5,
      palette.inkMuted,
      false,
    ],
  ])("%s: outline paint, grip and pencil", (_state, fields, fill, line, width, grip, pencil) => {
    const { ctx } = drawScene(pair(300), [group("Reading")], fields);
    const [outlineFill] = ctx.ofOp("fill");
    const [outlineStroke] = ctx.ofOp("stroke");
    expect(outlineFill.state.fillStyle).toBe(fill);
    expect(outlineStroke.state).toMatchObject({
      strokeStyle: line,
      lineWidth: width,
      lineDash: [6, 5],
    });
    expect(ctx.ofOp("fill")[1].state.fillStyle).toBe(grip);
    expect(ctx.strokeColours().includes(palette.inkSoft)).toBe(pencil);
  });
});

describe("outline cache", () => {
  it("reuses an outline while the cards stay, recomputes on a move or a style change", () => {
    const cache = new OutlineCache();
    const cards = pair(300);
    const scene = createScene(cards, [group("G")]);
    const first = cache.outlineOf(scene, group("G"), "contour");
    expect(cache.outlineOf(scene, group("G"), "contour")).toBe(first);
    const tight = cache.outlineOf(scene, group("G"), "tight");
    expect(tight).not.toBe(first);
    const moved = { ...cards[1], rect: { ...cards[1].rect, x: cards[1].rect.x + 0.5 } };
    scene.cards.set("b", moved);
    const after = cache.outlineOf(scene, group("G"), "tight");
    expect(after).not.toBe(tight);
    expect(after?.rects[1]).toEqual(moved.rect);
  });

  it("keeps the outline when regrouping makes a new card list for the same cards", () => {
    const cache = new OutlineCache();
    const scene = createScene(pair(300), [group("G")]);
    const first = cache.outlineOf(scene, group("G"), "contour")?.outline;
    expect(cache.outlineOf(scene, group("G"), "contour")?.outline).toBe(first);
  });

  it("drops the outlines of groups gone from the scene", () => {
    const { renderer } = testRenderer();
    const scene = createScene(pair(300), [group("G")]);
    renderer.render(testFrame(scene));
    expect([...renderer.outlines.entries.keys()]).toEqual(["g"]);
    scene.groups.clear();
    renderer.render(testFrame(scene));
    expect(renderer.outlines.entries.size).toBe(0);
  });
});

describe("groups out of view", () => {
  /** A group of two unit cards side by side with its left card's top-left at (x, y). */
  function twoCards(index: number, x: number, y: number): { cards: Card[]; group: Group } {
    const ids = [`g${index}a`, `g${index}b`];
    const cards = ids.map((id, i) =>
      makeCard({ id, rect: { x: x + i * 1.2, y, w: 1, h: 1 }, hours: 1 }),
    );
    return { cards, group: { id: `g${index}`, title: "", cardIds: ids } };
  }

  /** Counts the card look-ups the renderer makes. */
  class CountingMap<K, V> extends Map<K, V> {
    gets = 0;
    override get(key: K): V | undefined {
      this.gets += 1;
      return super.get(key);
    }
  }

  function world(groups: { cards: Card[]; group: Group }[]) {
    const scene = createScene(
      groups.flatMap((g) => g.cards),
      groups.map((g) => g.group),
    );
    const cards = new CountingMap<string, Card>(scene.cards);
    scene.cards = cards;
    return { scene, cards };
  }

  it("draws an outline that reaches into view while its cards lie just outside", () => {
    // The view under the test camera spans x from -4 to 4; the cards end 0.1 left of it.
    const { scene } = world([twoCards(0, -6.3, 0)]);
    const { renderer } = testRenderer();
    expect(renderer.render(testFrame(scene, { visible: [] })).groupsDrawn).toBe(1);
  });

  it("does not look at every card of far groups on every frame", () => {
    const far = Array.from({ length: 640 }, (_, i) =>
      twoCards(i, 100 + (i % 40) * 5, (i >> 5) * 5),
    );
    const { scene, cards } = world([twoCards(999, 0, 0), ...far]);
    const { renderer } = testRenderer();
    const frame = testFrame(scene, { visible: [...scene.cards.values()].slice(0, 2) });
    renderer.render(frame);
    cards.gets = 0;
    renderer.render(frame);
    // The group in view and, in turn, 64 of the far groups: two cards each, plus caption totals.
    expect(cards.gets).toBeLessThan(2 * (1 + 64) + 10);
  });

  it("catches up within a few frames with a group changed while it lay out of view", () => {
    const groups = Array.from({ length: 130 }, (_, i) => twoCards(i, 100 + i * 5, 0));
    const { scene } = world(groups);
    const { renderer } = testRenderer();
    const frame = testFrame(scene, { visible: [] });
    expect(renderer.render(frame).groupsDrawn).toBe(0);
    // Move one far group to just outside the view: only its outline reaches in.
    for (const [i, id] of ["g7a", "g7b"].entries()) {
      const card = scene.cards.get(id)!;
      scene.cards.set(id, { ...card, rect: { ...card.rect, x: -6.3 + i * 1.2 } });
    }
    const drawn = Array.from({ length: 3 }, () => renderer.render(frame).groupsDrawn);
    expect(drawn).toContain(1);
  });
});

describe("traceGroupOutline", () => {
  const square = (x: number, size: number) => [
    { x, y: 0 },
    { x: x + size, y: 0 },
    { x: x + size, y: size },
    { x, y: size },
  ];

  it("rounds each corner by at most half its shorter edge, all loops in one path", () => {
    const outline: OutlineShape = {
      loops: [
        square(0, 10),
        square(20, 1),
        [
          { x: 0, y: 0 },
          { x: 1, y: 1 },
        ],
      ],
      cornerRadiusWorld: 2,
      bounds: { x: 0, y: 0, w: 21, h: 10 },
    };
    const ctx = new RecordingContext();
    traceGroupOutline(ctx.asContext(), outline, 10, (p) => ({ x: p.x * 10, y: p.y * 10 }));
    expect(ctx.ofOp("beginPath")).toHaveLength(1);
    expect(ctx.ofOp("closePath")).toHaveLength(2);
    const radii = ctx.ofOp("arcTo").map((c) => c.args[4]);
    expect(radii).toEqual([20, 20, 20, 20, 5, 5, 5, 5]);
    expect(ctx.ofOp("moveTo")[0].args).toEqual([0, 50]);
  });

  it("paints and resets the dash", () => {
    const ctx = new RecordingContext();
    paintGroupOutline(ctx.asContext(), "rest");
    expect(ctx.getLineDash()).toEqual([]);
  });
});
