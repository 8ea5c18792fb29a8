import { describe, expect, it } from "vitest";
import { createCardArrow, type Ink } from "../../model/ink";
import { putCard } from "../../model/scene";
import { makeCard } from "../../model/testCards";
import { palette } from "../../theme/theme";
import type { RenderFrame } from "../renderFrame";
import { CanvasRenderer, noCanvas2dMessage } from "./renderer";
import { RecordingCanvas } from "./testing/recordingContext";
import { cardAtPx, sceneOf, testFrame, testRenderer, testViewport } from "./testing/frames";

describe("CanvasRenderer construction and sizing", () => {
  it("fails without a 2D context", () => {
    expect(() => new CanvasRenderer(new RecordingCanvas(false))).toThrow(noCanvas2dMessage);
  });

  it.each([
    [{}, false],
    [{ transparent: true }, true],
  ])("asks for alpha only when transparent (%o)", (options, alpha) => {
    const canvas = new RecordingCanvas();
    new CanvasRenderer(canvas, options);
    expect(canvas.contextOptions).toEqual({ alpha });
  });

  it("sizes the backing store at the pixel ratio and keeps the style in CSS pixels", () => {
    const { canvas, renderer } = testRenderer({}, 1.5);
    renderer.resize({ widthPx: 333, heightPx: 201 }, 1.5);
    expect([canvas.width, canvas.height]).toEqual([500, 302]);
    expect(canvas.style).toEqual({ width: "333px", height: "201px" });
  });

  it("scales each pass by the pixel ratio, once", () => {
    const { ctx, renderer } = testRenderer({}, 2);
    renderer.render(testFrame(sceneOf([cardAtPx("a", 10, 10, 50, 50)])));
    expect(ctx.ofOp("setTransform").map((call) => call.args)).toEqual([[2, 0, 0, 2, 0, 0]]);
  });
});

describe("world frame", () => {
  it("fills the ground and the grid, then the cards", () => {
    const { ctx, renderer } = testRenderer();
    renderer.render(testFrame(sceneOf([cardAtPx("a", 10, 10, 50, 50)])));
    const fills = ctx.fillColours();
    expect(ctx.paints()[0]).toMatchObject({ op: "fillRect", args: [0, 0, 800, 600] });
    expect(fills[0]).toBe(palette.ground);
    expect(fills.slice(1, 3)).toEqual([palette.gridDot, palette.gridDotMajor]);
    expect(fills[3]).toBe(palette.manualFill);
  });

  it("a transparent renderer clears instead of drawing ground and grid", () => {
    const { ctx, renderer } = testRenderer({ transparent: true });
    renderer.render(testFrame(sceneOf([])));
    expect(ctx.paints().map((call) => call.op)).toEqual(["clearRect"]);
  });

  it("reports the visible cards, outlines and caption handles it drew", () => {
    const { renderer } = testRenderer();
    const cards = [cardAtPx("a", 100, 100, 100, 100), cardAtPx("b", 205, 100, 100, 100)];
    const group = { id: "g", title: "Reading", cardIds: ["a", "b"] };
    const stats = renderer.render(testFrame(sceneOf(cards, [group])));
    expect(stats.cardsDrawn).toBe(2);
    expect(stats.groupsDrawn).toBe(1);
    expect(stats.handles.map((handle) => handle.id)).toEqual(["g"]);
    expect(stats.drawMs).toBeGreaterThanOrEqual(0);
  });
});

describe("culling", () => {
  it("a card outside the view causes no drawing", () => {
    const inView = cardAtPx("in", 100, 100, 120, 80);
    const far = [
      cardAtPx("left", -400, 100, 120, 80),
      cardAtPx("below", 100, 900, 120, 80, { progress: 0.5 }),
    ];
    const alone = testRenderer();
    alone.renderer.render(testFrame(sceneOf([inView]), {}, "mid"));
    const withFar = testRenderer();
    const scene = sceneOf([inView, ...far]);
    withFar.renderer.render(testFrame(scene, {}, "mid"));
    expect(withFar.ctx.calls).toEqual(alone.ctx.calls);
  });

  it("a group whose outline lies out of view is neither drawn nor given a handle", () => {
    const { renderer } = testRenderer();
    const cards = [cardAtPx("a", 2000, 100, 100, 100), cardAtPx("b", 2105, 100, 100, 100)];
    const stats = renderer.render(
      testFrame(sceneOf(cards, [{ id: "g", title: "", cardIds: ["a", "b"] }])),
    );
    expect(stats.groupsDrawn).toBe(0);
    expect(stats.handles).toEqual([]);
  });
});

