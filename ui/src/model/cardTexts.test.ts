import { describe, expect, it } from "vitest";
import type { Card, CardSource, CardUnit, LookupDetails } from "./card";
import {
  bookYear,
  cardByline,
  cardBylineShort,
  cardDetailLine,
  cardHoursText,
  cardKindLine,
  cardStatus,
  cardStatusText,
  cardSynopsis,
  cardWhereText,
  creditLines,
  joinNames,
  originalTitleOf,
  seriesStatusText,
} from "./cardTexts";
import { makeCard } from "./testCards";

const link = (fields: Partial<CardSource & { kind: "link" }> = {}): CardSource => ({
  kind: "link",
  url: "https://www.youtube.com/watch?v=1",
  type: "video",
  domain: "youtube.com",
  ...fields,
});
const units = (count: number, done: number, hours = 0.75): CardUnit[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `u${i}`,
    title: `Lecture ${i + 1}`,
    hours,
    done: i < done,
  }));
const looked = (type: Card["type"], details: Omit<LookupDetails, "kind">, author?: string) =>
  makeCard({
    type,
    source: link({ type: "film", details: { kind: "film", ...details }, author }),
  });

describe("kind lines and bylines", () => {
  it.each([
    [
      "a markdown note",
      makeCard({ type: "document", source: { kind: "markdown", path: "a" } }),
      "Note",
    ],
    [
      "a pending video link",
      makeCard({ type: "video", source: link(), estimate: { kind: "pending" } }),
      "Video · youtube.com (estimating time…)",
    ],
    [
      "a failed article by three authors",
      makeCard({
        type: "article",
        source: link({ type: "article", author: "A, B, C" }),
        estimate: { kind: "failed", reason: "x" },
      }),
      "Article · A and 2 others (time unknown)",
    ],
    ["a film without a year", makeCard({ type: "film", source: link({ type: "film" }) }), "Film"],
    [
      "a film of 1999",
      makeCard({ type: "film", source: link({ type: "film", year: 1999 }) }),
      "Film · 1999",
    ],
    [
      "a file",
      makeCard({
        type: "document",
        source: { kind: "file", type: "pdf", originalName: "b.pdf", assetPath: "p" },
      }),
      "Document · b.pdf",
    ],
    [
      "a book by one author",
      makeCard({ type: "book", source: { kind: "book", author: "A. Writer" } }),
      "Book · A. Writer",
    ],
    ["a task", makeCard(), "Task"],
  ])("%s", (_, card, line) => {
    expect(cardKindLine(card)).toBe(line);
  });

  it("shortens only the source's own author", () => {
    const article = makeCard({ source: link({ type: "article", author: "A, B, C" }) });
    expect(cardByline(article)).toBe("A, B, C");
    expect(cardBylineShort(article)).toBe("A and 2 others");
    const named = makeCard({
      source: { kind: "file", type: "pdf", originalName: "A, B, C.pdf", assetPath: "p" },
    });
    expect(cardBylineShort(named)).toBe("A, B, C.pdf");
    expect(cardByline(makeCard({ source: link({ author: "" }) }))).toBe("youtube.com");
  });

  it.each([
    [{ kind: "pending" }, "Estimating time…"],
    [{ kind: "failed", reason: "x" }, "Time unknown"],
    [{ kind: "manual" }, "2.5h"],
  ] as [Card["estimate"], string][])("shows the hours of a %j card", (estimate, text) => {
    expect(cardHoursText(makeCard({ hours: 2.5, estimate }))).toBe(text);
  });
});

