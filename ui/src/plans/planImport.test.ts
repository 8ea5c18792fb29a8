import { describe, expect, it, vi } from "vitest";
import { formGroups } from "../canvas/groups";
import { groupDrawing } from "../canvas/keepClear";
import type { Card, Group } from "../model/card";
import { emptyInk, labelBounds, type Ink, type InkLabel } from "../model/ink";
import { defaultRates } from "../model/rates";
import { rectsOverlap, type Point, type Rect } from "../model/rect";
import { makeCard } from "../model/testCards";
import { parsePlan, type Plan } from "./plan";
import { importPlan, noLookupText, planGoalCard, type PlanImportHost } from "./planImport";

function fakeHost(existing: Card[] = [], around: { groups?: Group[]; ink?: Ink } = {}) {
  const written = new Map<string, string>();
  let canvas = "c1";
  const added: { cards: readonly Card[]; ink?: Ink }[] = [];
  const host = {
    store: {
      freePathForText: vi.fn(
        async (_: string, text: string) => `Notes/${text.split("\n")[0].slice(2)}.md`,
      ),
      writeContent: vi.fn(async (_: string, card: Card, text: string) => {
        if (card.source.kind === "markdown") written.set(card.source.path, text);
      }),
    },
    app: {
      scene: {
        cards: new Map(existing.map((card) => [card.id, card])),
        groups: new Map((around.groups ?? []).map((group) => [group.id, group])),
        ink: around.ink ?? emptyInk(),
      },
      camera: { zoom: 40 },
      model: {
        addCards: vi.fn((cards: readonly Card[], ink?: Ink) => added.push({ cards, ink })),
      },
      steps: { titleAddedGroup: vi.fn() },
      view: { setSelection: vi.fn() },
      motion: { fitRect: vi.fn(), zoomToFit: vi.fn(() => 10) },
    },
    openCanvasId: () => canvas,
    rates: () => defaultRates,
    reportError: vi.fn(),
  } satisfies PlanImportHost;
  return { host, written, added, switchCanvas: () => (canvas = "c2") };
}

const parse = (text: string): Plan => {
  const plan = parsePlan(text);
  if (plan === undefined) throw new Error("no plan");
  return plan;
};

describe("planGoalCard", () => {
  it.each([
    ["steps that all have hours add up", { hours: undefined, steps: [1, 2] }, 3, [1, 2]],
    [
      "untimed steps share the goal's hours",
      { hours: 4, steps: [undefined, undefined] },
      4,
      [2, 2],
    ],
    [
      "an untimed step gets half an hour when nothing is left",
      { hours: 1, steps: [3, undefined] },
      1,
      [3, 0.5],
    ],
    ["a goal without hours or steps is an hour", { hours: undefined, steps: [] }, 1, []],
  ])("%s", (_, goal, hours, unitHours) => {
    const units = goal.steps.map((h, i) =>
      h === undefined ? { title: `s${i}` } : { title: `s${i}`, hours: h },
    );
    const card = planGoalCard(
      { kind: "goal", title: "G", hours: goal.hours, units },
      { contentPath: () => "Notes/G.md" },
    );
    expect(card.hours).toBeCloseTo(hours);
    expect(card.rect.w * card.rect.h).toBeCloseTo(hours);
    expect(card.units?.map((u) => u.hours) ?? []).toEqual(unitHours);
    expect(card.estimate.kind).toBe("manual");
    expect(card.title).toBe("G");
  });
});