describe("lift frame", () => {
  const held = cardAtPx("held", 100, 100, 200, 150);

  it("leaves an empty canvas alone and hidden until something is lifted, then clears it once", () => {
    const { ctx, renderer } = testRenderer({ transparent: true });
    const scene = sceneOf([held]);
    const empty = testFrame(scene, { visible: [] });
    expect(renderer.renderLifted(empty)).toEqual([]);
    expect(ctx.calls).toEqual([]);
    expect(renderer.canvas.style.visibility).toBe("hidden");
    renderer.renderLifted(testFrame(scene, { lift: new Map([["held", 1]]) }, "mid"));
    expect(renderer.liftedDrawn).toBe(true);
    expect(renderer.canvas.style.visibility).toBe("");
    ctx.clear();
    renderer.renderLifted(empty);
    expect(ctx.paints().map((call) => call.op)).toEqual(["clearRect"]);
    expect(renderer.canvas.style.visibility).toBe("hidden");
    ctx.clear();
    renderer.renderLifted(empty);
    expect(ctx.calls).toEqual([]);
  });

  it("draws the stubs of raised cards, marked raised", () => {
    const ink: Ink = { labels: [], arrows: [createCardArrow("arrow", "held", "other", 0.1)] };
    const near = makeCard({ id: "held", rect: { x: 0, y: 0, w: 2, h: 2 }, hours: 4 });
    const far = makeCard({ id: "other", rect: { x: 20, y: 0, w: 2, h: 2 }, hours: 4 });
    const scene = sceneOf([near, far], [], ink);
    const { renderer } = testRenderer({ transparent: true });
    const frame = testFrame(scene, {
      camera: { x: 11, y: 1, zoom: 20 },
      visible: [near],
      raisedCardIds: new Set(["held"]),
    });
    const stubs = renderer.renderLifted(frame);
    expect(stubs).toEqual([
      expect.objectContaining({
        arrowId: "arrow",
        atCardId: "held",
        cardId: "other",
        raised: true,
      }),
    ]);
  });
});

it("the viewport of the tests is what the helpers assume", () => {
  expect(testViewport).toEqual({ widthPx: 800, heightPx: 600 });
});