describe("status", () => {
  it.each([
    [makeCard({ hours: 3, progress: 0.5, units: units(4, 2) }), 0.5, 4, "2 of 4 done · 1.5h left"],
    [makeCard({ hours: 3, progress: 0.5 }), 0.5, 0, "1.5h left"],
    [makeCard({ hours: 3, progress: 0 }), 0, 0, "Not started"],
    [makeCard({ hours: 3, progress: 1 }), 1, 0, "Done"],
  ])("cardStatusText of %#", (card, progress, parts, text) => {
    expect(cardStatusText(card, progress, parts)).toBe(text);
  });

  it("gives the next part and the percentage while under way", () => {
    const card = makeCard({ hours: 9, progress: 0.25, units: units(12, 3) });
    expect(cardStatus(card)).toEqual({
      status: "3 of 12 done · 7h left",
      next: { title: "Lecture 4", hours: 0.75 },
      percent: "25%",
    });
    expect(cardStatus(makeCard({ progress: 1 }))).toEqual({ status: "Done" });
    expect(cardStatus(makeCard())).toEqual({ status: "Not started" });
  });

  it.each([
    [makeCard({ units: units(12, 3) }), "3 of 12 lectures done"],
    [
      makeCard({
        progress: 0.4,
        estimate: { kind: "derived", basis: { measure: "pages", count: 300 } },
      }),
      "p. 120 of 300",
    ],
    [
      makeCard({
        progress: 0,
        estimate: { kind: "derived", basis: { measure: "pages", count: 300 } },
      }),
      undefined,
    ],
    [makeCard({ progress: 0.4 }), undefined],
  ])("cardWhereText of %#", (card, text) => {
    expect(cardWhereText(card)).toBe(text);
  });

  it.each([
    [makeCard({ units: units(12, 0) }), "12 lectures · 45m each"],
    [
      makeCard({ source: link({ author: "A" }), units: units(12, 0) }),
      "A · 12 lectures · 45m each",
    ],
    [
      makeCard({ units: [...units(2, 0), { id: "x", title: "Lecture 3", hours: 2, done: false }] }),
      "",
    ],
    [
      makeCard({
        units: [
          { id: "a", title: "1", hours: 1, done: false },
          { id: "b", title: "2", hours: 1, done: false },
        ],
      }),
      "2 units · 1h each",
    ],
  ])("cardDetailLine of %#", (card, line) => {
    expect(cardDetailLine(card)).toBe(line);
  });
});

describe("looked-up facts", () => {
  it.each([
    [[], ""],
    [["A"], "A"],
    [["A", "B"], "A and B"],
    [["A", "B", "C"], "A, B and C"],
  ])("joinNames(%j) is %j", (names, text) => {
    expect(joinNames(names)).toBe(text);
  });

  it("gives credit lines in order", () => {
    const film = looked("film", { directors: ["D"], cast: ["X", "Y"], genres: ["Drama", "War"] });
    expect(creditLines(film)).toEqual(["Directed by D", "Starring X and Y", "Drama · War"]);
    const series = looked("series", { network: "Net", creators: ["P", "Q"] });
    expect(creditLines(series)).toEqual(["Net · Created by P and Q"]);
    expect(creditLines(looked("series", { network: "Net" }))[0]).toBe("Net");
    expect(creditLines(looked("series", {}))).toEqual([]);
    expect(creditLines(looked("book", { genres: ["x"] }, "A, B"))).toEqual([]);
    expect(creditLines(looked("book", {}, "A, B, C"))).toEqual(["By A, B and C"]);
    expect(
      creditLines(makeCard({ type: "book", source: { kind: "book", author: "A, B, C" } })),
    ).toEqual([]);
  });

  it("reads the year, status, synopsis and original title", () => {
    const series = looked("series", { status: "canceled", synopsis: "S", originalTitle: "O" });
    expect(seriesStatusText(series)).toBe("Cancelled");
    expect(seriesStatusText(looked("series", { status: "paused" }))).toBeUndefined();
    expect(cardSynopsis(series)).toBe("S");
    expect(originalTitleOf(series)).toBe("O");
    expect(originalTitleOf(looked("book", { originalTitle: "O" }))).toBeUndefined();
    expect(bookYear(makeCard({ type: "book", source: link({ type: "book", year: 1965 }) }))).toBe(
      1965,
    );
    expect(
      bookYear(makeCard({ type: "film", source: link({ type: "film", year: 1965 }) })),
    ).toBeUndefined();
  });
});
