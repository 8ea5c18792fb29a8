import { describe, expect, it } from "vitest";
import type { Card, Estimate } from "../../model/card";
import { palette } from "../../theme/theme";
import type { DetailLevel } from "../camera";
import type { RenderFrame } from "../renderFrame";
import { canvasMetrics } from "../view/metrics";
import { drawCard } from "./cards";
import type { DrawCall } from "./testing/recordingContext";
import { cardAtPx, fakeCover, sceneOf, testFrame, testRenderer } from "./testing/frames";

const derived: Estimate = { kind: "derived", basis: { measure: "words", count: 4000 } };
const article: Partial<Card> = {
  type: "article",
  estimate: derived,
  source: { kind: "link", url: "https://example.org/a", type: "article", domain: "example.org" },
};

/** Draws one card at the level with the frame's fields replaced; answers the recording. */
function draw(card: Card, level: DetailLevel, fields: Partial<RenderFrame> = {}, dpr = 1) {
  const { ctx, renderer } = testRenderer({}, dpr);
  const frame = testFrame(sceneOf([card]), fields, level);
  drawCard({ ctx: ctx.asContext(), frame, dpr: renderer.dpr }, card);
  return ctx;
}

/** The first fill of the card's face (its body, not the paper edge or shadows). */
function faceFill(calls: DrawCall[]): string | undefined {
  const faceColours = [palette.cardFace, palette.manualFill, palette.surface];
  return calls.find(
    (c) => (c.op === "fill" || c.op === "fillRect") && faceColours.includes(c.state.fillStyle),
  )?.state.fillStyle;
}

const dashedBorder = (calls: DrawCall[]) =>
  calls.some((c) => c.op === "stroke" && c.state.lineDash.length > 0);

describe("what a card shows at each level", () => {
  const title = "Notes on kerning";
  const kinds = {
    derived: cardAtPx("c", 100, 100, 200, 120, { ...article, title, hours: 2.4 }),
    manual: cardAtPx("c", 100, 100, 200, 120, { title, hours: 2.4 }),
    pending: cardAtPx("c", 100, 100, 200, 120, {
      ...article,
      title,
      estimate: { kind: "pending" },
    }),
  };
  it.each([
    ["far", "derived", palette.surface, true, false],
    ["far", "manual", palette.manualFill, true, false],
    ["mid", "derived", palette.cardFace, true, false],
    ["mid", "manual", palette.manualFill, true, true],
    ["mid", "pending", palette.manualFill, true, true],
    ["summary", "derived", palette.cardFace, false, false],
    ["near", "manual", palette.manualFill, false, true],
  ] as const)("%s, %s card: face %s, text %s, dashed %s", (level, kind, fill, text, dashed) => {
    const ctx = draw(kinds[kind], level);
    expect(faceFill(ctx.calls)).toBe(fill);
    expect(ctx.texts().includes(title)).toBe(text);
    expect(ctx.texts().includes("2.5h")).toBe(text);
    expect(dashedBorder(ctx.calls)).toBe(dashed);
  });

  it("close-up levels draw the paper edge with its shadow scaled by the pixel ratio", () => {
    const ctx = draw(kinds.derived, "near", {}, 2);
    const edge = ctx.calls.find((c) => c.op === "fill" && c.state.fillStyle === palette.cardEdge);
    expect(edge?.state).toMatchObject({
      shadowColor: palette.cardShadow,
      shadowBlur: canvasMetrics.cardShadowBlur * 2,
      shadowOffsetY: canvasMetrics.cardShadowOffsetY * 2,
    });
    const midEdge = draw(kinds.derived, "mid").calls.find(
      (c) => c.state.fillStyle === palette.cardEdge,
    );
    expect(midEdge?.state.shadowBlur).toBe(0);
  });

  it("the progress fill shows at far and mid only; the near card draws it up close", () => {
    const half = { ...kinds.derived, progress: 0.5 };
    for (const level of ["far", "mid"] as const) {
      expect(draw(half, level).fillColours()).toContain(palette.progress);
    }
    expect(draw(half, "summary").fillColours()).not.toContain(palette.progress);
  });

  it("a far card narrower than 6 px has no border", () => {
    expect(draw(cardAtPx("c", 100, 100, 5, 40), "far").ofOp("strokeRect")).toHaveLength(0);
    expect(draw(cardAtPx("c", 100, 100, 6, 40), "far").ofOp("strokeRect")).toHaveLength(1);
  });

  it("a card being resized keeps its body but loses its face, tags and marks", () => {
    const done = { ...kinds.derived, progress: 1 };
    const ctx = draw(done, "mid", { resizingId: "c" });
    expect(ctx.texts()).toEqual([]);
    expect(faceFill(ctx.calls)).toBe(palette.cardFace);
    expect(ctx.strokeColours()).not.toContain(palette.keyPrimaryInk);
  });
});

