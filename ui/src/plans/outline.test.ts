import { describe, expect, it } from "vitest";
import type { Card, Group, LinkSource } from "../model/card";
import { createCardArrow, emptyInk, type Ink } from "../model/ink";
import { mulberry32 } from "../model/sample";
import { createScene, deleteFromScene, putCard } from "../model/scene";
import { fixedNow, makeCard } from "../model/testCards";
import { canvasOutlineText, type OutlineInput } from "./outline";

function outline(
  cards: Card[],
  groups: Group[] = [],
  extra: { now?: string[]; ink?: Ink; events?: unknown[] } = {},
) {
  return canvasOutlineText({
    title: "Study",
    scene: createScene(cards, groups, extra.now, extra.ink),
    events: extra.events ?? [],
    now: fixedNow,
  });
}

const article = makeCard({
  id: "a",
  title: "Rust book",
  type: "article",
  hours: 2.5,
  progress: 0.5,
  source: { kind: "link", url: "https://example.com/x", type: "article", domain: "example.com" },
  estimate: { kind: "derived", basis: { measure: "words", count: 35700 } },
});
const next = makeCard({ id: "b", title: "B" });

describe("canvasOutlineText", () => {
  it("outlines an empty canvas in two lines", () => {
    expect(outline([])).toBe("Canvas: Study\nThis canvas has no cards.");
  });

  it("writes a whole canvas: counts, pace, groups in order, and each card's line", () => {
    const created = "2024-03-01T09:00:00.000Z";
    const link = (more: Omit<LinkSource, "kind" | "url" | "domain">): LinkSource => ({
      kind: "link",
      url: "https://example.org/",
      domain: "example.org",
      ...more,
    });
    const cards = [
      makeCard({
        id: "dune",
        title: "Dune",
        type: "book",
        hours: 20,
        progress: 0.6,
        source: { kind: "book", author: "Frank Herbert" },
        estimate: { kind: "derived", basis: { measure: "pages", count: 600 } },
      }),
      makeCard({
        id: "left",
        title: "the Left Hand of Darkness",
        type: "book",
        hours: 10,
        source: { kind: "book", author: "" },
        estimate: { kind: "derived", basis: { measure: "pages", count: 300 } },
      }),
      makeCard({
        id: "arrival",
        title: "Arrival",
        type: "film",
        hours: 2,
        progress: 1,
        source: link({ type: "film", year: 2016 }),
        estimate: { kind: "derived", basis: { measure: "duration", seconds: 7200 } },
      }),
      makeCard({
        id: "talk",
        title: "Écoute",
        type: "video",
        hours: 0.5,
        source: link({ type: "video", author: "Ana" }),
        estimate: { kind: "pending" },
      }),
      makeCard({
        id: "essay",
        title: "essay",
        type: "article",
        hours: 1,
        source: link({ type: "article" }),
        estimate: { kind: "failed", reason: "The page answered HTTP 404" },
      }),
      makeCard({ id: "stretch", title: "Stretch", hours: 0.25, progress: 0.5 }),
      makeCard({
        id: "notes",
        title: "Notes on Dune",
        type: "article",
        hours: 1.5,
        source: { kind: "markdown", path: "Notes/Notes on Dune.md" },
        estimate: { kind: "derived", basis: { measure: "words", count: 21420 } },
      }),
    ].map((card) => ({ ...card, createdAt: created }));
    const groups: Group[] = [
      { id: "g-read", title: "Reading", cardIds: ["left", "dune"] },
      { id: "g-small", title: "", cardIds: ["talk", "essay"] },
      { id: "g-film", title: " ", cardIds: ["arrival"] },
      { id: "g-gone", title: "Archive", cardIds: ["gone"] },
    ];
    const ink = {
      ...emptyInk(),
      arrows: [
        createCardArrow("r1", "stretch", "dune", 1),
        createCardArrow("r2", "stretch", "talk", 1),
        createCardArrow("r3", "dune", "gone", 1),
      ],
    };
    const daysAgo = (days: number) =>
      new Date(fixedNow.getTime() - days * 24 * 60 * 60 * 1000).toISOString();
    const events = [
      { at: daysAgo(20), cardId: "dune", fill: 0.1, doneHours: 2 },
      { at: daysAgo(10), cardId: "dune", fill: 0.6, doneHours: 12 },
      { at: daysAgo(3), cardId: "arrival", fill: 1, doneHours: 2 },
    ];
    // 14h over the 20 days since the first line is 4.9h a week; 21.1h are left: 4.3 weeks.
    expect(outline(cards, groups, { now: ["dune", "stretch"], ink, events })).toBe(
      [
        "Canvas: Study",
        "7 cards · 35h total · 21h remaining",
        "Pace: about 5h a week. Estimated finish: in about 4 weeks.",
        "",
        "## Reading (2 cards · 30h · 40% complete)",
        "- Book: Dune · Frank Herbert · 20h · 60% complete · In Focus",
        "- Book: the Left Hand of Darkness · 10h · Not started",
        "",
        "## Untitled group (1 card · 2h · 100% complete)",
        "- Film: Arrival · 2016 · 2h · Done",
        "",
        "## Untitled group (2 cards · 1.5h · 0% complete)",
        "- Video: Écoute · Ana · Time estimate pending · Not started",
        "- Article: essay · Time estimate unavailable · Not started",
        "",
        "## Ungrouped (2 cards · 2h · 7% complete)",
        "- Text: Notes on Dune · 1.5h · Not started",
        "- Goal: Stretch · 15m, set by user · 50% complete · In Focus · then: Dune; Écoute",
      ].join("\n"),
    );
  });

  it("lists a loose card with its estimate, progress, Focus and what comes after it", () => {
    const ink = {
      ...emptyInk(),
      arrows: [createCardArrow("r1", "a", "b", 1), createCardArrow("r2", "a", "gone", 1)],
    };
    const lines = outline([article, next], [], { now: ["a"], ink }).split("\n");
    expect(lines.slice(0, 3)).toEqual([
      "Canvas: Study",
      "2 cards · 3.5h total · 2.5h remaining",
      "Pace unavailable. Too little progress logged.",
    ]);
    expect(lines).toContain("## Ungrouped (2 cards · 3.5h · 36% complete)");
    expect(lines).toContain("- Article: Rust book · 2.5h · 50% complete · In Focus · then: B");
    expect(lines).toContain("- Goal: B · 1h, set by user · Not started");
  });

  it.each<[string, Partial<Card>, string]>([
    [
      "a note set by hand is a goal",
      { source: { kind: "markdown", path: "n.md" } },
      "- Goal: A card · 1h, set by user",
    ],
    [
      "a note sized by its words is a text",
      {
        source: { kind: "markdown", path: "n.md" },
        estimate: { kind: "derived", basis: { measure: "words", count: 10 } },
      },
      "- Text: A card · 1h",
    ],
    [
      "a pending card",
      { type: "film", source: { kind: "manual" }, estimate: { kind: "pending" } },
      "- Film: A card · Time estimate pending",
    ],
    [
      "a failed card",
      { estimate: { kind: "failed", reason: "x" } },
      "- Goal: A card · Time estimate unavailable",
    ],
    [
      "a book's author",
      { type: "book", source: { kind: "book", author: "Le Guin" } },
      "- Book: A card · Le Guin · 1h",
    ],
    [
      "a link's year without an author",
      { type: "film", source: { kind: "link", url: "u", type: "film", domain: "d", year: 1986 } },
      "- Film: A card · 1986 · 1h",
    ],
    [
      "neither for a link whose author is empty",
      {
        type: "film",
        source: { kind: "link", url: "u", type: "film", domain: "d", author: "", year: 1986 },
      },
      "- Film: A card · 1h",
    ],
    ["a done card", { progress: 1 }, "- Goal: A card · 1h, set by user · Done"],
  ])("%s", (_, fields, line) => {
    const text = outline([makeCard(fields)]);
    expect(
      text
        .split("\n")
        .find((l) => l.startsWith("- "))
        ?.startsWith(line),
    ).toBe(true);
  });

  it("orders cards by title whatever their case and accents", () => {
    const cards = ["Écoute", "banana", "Apple", "apple"].map((title, i) =>
      makeCard({ id: `c${i}`, title }),
    );
    const lines = outline(cards)
      .split("\n")
      .filter((line) => line.startsWith("- "));
    expect(lines.map((line) => line.split(" · ")[0])).toEqual([
      "- Goal: Apple",
      "- Goal: apple",
      "- Goal: banana",
      "- Goal: Écoute",
    ]);
  });

  it("orders titled groups by title, untitled by hours, and leaves out groups without cards", () => {
    const cards = ["a", "b", "c", "d"].map((id, i) => makeCard({ id, title: id, hours: i + 1 }));
    const groups: Group[] = [
      { id: "g1", title: "Zeta", cardIds: ["a"] },
      { id: "g2", title: "", cardIds: ["b"] },
      { id: "g3", title: "Alpha", cardIds: ["c", "a"] },
      { id: "g4", title: "", cardIds: ["c"] },
      { id: "g5", title: "Empty", cardIds: ["gone"] },
    ];
    const headings = outline(cards, groups)
      .split("\n")
      .filter((line) => line.startsWith("## "));
    expect(headings).toEqual([
      "## Alpha (2 cards · 4h · 0% complete)",
      "## Zeta (1 card · 1h · 0% complete)",
      "## Untitled group (1 card · 3h · 0% complete)",
      "## Untitled group (1 card · 2h · 0% complete)",
      "## Ungrouped (1 card · 4h · 0% complete)",
    ]);
  });
});

