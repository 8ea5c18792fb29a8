import { describe, expect, it } from "vitest";
import type { Card, CardSource } from "./card";
import { defaultRates } from "./rates";
import {
  applyResolution,
  createFileCard,
  createLinkCard,
  createPendingCard,
  detailsRequest,
  markEstimateFailed,
  markUnsized,
  mergeSourceFacts,
  PageWithoutTextError,
  UnsizedError,
  unitsFromResolution,
} from "./resolution";
import type { Resolution } from "./resolution";
import { fixedNow, makeCard } from "./testCards";

const stamp = fixedNow.toISOString();
const origin = { x: 0, y: 0 };
const linkSource = (fields: Partial<CardSource & { kind: "link" }> = {}): CardSource => ({
  kind: "link",
  url: "https://example.org/a",
  type: "article",
  domain: "example.org",
  ...fields,
});
const center = (card: Card) => ({
  x: card.rect.x + card.rect.w / 2,
  y: card.rect.y + card.rect.h / 2,
});

describe("placing cards", () => {
  it("places a one-hour pending card of the source's kind", () => {
    const card = createPendingCard("T", { kind: "book" }, { x: 5, y: 5 }, fixedNow);
    expect(card).toMatchObject({ title: "T", type: "book", hours: 1, progress: 0 });
    expect(card.estimate).toEqual({ kind: "pending" });
    expect(card.rect.w * card.rect.h).toBeCloseTo(1, 12);
    expect(card.rect.w / card.rect.h).toBeCloseTo(2 / 3, 12);
    expect(center(card).x).toBeCloseTo(5, 12);
    expect([card.createdAt, card.updatedAt]).toEqual([stamp, stamp]);
  });

  it.each([
    ["https://www.youtube.com/watch?v=abc", "YouTube video", "video"],
    ["https://letterboxd.com/film/a-quiet-film/", "A Quiet Film", "film"],
    ["https://vimeo.com/1", "vimeo.com/1", "video"],
    ["https://www.example.org/post/", "example.org/post", "article"],
    ["HTTP://example.org", "example.org", "article"],
    ["https://notyoutube.com/watch?v=1", "notyoutube.com/watch?v=1", "article"],
  ])("titles a link card for %j as %j", (address, title, type) => {
    const card = createLinkCard(address, origin, fixedNow);
    expect(card.title).toBe(title);
    expect(card.type).toBe(type);
    expect(card.source).toMatchObject({ kind: "link", url: address });
  });

  it("cuts a long address title to 79 characters and an ellipsis", () => {
    const address = `https://example.org/${"p".repeat(100)}`;
    const title = createLinkCard(address, origin, fixedNow).title;
    expect(title).toBe(`${`example.org/${"p".repeat(100)}`.slice(0, 79)}…`);
    expect(title).toHaveLength(80);
  });

  it("titles a file card from its name", () => {
    const card = createFileCard("my_talk.mp3", "audio", "Files/my_talk.mp3", origin, fixedNow);
    expect(card.title).toBe("my talk");
    expect(card.type).toBe("audio");
    expect(card.source).toEqual({
      kind: "file",
      type: "audio",
      originalName: "my_talk.mp3",
      assetPath: "Files/my_talk.mp3",
    });
  });
});

describe("applyResolution", () => {
  const pending = createPendingCard("https://a.org", linkSource(), { x: 10, y: 10 }, fixedNow);

  it("sizes the card from its basis about its centre", () => {
    const card = applyResolution(
      pending,
      { basis: { measure: "words", count: 4760 }, title: "  A title ", author: "A. Writer" },
      defaultRates,
      fixedNow,
    );
    expect(card.hours).toBeCloseTo(1 / 3, 12);
    expect(card.rect.w * card.rect.h).toBeCloseTo(1 / 3, 12);
    expect(center(card).x).toBeCloseTo(10, 12);
    expect(center(card).y).toBeCloseTo(10, 12);
    expect(card.title).toBe("A title");
    expect(card.estimate).toEqual({ kind: "derived", basis: { measure: "words", count: 4760 } });
    expect(card.source).toMatchObject({ author: "A. Writer" });
    expect(card.updatedAt).toBe(stamp);
  });

  it("takes the resolution's kind and shape, and keeps at least the smallest card", () => {
    const card = applyResolution(
      pending,
      { basis: { measure: "words", count: 3 }, type: "video", title: "   " },
      defaultRates,
      fixedNow,
    );
    expect(card.type).toBe("video");
    expect(card.title).toBe(pending.title);
    expect(card.hours).toBe(1 / 12);
    expect(card.rect.w / card.rect.h).toBeCloseTo(16 / 9, 12);
  });

  it("ticks the parts making up the card's earlier progress", () => {
    const resolution: Resolution = {
      basis: { measure: "pages", count: 96 },
      units: [1, 2, 3, 4].map((n) => ({
        title: `Chapter ${n}`,
        basis: { measure: "pages", count: 24 },
      })),
      waveform: [1, 2],
    };
    const card = applyResolution({ ...pending, progress: 0.5 }, resolution, defaultRates, fixedNow);
    expect(card.units?.map((u) => [u.id, u.done])).toEqual([
      [`${pending.id}-u1`, true],
      [`${pending.id}-u2`, true],
      [`${pending.id}-u3`, false],
      [`${pending.id}-u4`, false],
    ]);
    expect(card.units?.[0].hours).toBe(1);
    expect(card.progress).toBe(0.5);
    expect(card.waveform).toEqual([1, 2]);
  });

  it("never gives a card hours that are not a number", () => {
    const broken = { basis: { measure: "words", count: NaN } } as Resolution;
    expect(applyResolution(pending, broken, defaultRates, fixedNow).hours).toBe(1 / 12);
    const odd = { basis: { measure: "lines", count: 5 } } as unknown as Resolution;
    expect(
      applyResolution(pending, odd, { ...defaultRates, wordsPerMinute: 0 }, fixedNow).hours,
    ).toBe(1 / 12);
  });

  it("gives parts their own hours with no minimum", () => {
    const units = unitsFromResolution(
      makeCard({ id: "k" }),
      [{ title: "Tiny", basis: { measure: "words", count: 10 }, section: "S" }],
      defaultRates,
    );
    expect(units).toEqual([
      { id: "k-u1", title: "Tiny", hours: 10 / 238 / 60, done: false, section: "S" },
    ]);
  });
});

