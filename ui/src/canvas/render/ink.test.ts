import { describe, expect, it } from "vitest";
import { arrowLength } from "../../model/arrows";
import type { Card } from "../../model/card";
import { createCardArrow, type Ink, type InkArrow, type InkLabel } from "../../model/ink";
import type { Rect } from "../../model/rect";
import { makeCard } from "../../model/testCards";
import { palette } from "../../theme/theme";
import type { Camera } from "../camera";
import type { InkView, RenderFrame } from "../renderFrame";
import { drawInkOver, drawInkUnder, inkDrawContext } from "./ink";
import { arrowPlan, penColour } from "./inkPlan";
import { RecordingContext } from "./testing/recordingContext";
import { sceneOf, testFrame, testViewport } from "./testing/frames";

const zoom = 20;
const camera: Camera = { x: 10, y: 5, zoom };
const box = (id: string, x: number, y = 0, title = `Card ${id}`, w = 2, h = 2): Card =>
  makeCard({ id, title, rect: { x, y, w, h }, hours: w * h });
const lookup =
  (...cards: Card[]) =>
  (id: string): Rect | undefined =>
    cards.find((card) => card.id === id)?.rect;
const curves = (ctx: RecordingContext) => ctx.ofOp("bezierCurveTo").length;
const arrow = (id: string, from: string, to: string, width = 0.1): InkArrow =>
  createCardArrow(id, from, to, width);

describe("arrowPlan", () => {
  const a = box("a", 0);

  it.each([
    [
      "touching cards: a short straight arrow over them",
      box("b", 2),
      { long: false, over: true, strokes: 1 },
    ],
    ["overlapping cards: the same", box("b", 1, 1), { long: false, over: true, strokes: 1 }],
    [
      "cards 6 units apart: one curve under the cards",
      box("b", 8),
      { long: false, over: false, strokes: 1 },
    ],
    [
      "cards 20 units apart: two stubs over the cards",
      box("b", 22),
      { long: true, over: true, strokes: 2 },
    ],
  ])("%s", (_name, b, expected) => {
    const plan = arrowPlan(arrow("x", "a", "b"), lookup(a, b), zoom)!;
    expect({ long: plan.long, over: plan.over, strokes: plan.strokes.length }).toEqual(expected);
  });

  it("a short arrow spans the gap between the facing edges: half the smaller side, 12..30 px", () => {
    const plan = arrowPlan(arrow("x", "a", "b"), lookup(a, box("b", 2)), zoom)!;
    // Sides are 40 px: the gap is 20 px, 1 unit, centred on the shared edge.
    expect(plan.segment.from.x).toBeCloseTo(1.5);
    expect(plan.segment.to.x).toBeCloseTo(2.5);
    const [stroke] = plan.strokes;
    expect(stroke.control1.y).toBeCloseTo(1, 1);
  });

  it("is not drawn when a card is missing or the cards share a centre", () => {
    expect(arrowPlan(arrow("x", "a", "gone"), lookup(a), zoom)).toBeUndefined();
    expect(arrowPlan(arrow("x", "a", "b"), lookup(a, box("b", 0)), zoom)).toBeUndefined();
  });

  it("a reversed twin lies three stroke widths to the side", () => {
    const cards = lookup(a, box("b", 8));
    const plain = arrowPlan(arrow("x", "a", "b"), cards, zoom)!;
    const shifted = arrowPlan(arrow("x", "a", "b"), cards, zoom, true)!;
    expect(shifted.segment.from.y - plain.segment.from.y).toBeCloseTo(3 * plain.widthWorld);
    expect(shifted.segment.from.x).toBeCloseTo(plain.segment.from.x);
  });

  it("no arrow is thinner than 1.8 px on screen, nor wider than its cap", () => {
    const cards = lookup(a, box("b", 8));
    expect(arrowPlan(arrow("x", "a", "b", 0.0001), cards, zoom)!.widthWorld).toBeCloseTo(
      1.8 / zoom,
    );
    // Capped at 0.03 of the smaller card's shorter side.
    expect(arrowPlan(arrow("x", "a", "b", 5), cards, 1000)!.widthWorld).toBeCloseTo(0.06);
  });

  it("the stubs of a long arrow are 16 stroke widths long", () => {
    const plan = arrowPlan(arrow("x", "a", "b"), lookup(a, box("b", 22)), zoom)!;
    for (const stroke of plan.strokes) {
      expect(arrowLength(stroke)).toBeCloseTo(16 * plan.widthWorld);
    }
  });
});