describe("covers", () => {
  const withCover = (fields: Partial<Card>) =>
    cardAtPx("c", 100, 100, 200, 300, { ...article, cover: "covers/c.jpg", hours: 6, ...fields });
  const covers = new Map([["c", fakeCover(100, 100)]]);

  it.each([
    ["far", {}, true],
    ["mid", {}, true],
    ["near", {}, true],
    ["near", { source: { ...article.source!, pagePath: "Pages/a.md" } as Card["source"] }, false],
  ] as const)("at %s with %o the cover is drawn: %s", (level, fields, drawn) => {
    const ctx = draw(withCover(fields), level, { covers });
    expect(ctx.ofOp("drawImage")).toHaveLength(drawn ? 1 : 0);
  });

  it("crops the cover from its centre to fill the card", () => {
    const ctx = draw(withCover({}), "mid", { covers });
    // A square image in a 2:3 card: the middle two thirds of its width.
    const [image, sx, sy, sw, sh, dx, dy, dw, dh] = ctx.ofOp("drawImage")[0].args as number[];
    expect(image).toBe(covers.get("c"));
    expect([sx, sy, sw, sh]).toEqual(
      [100 / 6, 0, 100 * (2 / 3), 100].map((v) => expect.closeTo(v)),
    );
    expect([dx, dy, dw, dh]).toEqual([100, 100, 200, 300].map((v) => expect.closeTo(v)));
  });

  it("an evicted cover (no size) is not drawn and the card gets its plain face", () => {
    const ctx = draw(withCover({}), "far", { covers: new Map([["c", fakeCover(0, 0)]]) });
    expect(ctx.ofOp("drawImage")).toHaveLength(0);
    expect(faceFill(ctx.calls)).toBe(palette.surface);
  });

  it("a finished card's hours tag moves left of the done mark and centres on it", () => {
    const open = draw(withCover({ progress: 0.9999999 }), "mid", { covers }).textCall("6h");
    const done = draw(withCover({ progress: 1 }), "mid", { covers }).textCall("6h");
    const [openX, openY] = open!.args.slice(1) as number[];
    const [doneX, doneY] = done!.args.slice(1) as number[];
    expect(doneX).toBeLessThan(openX - 20);
    // The done mark of a 200 x 300 card: size clamp(0.18 x 245, 12, 30) = 30, pad 12.
    expect(doneY).toBeCloseTo(100 + 300 - 12 - 15 + 0.5);
    expect(openY).not.toBeCloseTo(doneY);
  });

  it("a card just short of done shows no done mark", () => {
    const strokes = (progress: number) =>
      draw(withCover({ progress }), "mid", { covers }).strokeColours();
    expect(strokes(1)).toContain(palette.keyPrimaryInk);
    expect(strokes(0.9999999)).not.toContain(palette.keyPrimaryInk);
  });
});

