import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Card, Group } from "../model/card";
import { createScene } from "../model/scene";
import { makeCard } from "../model/testCards";
import { indexSections, type IndexSection } from "./indexSections";

const card = (id: string, title: string, fields: Partial<Card> = {}) =>
  makeCard({ id, title, ...fields });
const group = (id: string, title: string, cardIds: string[]): Group => ({ id, title, cardIds });

function outline(sections: IndexSection[]) {
  return sections.map((s) => [s.title, s.cards.map((c) => c.id)]);
}

describe("indexSections", () => {
  it("gives no sections for a canvas without cards, in every order", () => {
    for (const order of ["groups", "kind", "title", "date", "time"] as const) {
      expect(indexSections(createScene([], []), order)).toEqual([]);
    }
  });

  it("lists titled groups by title, then untitled ones by hours, then the loose cards", () => {
    const cards = [
      card("r1", "b reading", { hours: 1 }),
      card("r2", "A reading", { hours: 2 }),
      card("f1", "Film", { hours: 1 }),
      card("u1", "small", { hours: 1 }),
      card("u2", "big", { hours: 5 }),
      card("x", "loose", { hours: 1 }),
    ];
    const groups = [
      group("g-read", "Reading", ["r1", "r2", "gone"]),
      group("g-small", "", ["u1"]),
      group("g-films", "Films", ["f1"]),
      group("g-big", "  ", ["u2"]),
      group("g-empty", "Empty", ["gone"]),
    ];
    const sections = indexSections(createScene(cards, groups), "groups");
    expect(outline(sections)).toEqual([
      ["Films", ["f1"]],
      ["Reading", ["r2", "r1"]],
      ["Untitled group", ["u2"]],
      ["Untitled group", ["u1"]],
      ["Ungrouped", ["x"]],
    ]);
    expect(sections.map((s) => s.key)).toEqual([
      "g-films",
      "g-read",
      "g-big",
      "g-small",
      "ungrouped",
    ]);
    expect(sections[1].hours).toBe(3);
  });

  it("sorts by kind in the filter order, under plural labels", () => {
    const cards = [
      card("t", "Task"),
      card("b", "Book", { type: "book" }),
      card("v", "Video", { type: "video" }),
    ];
    expect(outline(indexSections(createScene(cards, []), "kind"))).toEqual([
      ["Books", ["b"]],
      ["Videos", ["v"]],
      ["Tasks", ["t"]],
    ]);
  });

  it("orders titles ignoring case and accents, then by id", () => {
    const cards = [card("2", "écho"), card("1", "Echo"), card("3", "alpha")];
    expect(outline(indexSections(createScene(cards, []), "title"))).toEqual([
      ["", ["3", "1", "2"]],
    ]);
  });

  it("puts open cards by hours left, then done cards by title", () => {
    const cards = [
      card("done-small", "A done", { hours: 0.5, progress: 1 }),
      card("half", "Half", { hours: 6, progress: 0.5 }),
      card("big", "Big", { hours: 4 }),
      card("small", "Small", { hours: 1 }),
    ];
    const [only] = indexSections(createScene(cards, []), "time");
    expect(only.cards.map((c) => c.id)).toEqual(["small", "half", "big", "done-small"]);
    expect(only.doneHours).toBe(3.5);
  });
});

describe("indexSections by date in local months", () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "America/New_York";
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  it("files a card added on 31 January at 23:30 local time under January", () => {
    const cards = [
      // 23:30 in New York on 31 January is 04:30 on 1 February in UTC.
      card("late", "Late", { createdAt: "2026-02-01T04:30:00.000Z" }),
      card("march", "March", { createdAt: "2026-03-02T12:00:00.000Z" }),
      card("early", "Early", { createdAt: "2026-01-02T12:00:00.000Z" }),
    ];
    const sections = indexSections(createScene(cards, []), "date");
    expect(outline(sections)).toEqual([
      ["March 2026", ["march"]],
      ["January 2026", ["late", "early"]],
    ]);
    expect(sections.map((s) => s.key)).toEqual(["date-2026-3", "date-2026-1"]);
  });
});