/** A canvas with every kind of card, title, group, arrow and progress the outline words. */
function generatedInput(seed: number, count: number) {
  const draw = mulberry32(seed);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(draw() * items.length)];
  const titles = ["Écoute", "ecoute", "Apple", "apple", "Zoë", "zoe", "Ångström", "B", "", "  "];
  const sources: Card["source"][] = [
    { kind: "manual" },
    { kind: "book", author: "Le Guin" },
    { kind: "book", author: "" },
    { kind: "link", url: "u", type: "film", domain: "d", year: 1986 },
    { kind: "link", url: "u", type: "article", domain: "d", author: "", year: 1986 },
    { kind: "link", url: "u", type: "video", domain: "d", author: "Ana", year: 0 },
    { kind: "markdown", path: "n.md" },
  ];
  const estimates: Card["estimate"][] = [
    { kind: "manual" },
    { kind: "pending" },
    { kind: "failed", reason: "x" },
    { kind: "derived", basis: { measure: "words", count: 900 } },
  ];
  const cards = Array.from({ length: count }, (_, i) =>
    makeCard({
      id: `c${Math.floor(draw() * 1e6)}-${i}`,
      title: `${pick(titles)}${draw() < 0.5 ? ` ${i % 7}` : ""}`,
      type: pick(["task", "book", "film", "article", "video"] as const),
      hours: pick([0, 0.01, 0.25, 1 / 3, 1.75, 2.5, 9.75, 12.4, 80]),
      progress: pick([0, 0, 0.004, 0.5, 0.999, 1, 2]),
      source: pick(sources),
      estimate: pick(estimates),
    }),
  );
  const ids = cards.map((card) => card.id);
  const groups: Group[] = Array.from({ length: Math.ceil(count / 6) }, (_, i) => ({
    id: `g${Math.floor(draw() * 1e6)}-${i}`,
    title: pick(["Alpha", "alpha", "Été", "", " ", "Zeta", `Part ${i % 5}`]),
    cardIds: Array.from({ length: Math.floor(draw() * 8) }, () =>
      draw() < 0.1 ? "gone" : pick(ids),
    ),
  }));
  const arrows = Array.from({ length: count }, (_, i) =>
    draw() < 0.2
      ? { ...createCardArrow(`r${i}`, pick(ids), "gone", 1) }
      : draw() < 0.1
        ? {
            ...createCardArrow(`r${i}`, pick(ids), pick(ids), 1),
            to: { kind: "point", x: 1, y: 2 },
          }
        : createCardArrow(`r${i}`, pick(ids), pick(ids), 1),
  ) as Ink["arrows"];
  const focus = ids.filter(() => draw() < 0.1);
  const day = 24 * 60 * 60 * 1000;
  const events = Array.from({ length: count }, (_, i) => ({
    at: new Date(fixedNow.getTime() - Math.floor(draw() * 40) * day).toISOString(),
    cardId: pick(ids),
    fill: 0.5,
    doneHours: i % 4,
  }));
  return {
    title: "Generated",
    scene: createScene(cards, groups, focus, { ...emptyInk(), arrows }),
    events: seed % 2 === 0 ? events : [],
    now: fixedNow,
  };
}