describe("marks at mid", () => {
  const attached = (w: number) =>
    cardAtPx("c", 100, 100, w, 40, {
      attachments: [
        {
          kind: "link",
          id: "l",
          addedAt: "2024-01-01T00:00:00Z",
          url: "https://x.org",
          title: "x",
        },
      ],
    });
  const star = (ctx: ReturnType<typeof draw>) => ctx.fillColours().includes(palette.attention);
  const clipTab = (ctx: ReturnType<typeof draw>) => ctx.fillColours().includes(palette.clipFace);

  it.each([
    [55, false, true, false, false],
    [55, true, false, false, true],
    [56, true, true, true, true],
  ] as const)(
    "%i px wide, in Focus %s: tab %s, count %s, star %s",
    (w, inFocus, tab, count, shown) => {
      const ctx = draw(attached(w), "mid", { nowIds: inFocus ? ["c"] : [] });
      expect(clipTab(ctx)).toBe(tab);
      expect(ctx.texts().includes("1")).toBe(count);
      expect(star(ctx)).toBe(shown);
    },
  );

  it("a popped-out card shows the pop-out mark and the tab makes room for it", () => {
    const plain = draw(attached(120), "mid");
    const out = draw(attached(120), "mid", { outIds: new Set(["c"]) });
    const tabRight = (ctx: ReturnType<typeof draw>) =>
      ctx.calls.find((c) => c.op === "fill" && c.state.fillStyle === palette.clipFace)!;
    expect(out.strokeColours()).toContain(palette.surface);
    expect(tabRight(out)).toBeDefined();
    expect(plain.textCall("1")!.args[1] as number).toBeCloseTo(
      (out.textCall("1")!.args[1] as number) + 16,
    );
  });
});

describe("states around the body", () => {
  const card = cardAtPx("c", 100, 100, 200, 120, article);

  it("the hovered card gets a ring that fades as it lifts", () => {
    const ring = (lift: number) =>
      draw(card, "mid", { hoverId: "c", lift: new Map([["c", lift]]) }).calls.find(
        (c) => c.op === "stroke" && c.state.strokeStyle === palette.liftEdgeSoft,
      );
    expect(ring(0)?.state).toMatchObject({ globalAlpha: 1, lineWidth: 2 });
    expect(ring(0.25)?.state.globalAlpha).toBeCloseTo(0.75);
    expect(ring(1)).toBeUndefined();
  });

  it("a drop target gets a ring in the strong progress colour", () => {
    const ctx = draw(card, "near", { dropTargetId: "c" });
    const ring = ctx.calls.find(
      (c) => c.op === "stroke" && c.state.strokeStyle === palette.progressStrong,
    );
    expect(ring?.state.lineWidth).toBe(2.5);
  });

  it("a lifted card casts blurred shadows scaled by the pixel ratio, a halo, rim and edge", () => {
    const ctx = draw(card, "mid", { lift: new Map([["c", 1]]) }, 2);
    const shadows = ctx.ofOp("fill").filter((c) => c.state.shadowColor === palette.liftShadow);
    expect(shadows.map((c) => [c.state.shadowBlur, c.state.shadowOffsetY])).toEqual([
      [60, 36],
      [14, 10],
    ]);
    expect(ctx.fillColours()).toEqual(expect.arrayContaining([palette.liftHalo, palette.liftRim]));
    expect(ctx.strokeColours()).toContain(palette.liftEdge);
    // Fully lifted, the paper edge has faded out.
    expect(ctx.fillColours()).not.toContain(palette.cardEdge);
  });

  it("shared lifts cast only the near shadow, lighter", () => {
    const ctx = draw(card, "mid", { lift: new Map([["c", 1]]), liftShared: true });
    const shadows = ctx.ofOp("fill").filter((c) => c.state.shadowColor === palette.liftShadow);
    expect(shadows).toHaveLength(1);
    expect(shadows[0].state.globalAlpha).toBeCloseTo(0.55);
  });

  it("with 33 lifted cards only halos and edges are drawn, no blurred shadows", () => {
    const lift = new Map(Array.from({ length: 33 }, (_, i) => [i === 0 ? "c" : `o${i}`, 1]));
    const ctx = draw(card, "mid", { lift });
    expect(ctx.calls.filter((c) => c.state.shadowColor === palette.liftShadow)).toEqual([]);
    expect(ctx.fillColours()).toContain(palette.liftHalo);
  });
});