function frameWith(cards: Card[], ink: Ink, fields: Partial<RenderFrame> = {}): RenderFrame {
  return testFrame(sceneOf(cards, [], ink), { camera, ...fields });
}

function drawUnder(frame: RenderFrame) {
  const ctx = new RecordingContext();
  const marks = drawInkUnder(ctx.asContext(), inkDrawContext(frame));
  return { ctx, marks };
}

describe("labels", () => {
  const label = (id: string, fields: Partial<InkLabel> = {}): InkLabel => ({
    id,
    text: "read first",
    x: 2,
    y: 3,
    sizeWorld: 1,
    colour: "plum",
    ...fields,
  });

  it("writes each label in its pen on its baseline and marks its box", () => {
    const { ctx, marks } = drawUnder(frameWith([], { labels: [label("l")], arrows: [] }));
    const screenX = (2 - 10) * zoom + testViewport.widthPx / 2;
    const screenY = (3 - 5) * zoom + testViewport.heightPx / 2;
    expect(ctx.textCall("read first")).toMatchObject({
      args: ["read first", screenX, screenY + 0.8 * 20],
      state: { fillStyle: palette.penPlum, textBaseline: "alphabetic" },
    });
    expect(marks.labels).toEqual([
      {
        id: "l",
        rect: { x: screenX, y: screenY, w: RecordingContext.widthOf("read first", 20), h: 20 },
      },
    ]);
  });

  it.each([
    [
      "under 4 px: neither drawn nor hit-testable",
      label("l", { sizeWorld: 0.19 }),
      {},
      false,
      false,
    ],
    ["being edited: hit-testable, not drawn", label("l"), { editingLabelId: "l" }, false, true],
    ["out of view: neither", label("l", { x: 500 }), {}, false, false],
  ])("a label %s", (_name, item, view: InkView, drawn, marked) => {
    const { ctx, marks } = drawUnder(
      frameWith([], { labels: [item], arrows: [] }, { inkView: view }),
    );
    expect(ctx.texts().length > 0).toBe(drawn);
    expect(marks.labels.length > 0).toBe(marked);
  });
});

describe("arrows under and over the cards", () => {
  it("a curve goes under the cards and a short arrow over them", () => {
    const cards = [box("a", 0), box("b", 8), box("c", 10)];
    const ink = { labels: [], arrows: [arrow("far", "a", "b"), arrow("touch", "b", "c")] };
    const frame = frameWith(cards, ink);
    const under = new RecordingContext();
    const over = new RecordingContext();
    const context = inkDrawContext(frame);
    drawInkUnder(under.asContext(), context);
    drawInkOver(over.asContext(), context);
    expect([curves(under), curves(over)]).toEqual([1, 1]);
    expect(over.ofOp("stroke")[0].state).toMatchObject({
      strokeStyle: penColour("clay"),
      lineCap: "round",
    });
    // Caps and joins are reset after each arrow.
    expect([over.lineCap, over.lineJoin]).toEqual(["butt", "miter"]);
  });

  it("an arrow whose card was deleted is not drawn", () => {
    const { ctx } = drawUnder(
      frameWith([box("a", 0)], { labels: [], arrows: [arrow("x", "a", "b")] }),
    );
    expect(ctx.ofOp("stroke")).toEqual([]);
  });
});