describe("importPlan", () => {
  it("adds a note and goal cards with their files as one step, clear of the canvas", async () => {
    const existing = makeCard({ id: "old", rect: { x: -2, y: -2, w: 4, h: 4 } });
    const { host, written, added } = fakeHost([existing]);
    const plan = parse(
      "# Pellory plan: Rust\nWhy.\n1. goal: Read (2h)\n2. goal: Build\n  - Lexer (1h)\n  - Parser (2h)",
    );
    expect(await importPlan(host, plan, { x: 0, y: 0 })).toBe(3);
    expect(added).toHaveLength(1);
    const [note, read, build] = added[0].cards;
    expect(written.get("Notes/Rust.md")).toBe("# Rust\n\nWhy.\n");
    expect(written.get("Notes/Read.md")).toBe("# Read\n");
    expect([note.title, read.hours, build.hours, build.units?.length]).toEqual(["Rust", 2, 3, 2]);
    for (const card of added[0].cards) expect(rectsOverlap(card.rect, existing.rect)).toBe(false);
    expect(added[0].ink?.arrows.map((a) => [a.from, a.to])).toEqual([
      [
        { kind: "card", cardId: read.id },
        { kind: "card", cardId: build.id },
      ],
    ]);
    expect(added[0].ink?.arrows[0].widthWorld).toBeCloseTo(0.25);
    expect(host.app.steps.titleAddedGroup).toHaveBeenCalledWith(note.id, "Rust");
    expect(host.app.view.setSelection).toHaveBeenCalledWith([note.id, read.id, build.id]);
  });

  it("marks links and titles as not looked up while nothing can look them up", async () => {
    const { host, added } = fakeHost();
    const plan = parse(
      "# Pellory plan: Watch\n- https://example.com/a\n- film: Alien (1979)\n- goal: Notes",
    );
    expect(await importPlan(host, plan, { x: 0, y: 0 })).toBe(3);
    const [link, film, goal] = added[0].cards;
    expect(link.estimate).toEqual({ kind: "failed", reason: noLookupText });
    expect([film.type, film.title, film.estimate.kind]).toEqual(["film", "Alien", "failed"]);
    expect(goal.estimate.kind).toBe("manual");
    expect(added[0].ink).toBeUndefined();
  });

  it("adds nothing when a file cannot be written or the canvas changed meanwhile", async () => {
    const failing = fakeHost();
    failing.host.store.writeContent.mockRejectedValueOnce(new Error("disk full"));
    expect(
      await importPlan(failing.host, parse("# Pellory plan: A\n- goal: x"), { x: 0, y: 0 }),
    ).toBe(0);
    expect(failing.host.reportError).toHaveBeenCalled();
    expect(failing.added).toHaveLength(0);

    const moved = fakeHost();
    moved.host.store.writeContent.mockImplementationOnce(async () => void moved.switchCanvas());
    expect(
      await importPlan(moved.host, parse("# Pellory plan: A\n- goal: x"), { x: 0, y: 0 }),
    ).toBe(0);
    expect(moved.added).toHaveLength(0);
  });
});

describe("importPlan's place on a canvas the user has filled", () => {
  // The user's untitled group of three small cards around (0.5..2.3, 0..2.3), and a label
  // written left of it.
  const user = [
    makeCard({ id: "u1", rect: { x: 0, y: 0, w: 1, h: 1 } }),
    makeCard({ id: "u2", rect: { x: 1.3, y: 0, w: 1, h: 1 } }),
    makeCard({ id: "u3", rect: { x: 0, y: 1.3, w: 1, h: 1 } }),
  ];
  const userGroup: Group = { id: "g", title: "", cardIds: ["u1", "u2", "u3"] };
  const label: InkLabel = {
    id: "l",
    text: "Read before May",
    x: -9,
    y: 0.5,
    sizeWorld: 0.6,
    colour: "clay",
  };
  const plans = {
    // Links and titles land small and are expected large: the two packings differ in shape.
    "links, titles and goals in order":
      "# Pellory plan: Learn Rust\n\nA month.\n\n1. goal: Read the book (6h)\n2. https://doc.rust-lang.org/book/\n3. book: Programming Rust\n4. goal: Build a CLI\n   - Parse args (1h)\n   - Tests (2h)",
    "films and a goal":
      "# Pellory plan: Films\n- film: Alien (1979)\n- film: Heat (1995)\n- https://example.com/article\n- goal: Notes (1h)",
    "two goals": "# Pellory plan: Fitness\n\n1. goal: Run (3h)\n2. goal: Stretch\n   - Legs (0.5h)",
  };
  const points: Record<string, Point> = {
    "beside the user's group": { x: 4, y: 1 },
    "just above it": { x: 1.2, y: -2.5 },
    "where the group itself lies": { x: 1.2, y: 1.2 },
    "on the label": { x: -7, y: 0.8 },
  };
  const zoom = 40;

  const drawingOf = (rects: readonly Rect[]) => groupDrawing(rects, zoom) as Rect;

  it.each(
    Object.entries(plans).flatMap(([plan, text]) =>
      Object.entries(points).map(([where, point]) => [plan, where, text, point] as const),
    ),
  )("a plan of %s added %s is a group of its own", async (_plan, _where, text, point) => {
    const { host, added } = fakeHost(user, {
      groups: [userGroup],
      ink: { labels: [label], arrows: [] },
    });
    await importPlan(host, parse(text), point);
    const planCards = added[0].cards;
    const planIds = planCards.map((card) => card.id).sort();
    const formed = formGroups(
      [...user, ...planCards],
      { live: [userGroup], dormant: [] },
      {
        newId: () => "new",
      },
    );
    expect(formed.live.map((group) => [...group.cardIds].sort()).sort()).toEqual(
      [planIds, ["u1", "u2", "u3"]].sort(),
    );
    expect(formed.live.find((group) => group.id === "g")?.cardIds).toEqual(userGroup.cardIds);
    const drawing = drawingOf(planCards.map((card) => card.rect));
    expect(rectsOverlap(drawing, labelBounds(label))).toBe(false);
    expect(rectsOverlap(drawing, drawingOf(user.map((card) => card.rect)))).toBe(false);
    expect(host.app.steps.titleAddedGroup).toHaveBeenCalledWith(planCards[0].id, parse(text).title);
  });
});