describe("busy spinner", () => {
  const pending = cardAtPx("c", 100, 100, 200, 120, { estimate: { kind: "pending" } });
  const turn = 2 * Math.PI;
  /** The start angle of the spinner's arc (0.3 of a turn long), or nothing when none was drawn. */
  const arcStart = (level: DetailLevel, fields: Partial<RenderFrame>) =>
    draw(pending, level, fields)
      .ofOp("arc")
      .map((c) => c.args as number[])
      .find(([, , , start, end]) => Math.abs(end - start - 0.3 * turn) < 1e-9)?.[3];

  it("turns once every 900 ms", () => {
    expect(arcStart("mid", { resolvingIds: new Set(["c"]), nowMs: 225 })).toBeCloseTo(turn / 4);
    expect(arcStart("mid", { resolvingIds: new Set(["c"]), nowMs: 1125 })).toBeCloseTo(turn / 4);
  });

  it.each(["far", "mid", "near"] as const)(
    "stands still at angle 0 with reduced motion (%s)",
    (level) => {
      expect(arcStart(level, { resolvingIds: new Set(["c"]), nowMs: 0 })).toBe(0);
    },
  );

  it("stands from the top as long as the share copied while the card's file is copied", () => {
    const arcs = (nowMs: number) =>
      draw(pending, "mid", {
        resolvingIds: new Set(["c"]),
        copyShares: new Map([["c", 0.25]]),
        nowMs,
      })
        .ofOp("arc")
        .map((c) => (c.args as number[]).slice(3));
    const quarter = [-Math.PI / 2, 0];
    for (const nowMs of [225, 1125]) {
      expect(arcs(nowMs).at(-1)?.[0]).toBeCloseTo(quarter[0]);
      expect(arcs(nowMs).at(-1)?.[1]).toBeCloseTo(quarter[1]);
    }
  });

  it("only a pending card being resolved spins", () => {
    expect(arcStart("mid", { nowMs: 225 })).toBeUndefined();
    const failed = { ...pending, estimate: { kind: "failed", reason: "x" } as Estimate };
    const ctx = draw(failed, "mid", { resolvingIds: new Set(["c"]), nowMs: 225 });
    expect(ctx.strokeColours()).not.toContain(palette.inkSoft);
  });
});

describe("a run of small cards", () => {
  it("fills each body in its own colour, whatever the cards drawn between", () => {
    const small = (i: number, fields: Partial<Card>) =>
      cardAtPx(`c${i}`, 10 + i * 10, 100, 5, 5, { ...article, ...fields });
    const manual: Partial<Card> = { estimate: { kind: "manual" } };
    const cards = [
      small(0, {}),
      small(1, {}),
      small(2, manual),
      small(3, { ...manual, progress: 0.5 }),
      small(4, manual),
      small(5, {}),
      small(6, {}),
      small(7, {}),
    ];
    const levels = new Map<string, DetailLevel>(cards.map((card) => [card.id, "far"]));
    // One card close enough for its paper edge and face, between two small ones.
    levels.set("c6", "mid");
    const { ctx, renderer } = testRenderer();
    renderer.render(testFrame(sceneOf(cards), { detailLevels: levels }));
    const bodyColour = (card: Card) =>
      ctx.calls.find(
        (c) =>
          (c.op === "fillRect" || c.op === "fill") &&
          faceFill([c]) !== undefined &&
          c.state.transform[4] + (c.args[0] as number) === 10 + Number(card.id.slice(1)) * 10,
      )?.state.fillStyle;
    expect(cards.filter((card) => card.id !== "c6").map(bodyColour)).toEqual([
      palette.surface,
      palette.surface,
      palette.manualFill,
      palette.manualFill,
      palette.manualFill,
      palette.surface,
      palette.surface,
    ]);
  });
});