describe("a world frame after one where only the camera moved", () => {
  const cards = [cardAtPx("a", 100, 100, 60, 40), cardAtPx("b", 700, 500, 60, 40)];
  const first = testFrame(sceneOf(cards), {}, "far");
  /** The first frame's camera moved to (x, y), in world units (100 px each). */
  const movedTo = (x: number, y: number, fields: Partial<RenderFrame> = {}): RenderFrame => ({
    ...first,
    camera: { ...first.camera, x, y },
    cameraOnly: true,
    ...fields,
  });

  it.each([
    { name: "a move by whole pixels", next: movedTo(-0.05, 0.03), copies: [[5, -3]] },
    { name: "a move by part of a pixel", next: movedTo(0.004, 0), copies: [] },
    { name: "a move across most of the view", next: movedTo(-5, 0), copies: [] },
    {
      name: "a move with more changed",
      next: movedTo(-0.05, 0, { cameraOnly: false }),
      copies: [],
    },
    { name: "another hover", next: movedTo(-0.05, 0, { hoverId: "a" }), copies: [] },
    {
      name: "another zoom",
      next: movedTo(0, 0, { camera: { ...first.camera, zoom: 101 } }),
      copies: [],
    },
    { name: "a card rising", next: movedTo(-0.05, 0, { lift: new Map([["a", 0.5]]) }), copies: [] },
  ])("$name: moves the picture $copies", ({ next, copies }) => {
    const { ctx, canvas, renderer } = testRenderer();
    renderer.render(first);
    ctx.clear();
    renderer.render(next);
    const moves = ctx.ofOp("drawImage").filter((call) => call.args[0] === canvas);
    expect(moves.map((call) => call.args.slice(1))).toEqual(copies);
    const faces = [palette.surface, palette.manualFill];
    const drawn = ctx.paints().filter((call) => call.op !== "drawImage");
    const clips = new Set(drawn.map((call) => call.state.clips));
    if (copies.length > 0) {
      // Only the uncovered strip is drawn, clipped to it; no card reaches into it.
      expect(drawn.filter((call) => faces.includes(call.state.fillStyle))).toEqual([]);
      expect(clips).toEqual(new Set([1]));
    } else {
      expect(clips).toEqual(new Set([0]));
    }
  });

  it("draws the outlines reaching into the strip and keeps every caption's hit area", () => {
    const pair = (id: string, x: number, w: number) => [
      cardAtPx(`${id}1`, x, 300, w, 40),
      cardAtPx(`${id}2`, x + w + 5, 300, w, 40),
    ];
    // At the left edge, narrow in the middle (too narrow for a caption), wide on the right.
    const [edge, narrow, wide] = [pair("e", 8, 20), pair("n", 400, 20), pair("w", 550, 100)];
    const groups = ["e", "n", "w"].map((id) => ({ id, title: "", cardIds: [`${id}1`, `${id}2`] }));
    const scene = sceneOf([...edge, ...narrow, ...wide], groups);
    const whole = testFrame(scene, {}, "far");
    const { ctx, canvas, renderer } = testRenderer();
    const before = renderer.render(whole);
    ctx.clear();
    // Five pixels to the right: the strip uncovered is the left edge's.
    const moved = { ...whole, camera: { ...whole.camera, x: -0.05 }, cameraOnly: true };
    const after = renderer.render(moved);
    expect(ctx.ofOp("drawImage").filter((call) => call.args[0] === canvas)).toHaveLength(1);
    const corners = ctx.ofOp("arcTo").map((call) => call.args[0] as number);
    expect(corners.length).toBeGreaterThan(0);
    expect(corners.every((x) => x < 100)).toBe(true);
    expect(after.groupsDrawn).toBe(3);
    expect(before.handles.map((handle) => handle.id)).toEqual(["w"]);
    expect(after.handles.map((handle) => [handle.id, handle.rect.x])).toEqual([
      ["w", before.handles[0].rect.x + 5],
    ]);
  });

  it("draws whole after a moved frame that failed, with its clip taken back", () => {
    const { ctx, canvas, renderer } = testRenderer();
    let failing = false;
    const levels = new Map(first.detailLevels);
    const get = levels.get.bind(levels);
    levels.get = (id: string) => {
      if (failing) throw new Error("no level");
      return get(id);
    };
    renderer.render({ ...first, detailLevels: levels });
    failing = true;
    // The move uncovers the left card's strip, so drawing it asks for its level.
    expect(() =>
      renderer.render({ ...movedTo(0.9, 0), detailLevels: levels, cameraOnly: true }),
    ).toThrow("no level");
    failing = false;
    ctx.clear();
    renderer.render({ ...movedTo(0.95, 0), detailLevels: levels });
    expect(ctx.ofOp("drawImage").filter((call) => call.args[0] === canvas)).toEqual([]);
    expect(ctx.paints().every((call) => call.state.clips === 0)).toBe(true);
  });
});