describe("failed and unsized cards", () => {
  const pending = makeCard({ source: linkSource(), estimate: { kind: "pending" } });

  it("keeps hours and size when measuring fails", () => {
    const failed = markEstimateFailed(pending, "Timed out", fixedNow);
    expect(failed.estimate).toEqual({ kind: "failed", reason: "Timed out" });
    expect(failed.rect).toBe(pending.rect);
    expect(failed.updatedAt).toBe(stamp);
    expect(markEstimateFailed(failed, "Timed out", fixedNow)).toBe(failed);
  });

  it("keeps what was found of unsized material", () => {
    const error = new PageWithoutTextError({ title: " Found ", coverUrl: "https://a.org/c.jpg" });
    expect(error).toBeInstanceOf(UnsizedError);
    expect(error.name).toBe("PageWithoutTextError");
    expect(error.message).toBe("No readable text on the page");
    const card = markUnsized(pending, error.facts, error.message, fixedNow);
    expect(card.title).toBe("Found");
    expect(card.source).toMatchObject({ coverUrl: "https://a.org/c.jpg" });
    expect(card.estimate).toEqual({ kind: "failed", reason: "No readable text on the page" });
    expect(new UnsizedError("Nothing to measure").name).toBe("UnsizedError");
  });
});

describe("mergeSourceFacts", () => {
  it("adds and overwrites facts on links and books only", () => {
    const facts = {
      author: "A",
      coverUrl: "c",
      year: 1999,
      ids: { imdb: "tt1" },
      pagePath: "Pages/a/page.md",
      lookedUpAt: "2024-01-01T00:00:00Z",
      title: " Title ",
    };
    expect(mergeSourceFacts(linkSource({ author: "Old" }), facts)).toEqual({
      ...linkSource(),
      author: "A",
      coverUrl: "c",
      year: 1999,
      ids: { imdb: "tt1" },
      pagePath: "Pages/a/page.md",
      lookedUp: { at: "2024-01-01T00:00:00Z", title: "Title" },
    });
    expect(mergeSourceFacts({ kind: "book", pages: 3 }, facts)).toEqual({
      kind: "book",
      pages: 3,
      author: "A",
      coverUrl: "c",
    });
    const manual: CardSource = { kind: "manual" };
    expect(mergeSourceFacts(manual, facts)).toBe(manual);
  });

  it("returns the very same source when no fact changes it", () => {
    const source = linkSource({ author: "A" });
    expect(mergeSourceFacts(source, { author: "A" })).toBe(source);
    expect(mergeSourceFacts(source, { title: "T" })).toBe(source);
  });
});

describe("detailsRequest", () => {
  const derived = { kind: "derived", basis: { measure: "duration", seconds: 60 } } as const;
  const card = (type: Card["type"], source: CardSource, estimate: Card["estimate"] = derived) =>
    makeCard({ type, title: "Dune", source, estimate });

  it.each([
    [
      "a film with an IMDb id",
      card("film", linkSource({ ids: { imdb: "tt1", tmdb: 2 } })),
      { id: "tt1", kind: "film" },
    ],
    [
      "a series with a TMDB id",
      card("series", linkSource({ ids: { tmdb: 2, trakt: 3 } })),
      { id: "tmdb:2", kind: "series" },
    ],
    [
      "a film with only a Trakt id",
      card("film", linkSource({ ids: { trakt: 42 } })),
      { id: "42", kind: "film" },
    ],
    ["a film without ids", card("film", linkSource()), undefined],
    [
      "a pending film",
      card("film", linkSource({ ids: { imdb: "tt1" } }), { kind: "pending" }),
      undefined,
    ],
    [
      "a film looked up already",
      card("film", linkSource({ ids: { imdb: "tt1" }, details: { kind: "film" } })),
      undefined,
    ],
    [
      "a book on an Open Library work page",
      card(
        "book",
        linkSource({ url: "https://openlibrary.org/works/OL123W/Dune", ids: { isbn13: "9" } }),
      ),
      { kind: "book", by: "work", value: "OL123W" },
    ],
    [
      "a book on an Open Library page with a prefix label",
      card(
        "book",
        linkSource({ url: "https://www.openlibrary.org/works/OL123W", ids: { isbn10: "0" } }),
      ),
      { kind: "book", by: "isbn", value: "0" },
    ],
    [
      "a book with an ISBN",
      card("book", linkSource({ ids: { isbn13: "978", isbn10: "0" } })),
      { kind: "book", by: "isbn", value: "978" },
    ],
    [
      "a book with authors",
      card("book", linkSource({ author: "Frank Herbert, Jr., Other" })),
      { kind: "book", by: "q", value: "Dune Frank Herbert, Jr." },
    ],
    ["a book with nothing to go by", card("book", linkSource()), undefined],
    ["an article", card("article", linkSource({ ids: { imdb: "tt1" } })), undefined],
    ["a book source", card("book", { kind: "book", author: "A" }), undefined],
  ])("%s", (_, value, request) => {
    expect(detailsRequest(value)).toEqual(request);
  });
});