/**
 * The outline of a copy of the canvas: made from objects it has never seen, so from nothing it
 * kept of earlier calls.
 */
const freshOutline = (input: OutlineInput) => canvasOutlineText(structuredClone(input));

describe("canvasOutlineText across calls, against a fresh outline of the same canvas", () => {
  it("follows cards as they are replaced, changed in place, deleted and added", () => {
    const input = generatedInput(6, 80);
    const { scene } = input;
    expect(canvasOutlineText(input)).toBe(freshOutline(input));
    const [first, second, third] = [...scene.cards.values()];
    putCard(scene, { ...first, title: "Renamed", progress: 1 });
    second.hours = 42;
    second.estimate = { kind: "pending" };
    deleteFromScene(scene, third.id);
    putCard(scene, makeCard({ id: "new", title: "Ännu en" }));
    scene.groups.values().next().value?.cardIds.push("new");
    expect(canvasOutlineText(input)).toBe(freshOutline(input));
  });

  type Input = ReturnType<typeof generatedInput>;
  const day = 24 * 60 * 60 * 1000;
  const cardAt = (input: Input, index: number) => [...input.scene.cards.values()][index];
  const groupAt = (input: Input, index: number) => [...input.scene.groups.values()][index];
  const steps: [string, (input: Input) => void][] = [
    ["nothing changes", () => {}],
    ["a card is replaced", (input) => putCard(input.scene, { ...cardAt(input, 0), title: "Zz" })],
    ["a card's progress is changed in place", (input) => (cardAt(input, 1).progress = 0.25)],
    [
      "a card's source is changed in place",
      (input) => (cardAt(input, 1).source = { kind: "book", author: "Ana" }),
    ],
    [
      "an arrow's target is renamed in place",
      (input) => {
        const arrow = input.scene.ink.arrows.find(
          (one) => one.to.kind === "card" && input.scene.cards.has(one.to.cardId),
        );
        const to = arrow?.to.kind === "card" ? arrow.to.cardId : "";
        const card = input.scene.cards.get(to);
        if (card !== undefined) card.title = "Renamed target";
      },
    ],
    ["a card is deleted", (input) => deleteFromScene(input.scene, cardAt(input, 2).id)],
    [
      "a card is added to a group in place",
      (input) => {
        putCard(input.scene, makeCard({ id: "added", title: "Added", hours: 3 }));
        groupAt(input, 0).cardIds.push("added");
      },
    ],
    ["the Focus is replaced", (input) => (input.scene.now = [cardAt(input, 3).id])],
    ["the Focus grows in place", (input) => input.scene.now.push(cardAt(input, 4).id)],
    ["a card in Focus is swapped in place", (input) => (input.scene.now[0] = cardAt(input, 5).id)],
    ["a group is renamed in place", (input) => (groupAt(input, 1).title = "Aaa")],
    [
      "a group is replaced",
      (input) => {
        const group = groupAt(input, 2);
        input.scene.groups.set(group.id, { ...group, title: "", cardIds: [cardAt(input, 5).id] });
      },
    ],
    ["a group loses a card in place", (input) => groupAt(input, 3).cardIds.splice(0, 1)],
    ["a group's card is swapped in place", (input) => (groupAt(input, 4).cardIds[0] = "added")],
    [
      "an arrow is added in place",
      (input) =>
        input.scene.ink.arrows.push(
          createCardArrow("new", cardAt(input, 6).id, cardAt(input, 7).id, 1),
        ),
    ],
    [
      "an arrow's end is moved in place",
      (input) => {
        input.scene.ink.arrows[0].from = { kind: "card", cardId: cardAt(input, 8).id };
      },
    ],
    ["the ink is replaced", (input) => (input.scene.ink = emptyInk())],
    ["time passes", (input) => (input.now = new Date(input.now.getTime() + 9 * day))],
    [
      "progress is logged",
      (input) =>
        input.events.push({
          at: input.now.toISOString(),
          cardId: cardAt(input, 9).id,
          fill: 0.5,
          doneHours: 6,
        }),
    ],
    [
      "every card is deleted",
      (input) => {
        for (const id of [...input.scene.cards.keys()]) deleteFromScene(input.scene, id);
      },
    ],
    ["a card comes back", (input) => putCard(input.scene, makeCard({ id: "back" }))],
  ];

  it("follows every change made between repeated calls", () => {
    const input = generatedInput(8, 120);
    for (const [step, change] of steps) {
      change(input);
      for (const call of ["first", "repeated"]) {
        expect(canvasOutlineText(input), `${step}, ${call} call`).toBe(freshOutline(input));
      }
    }
  });
});
