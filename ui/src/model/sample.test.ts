import { describe, expect, it } from "vitest";
import type { Card } from "./card";
import { mulberry32, sampleScene, sampleSlug, squareSpiral } from "./sample";

const cardsOf = (count: number, seed?: number) => [...sampleScene(count, seed).cards.values()];

describe("sampleScene", () => {
  it("makes one card in one group at about the origin for a count of 1", () => {
    const scene = sampleScene(1);
    expect([...scene.groups.values()].map((g) => [g.id, g.cardIds])).toEqual([
      ["sample-g0", ["sample-0"]],
    ]);
    const card = scene.cards.get("sample-0")!;
    expect(card.createdAt).toBe("2026-10-01T09:00:00.000Z");
    expect(card.updatedAt).toBe(card.createdAt);
    expect(Math.abs(card.rect.x)).toBeLessThanOrEqual(2);
    expect(Math.abs(card.rect.y)).toBeLessThanOrEqual(2);
    expect(scene.now).toEqual([]);
    expect(scene.ink).toEqual({ labels: [], arrows: [] });
  });

  it("gives the same scene for the same count, and another for another seed", () => {
    expect(cardsOf(120)).toEqual(cardsOf(120));
    expect([...sampleScene(120).groups.values()]).toEqual([...sampleScene(120).groups.values()]);
    expect(cardsOf(120, 8)).not.toEqual(cardsOf(120));
  });

  it("makes exactly the count asked for, in groups of 3 to 14", () => {
    const scene = sampleScene(800);
    expect(scene.cards.size).toBe(800);
    expect(scene.order).toEqual([...Array(800).keys()].map((i) => `sample-${i}`));
    const groups = [...scene.groups.values()];
    for (const group of groups.slice(0, -1)) {
      expect(group.cardIds.length).toBeGreaterThanOrEqual(3);
      expect(group.cardIds.length).toBeLessThanOrEqual(14);
    }
    expect(groups.reduce((n, g) => n + g.cardIds.length, 0)).toBe(800);
    expect(groups.length).toBeGreaterThan(20);
    expect(groups[20].title).toBe(`${groups[0].title} 2`);
    expect(groups[19].title).not.toMatch(/ 2$/);
  });

  it("keeps every card's area equal to its hours and its numbers finite", () => {
    for (const card of cardsOf(400)) {
      expect(card.rect.w * card.rect.h).toBeCloseTo(card.hours, 9);
      expect(card.hours).toBeGreaterThanOrEqual(1 / 12);
      expect(Number.isFinite(card.progress)).toBe(true);
      expect(card.progress).toBeGreaterThanOrEqual(0);
      expect(card.progress).toBeLessThanOrEqual(1);
    }
  });

  it("gives courses a leading run of done lessons, at most 80 % of them", () => {
    const courses = cardsOf(800).filter((c) => c.type === "course");
    expect(courses.length).toBeGreaterThan(10);
    for (const course of courses) {
      const units = course.units!;
      const done = units.filter((u) => u.done).length;
      expect(units.slice(0, done).every((u) => u.done)).toBe(true);
      expect(course.progress).toBeCloseTo(done / units.length, 12);
      expect(done / units.length).toBeLessThanOrEqual(0.8);
      expect(units[6]?.section ?? "Module 2").toBe("Module 2");
      expect(units[0]).toMatchObject({
        id: `${course.id}-u1`,
        title: "Lesson 1",
        section: "Module 1",
      });
      expect(course.estimate).toEqual({ kind: "manual" });
    }
  });

  it("names a missing asset for each sample document", () => {
    const documents = cardsOf(800).filter((c): c is Card => c.source.kind === "file");
    expect(documents.length).toBeGreaterThan(0);
    for (const card of documents) {
      expect(card.source).toEqual({
        kind: "file",
        type: "pdf",
        originalName: "Lecture notes.pdf",
        assetPath: `assets/${card.id}.pdf`,
      });
      expect(card.type).toBe("document");
      expect(card.estimate).toMatchObject({ kind: "derived", basis: { measure: "pages" } });
    }
  });

  it("gives films a video link source and the film kind", () => {
    const films = cardsOf(800).filter((c) => c.type === "film");
    expect(films.length).toBeGreaterThan(0);
    for (const film of films) {
      expect(film.source).toMatchObject({ kind: "link", type: "video", domain: "trakt.tv" });
    }
  });

  it.each([
    ["nothing", 0, 0],
    ["a negative count", -5, 0],
    ["not a number", Number.NaN, 0],
    ["a fractional count, rounded down", 2.5, 2],
  ])("makes %s for %d", (_name, count, made) => {
    expect(sampleScene(count).cards.size).toBe(made);
  });
});

describe("sample helpers", () => {
  it("walks the square spiral outwards", () => {
    const spiral = squareSpiral();
    const points = Array.from({ length: 11 }, () => spiral.next().value);
    expect(points.map((p) => [p!.x, p!.y])).toEqual([
      [0, 0],
      [1, 0],
      [1, 1],
      [0, 1],
      [-1, 1],
      [-1, 0],
      [-1, -1],
      [0, -1],
      [1, -1],
      [2, -1],
      [2, 0],
    ]);
  });

  it.each([
    ["Understanding B-trees", "understanding-b-trees"],
    ["  Notes, on kerning! ", "notes-on-kerning"],
    ["Gödel, Escher, Bach", "g-del-escher-bach"],
  ])("slugs %s as %s", (title, slug) => {
    expect(sampleSlug(title)).toBe(slug);
  });

  it("draws numbers in [0, 1) and repeats for a seed", () => {
    const a = mulberry32(7);
    const b = mulberry32(7);
    for (let i = 0; i < 1000; i++) {
      const value = a();
      expect(value).toBe(b());
      expect(value).toBeGreaterThanOrEqual(0);
      expect(value).toBeLessThan(1);
    }
  });
});