describe("stubs of long arrows", () => {
  const from = box("a", 0, 0, "Start here");
  const to = box("b", 18, 0, "The elements of typographic style");
  const ink = (width = 0.1) => ({ labels: [], arrows: [arrow("x", "a", "b", width)] });

  it("labels each stub with the card at the other end, cut to 11 font sizes", () => {
    const { ctx, marks } = drawUnder(frameWith([from, to], ink()));
    expect(curves(ctx)).toBe(2);
    const font = 0.1 * zoom * 5;
    expect(ctx.texts()).toEqual(["The elements of typog…", "Start here"]);
    expect(RecordingContext.widthOf(ctx.texts()[0], font)).toBeLessThanOrEqual(11 * font);
    expect(
      marks.stubs.map(({ atCardId, cardId, raised }) => ({ atCardId, cardId, raised })),
    ).toEqual([
      { atCardId: "a", cardId: "b", raised: false },
      { atCardId: "b", cardId: "a", raised: false },
    ]);
  });

  it("a stub pointing right starts its label at the anchor, one pointing left ends there", () => {
    const { ctx, marks } = drawUnder(frameWith([from, to], ink()));
    const [out, inward] = ctx.ofOp("fillText");
    expect(out.state.textAlign).toBe("left");
    expect(inward.state.textAlign).toBe("right");
    expect(marks.stubs[0].rect.x).toBe(out.args[1]);
    expect(marks.stubs[1].rect.x + marks.stubs[1].rect.w).toBeCloseTo(inward.args[1] as number);
  });

  it("a stub pointing up or down has its label centred", () => {
    const below = box("b", 0, 18, "Below");
    const { ctx } = drawUnder(frameWith([from, below], ink()));
    expect(ctx.ofOp("fillText").map((c) => c.state.textAlign)).toEqual(["center", "center"]);
  });

  it("names an untitled card 'Untitled' and never cuts inside a surrogate pair", () => {
    const untitled = box("b", 18, 0, "");
    const emoji = box("a", 0, 0, "📚".repeat(30));
    const { ctx } = drawUnder(frameWith([emoji, untitled], ink()));
    expect(ctx.texts()[0]).toBe("Untitled");
    expect(ctx.texts()[1]).toMatch(/^(📚)+…$/u);
  });

  it("below a 7 px label the stubs are drawn without labels and leave no marks", () => {
    // The label is 5 x the thinner of the stored and the drawn width: 8 px, then 6 px (the
    // stroke itself is kept at 1.8 px on screen).
    expect(drawUnder(frameWith([from, to], ink(0.08))).marks.stubs).toHaveLength(2);
    const { ctx, marks } = drawUnder(frameWith([from, to], ink(0.06)));
    expect(marks.stubs).toEqual([]);
    expect(ctx.texts()).toEqual([]);
    expect(curves(ctx)).toBe(2);
    expect(ctx.ofOp("stroke")[0].state.lineWidth).toBeCloseTo(1.8);
  });

  it("the arrow being drawn between distant cards is one whole curve, its target ringed", () => {
    const draft: InkArrow = { ...arrow("new", "a", "b"), colour: "teal" };
    const frame = frameWith(
      [from, to],
      { labels: [], arrows: [] },
      {
        inkView: { draft, targetCardId: "b" },
      },
    );
    const under = new RecordingContext();
    const over = new RecordingContext();
    const context = inkDrawContext(frame);
    const marks = drawInkUnder(under.asContext(), context);
    drawInkOver(over.asContext(), context);
    expect(curves(under)).toBe(1);
    expect(marks.stubs).toEqual([]);
    const ring = over.ofOp("stroke").at(-1)!;
    expect(ring.state).toMatchObject({ strokeStyle: palette.penTeal, lineWidth: 2.5 });
  });

  it("a stored arrow being dragged is drawn as the draft only", () => {
    const stored = arrow("x", "a", "b");
    const frame = frameWith(
      [from, to],
      { labels: [], arrows: [stored] },
      {
        inkView: { draft: { ...stored, colour: "graphite" } },
      },
    );
    const { ctx } = drawUnder(frame);
    expect(ctx.strokeColours()).toEqual([palette.penGraphite]);
  });
});