describe("a world frame after one where only the busy spinners turned", () => {
  const busy = cardAtPx("a", 100, 100, 200, 120, { estimate: { kind: "pending" } });
  const still = cardAtPx("b", 500, 400, 200, 120);
  const first = testFrame(sceneOf([busy, still]), { resolvingIds: new Set(["a"]) }, "mid");
  const turned = (fields: Partial<RenderFrame> = {}): RenderFrame => ({
    ...first,
    nowMs: 225,
    cameraOnly: true,
    ...fields,
  });
  /** The rects of the ground's fills, in CSS px. */
  const groundFills = (ctx: RecordingCanvas["context"]): number[][] =>
    ctx
      .ofOp("fillRect")
      .filter((call) => call.state.fillStyle === palette.ground)
      .map((call) => call.args as number[]);

  it("fills and draws only the spinner's square, and the spinner in it turned", () => {
    const { ctx, canvas, renderer } = testRenderer();
    renderer.render(first);
    ctx.clear();
    renderer.render(turned());
    expect(ctx.ofOp("drawImage").filter((call) => call.args[0] === canvas)).toEqual([]);
    expect(new Set(ctx.paints().map((call) => call.state.clips))).toEqual(new Set([1]));
    const [fill, ...more] = groundFills(ctx);
    expect(more).toEqual([]);
    const [x, y, w, h] = fill;
    // Centred on the busy card, far smaller than the view.
    expect(x + w / 2).toBeCloseTo(200, 0);
    expect(y + h / 2).toBeCloseTo(160, 0);
    expect(w * h).toBeLessThan(200 * 120);
    const arcs = ctx.ofOp("arc").map((call) => call.args as number[]);
    expect(arcs.some(([, , , start]) => Math.abs(start - Math.PI / 2) < 1e-9)).toBe(true);
  });

  it("keeps the picture of a selected busy card, at rest on the lift canvas, but for its spinner", () => {
    const lift = new Map([["a", 1]]);
    const world = testRenderer();
    const lifted = testRenderer({ transparent: true });
    const flatFirst = { ...first, visible: [still], lift };
    const liftFirst = { ...first, visible: [busy], lift };
    world.renderer.render(flatFirst);
    lifted.renderer.renderLifted(liftFirst);
    world.ctx.clear();
    lifted.ctx.clear();
    world.renderer.render({ ...flatFirst, nowMs: 225, cameraOnly: true });
    lifted.renderer.renderLifted({ ...liftFirst, nowMs: 225, cameraOnly: true });
    expect(world.ctx.paints()).toEqual([]);
    const clears = lifted.ctx.ofOp("clearRect").map((call) => call.args as number[]);
    expect(clears).toHaveLength(1);
    const [x, y, w, h] = clears[0];
    expect(x + w / 2).toBeCloseTo(200, 0);
    expect(y + h / 2).toBeCloseTo(160, 0);
    expect(w * h).toBeLessThan(200 * 120);
    const drawn = lifted.ctx.paints().filter((call) => call.op !== "clearRect");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.every((call) => call.state.clips > 0)).toBe(true);

    // Lowered a little, it is drawn whole again on both.
    lifted.ctx.clear();
    const lower = new Map([["a", 0.9]]);
    lifted.renderer.renderLifted({ ...liftFirst, lift: lower, nowMs: 450, cameraOnly: true });
    expect(lifted.ctx.ofOp("clearRect").map((call) => call.args)).toEqual([[0, 0, 800, 600]]);
  });

  it.each([
    { name: "more changed", next: turned({ cameraOnly: false }) },
    { name: "a card rising", next: turned({ lift: new Map([["b", 0.5]]) }) },
  ])("draws whole when $name", ({ next }) => {
    const { ctx, renderer } = testRenderer();
    renderer.render(first);
    ctx.clear();
    renderer.render(next);
    expect(groundFills(ctx)).toEqual([[0, 0, 800, 600]]);
    expect(ctx.ofOp("fillRect")[0].state.clips).toBe(0);
  });
});

describe("a group that changed out of view and comes into view while the picture moves", () => {
  it("is drawn where its cards are now", () => {
    const square = (id: string, x: number) => makeCard({ id, rect: { x, y: 0, w: 1, h: 1 } });
    const moving = [square("g1", 10), square("g2", 11.5)];
    // Enough groups far away that each is looked at again only every few frames.
    const far = Array.from({ length: 600 }, (_, i) => [
      square(`f${i}a`, 1000 + 10 * i),
      square(`f${i}b`, 1001.5 + 10 * i),
    ]);
    const groups = [
      { id: "g", title: "", cardIds: ["g1", "g2"] },
      ...far.map(([a, b], i) => ({ id: `f${i}`, title: "", cardIds: [a.id, b.id] })),
    ];
    const scene = sceneOf([...moving, ...far.flat()], groups);
    const { ctx, renderer } = testRenderer();
    const base = testFrame(scene, {}, "far");
    // The cards in view as the controller finds them: the view is 8 units wide at zoom 100.
    const frameAt = (x: number, cameraOnly: boolean): RenderFrame => ({
      ...base,
      camera: { ...base.camera, x },
      visible: [...scene.cards.values()].filter(
        (card) => card.rect.x + card.rect.w > x - 4.5 && card.rect.x < x + 4.5,
      ),
      cameraOnly,
    });
    renderer.render(frameAt(0, false));
    renderer.render(frameAt(50, false));
    // While the view is elsewhere, the group's cards go to 58..60.5, still out of view.
    putCard(scene, square("g1", 58));
    putCard(scene, square("g2", 59.5));
    renderer.render(frameAt(50, false));
    for (const x of [51, 52, 53]) renderer.render(frameAt(x, true));
    ctx.clear();
    renderer.render(frameAt(54, true));
    expect(ctx.ofOp("drawImage").length).toBe(1);
    // At 54 the view spans 50..58: the group's outline starts just left of 58 (x < 800 px).
    const corners = ctx.ofOp("arcTo").map((call) => call.args[0] as number);
    expect(corners.some((x) => x > 700 && x < 800)).toBe(true);
  });
});
