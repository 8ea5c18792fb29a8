import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { classifyLink } from "../model/links";
import { LookupFailure } from "../services/lookup";
import { useServiceSettings } from "../services/serviceSettings";
import { startFakeServer, type FakeServer } from "../services/testing/fakeServer";
import { webFetcher, type Fetcher } from "../services/webFetcher";
import {
  interleaveLists,
  readBookPage,
  readFilmPage,
  resolveBookLink,
  resolveTitleLink,
  searchTitles,
  titleCard,
  type TitleKind,
} from "./titles";

let trakt: FakeServer;
let service: FakeServer;
let site: FakeServer;
let fetcher: Fetcher;

beforeAll(async () => {
  [trakt, service, site] = await Promise.all([
    startFakeServer(),
    startFakeServer(),
    startFakeServer(),
  ]);
  fetcher = await webFetcher();
});
afterAll(async () => {
  await Promise.all([trakt.close(), service.close(), site.close()]);
});
beforeEach(() => {
  useServiceSettings({
    serviceUrl: service.url,
    traktApiUrl: trakt.url,
    traktWebUrl: "https://trakt.example",
    traktClientId: "client",
  });
  for (const server of [trakt, service, site]) {
    server.requests.length = 0;
    server.route({});
  }
});

const movie = (slug: string, runtime = 120) => ({
  title: slug,
  runtime,
  year: 2001,
  ids: { trakt: 7, slug, imdb: "tt1234567", tmdb: 42 },
});
const html = (head: string, body = "") => `<html><head>${head}</head><body>${body}</body></html>`;
const failing = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error as Error,
  );

describe("film and series links", () => {
  it("tries the other kind when the expected one is not found", async () => {
    trakt.route({
      "/shows/tt1234567?extended=full": { body: { title: "A Show", ids: { trakt: 9 } } },
      "/shows/tt1234567/seasons?extended=full,episodes": {
        body: [{ number: 1, episodes: [{ number: 1, runtime: 40 }] }],
      },
    });
    const imdb = "https://www.imdb.com/title/tt1234567/";
    const resolution = await resolveTitleLink(imdb, classifyLink(imdb), fetcher);
    expect(resolution).toMatchObject({ type: "series", title: "A Show" });
    expect(resolution.units).toEqual([
      { title: "1. Episode 1", section: "Season 1", basis: { measure: "duration", seconds: 2400 } },
    ]);
    expect(trakt.requests.map((r) => r.path)).toContain("/movies/tt1234567?extended=full");
  });

  it("searches a page without ids by its title and prefers the result of its year", async () => {
    site.route({
      "/film": {
        body: html(`<meta property="og:title" content="Quiet Film (1999)">`),
        contentType: "text/html",
      },
    });
    trakt.route({
      "/search/movie?query=Quiet%20Film&extended=full&limit=10": {
        body: [
          {
            type: "movie",
            movie: { title: "Quiet Film", year: 2015, ids: { trakt: 1, slug: "new" } },
          },
          {
            type: "movie",
            movie: { title: "Quiet Film", year: 1999, ids: { trakt: 2, slug: "old" } },
          },
        ],
      },
      "/movies/old?extended=full": { body: movie("old", 95) },
    });
    const link = `${site.url}/film`;
    const resolution = await resolveTitleLink(link, { type: "film", domain: "x" }, fetcher);
    expect(resolution.basis).toEqual({ measure: "duration", seconds: 95 * 60 });
  });

  it("measures a film from its own page when no lookup answers, but never a series", async () => {
    const page = (kind: string) =>
      html(
        `<script type="application/ld+json">{"@type":"${kind}","name":"Page Title","datePublished":"2010-05-01"}</script>
        <meta property="og:image" content="https://c.example/p.jpg">`,
        `<a href="https://www.imdb.com/title/tt7654321/">imdb</a> Runtime: 1&nbsp;min 
        <p>Running time 104 mins</p>`,
      );
    site.route({
      "/movie": { body: page("Movie"), contentType: "text/html" },
      "/series": { body: page("TVSeries"), contentType: "text/html" },
    });
    trakt.route(() => ({ status: 503, body: "" }));
    service.route(() => ({ status: 502, body: "" }));
    const film = await resolveTitleLink(
      `${site.url}/movie`,
      { type: "film", domain: "x" },
      fetcher,
    );
    expect(film).toEqual({
      title: "Page Title",
      type: "film",
      year: 2010,
      coverUrl: "https://c.example/p.jpg",
      basis: { measure: "duration", seconds: 60 },
      ids: { imdb: "tt7654321" },
    });
    const error = await failing(
      resolveTitleLink(`${site.url}/series`, { type: "film", domain: "x" }, fetcher),
    );
    expect(error).toBeInstanceOf(LookupFailure);
  });

  it("reads a film page's facts", () => {
    expect(
      readFilmPage(
        `<div data-tmdb-id='99' data-tmdb-type="tv"></div>
        <meta name="twitter:title" content="Some Show">`,
      ),
    ).toEqual({ tmdbId: 99, kind: "series", title: "Some Show" });
    expect(
      readFilmPage(`<a href="https://www.themoviedb.org/movie/550-fight">x</a> 0 min`),
    ).toEqual({
      tmdbId: 550,
      kind: "film",
    });
  });
});

describe("book links", () => {
  it("needs no service for a page with a title and pages, asks by ISBN or by title hint otherwise", async () => {
    site.route({
      "/full": {
        body: html(`<script type="application/ld+json">
          {"@type":"Book","name":"Full","author":[{"name":"Ann"}],"numberOfPages":"321","isbn":"978-0-00-000000-2"}
          </script>`),
        contentType: "text/html",
      },
      "/isbn": {
        body: html(
          `<meta property="books:isbn" content="0-00-000000-X"><title>X | Goodreads</title>`,
        ),
        contentType: "text/html",
      },
    });
    service.route((path) =>
      path.startsWith("/v1/book?")
        ? { body: { title: `for ${path}`, authors: [], pages: 200 } }
        : undefined,
    );
    const full = await resolveBookLink(`${site.url}/full`, { type: "book", domain: "x" }, fetcher);
    expect(full).toEqual({
      title: "Full",
      author: "Ann",
      type: "book",
      basis: { measure: "pages", count: 321 },
      ids: { isbn13: "9780000000002" },
    });
    expect(service.requests).toHaveLength(0);

    const byIsbn = await resolveBookLink(
      `${site.url}/isbn`,
      { type: "book", domain: "x" },
      fetcher,
    );
    expect(byIsbn.ids).toEqual({ isbn10: "000000000X" });
    const hinted = `${site.url}/missing`;
    await resolveBookLink(hinted, { type: "book", domain: "x", titleHint: "Some Title" }, fetcher);
    expect(service.requests.map((r) => r.path)).toEqual([
      "/v1/book?isbn=000000000X",
      "/v1/book?q=Some%20Title",
    ]);
    const nothing = await failing(resolveBookLink(hinted, { type: "book", domain: "x" }, fetcher));
    expect(nothing.message).toBe("Could not read the book's page");
  });

  it("reads a book page's title without the site's and the author's parts", () => {
    const cases: [string, string | undefined][] = [
      ["<title> Dune by Frank Herbert | Goodreads </title>", "Dune"],
      ["<title>Stand by | Me</title>", "Stand by | Me"],
      ['<title id="x">Ignored</title>', undefined],
    ];
    for (const [page, title] of cases) expect(readBookPage(page).title, page).toBe(title);
    expect(readBookPage('x "numPages": 250 y "isbn13": "9781234567897"')).toMatchObject({
      pages: 250,
      isbn13: "9781234567897",
    });
  });
});

describe("title search", () => {
  it("asks nothing for a one-character search and keeps books when Trakt refuses the query", async () => {
    expect(await searchTitles(" x ", fetcher)).toEqual([]);
    service.route({
      [`/v1/book/search?q=${"a".repeat(201)}`]: {
        body: {
          results: [
            { id: "b1", url: "https://b/1", title: "Book", authors: ["A", "B"], pages: 99 },
          ],
        },
      },
    });
    const matches = await searchTitles("a".repeat(201), fetcher);
    expect(matches.map((m) => m.item)).toEqual([
      {
        kind: "book",
        id: "b1",
        url: "https://b/1",
        title: "Book",
        basis: { measure: "pages", count: 99 },
        creator: "A, B",
      },
    ]);
    expect(trakt.requests).toHaveLength(0);
    expect((await matches[0].resolve(fetcher)).basis).toEqual({ measure: "pages", count: 99 });
  });

  it("interleaves the kinds and a film match falls back to its search result's runtime", async () => {
    const results = (type: "movie" | "show", n: number) =>
      Array.from({ length: n }, (_, i) => ({
        type,
        [type]: { title: `${type}${i}`, runtime: 100, ids: { trakt: i, slug: `${type}${i}` } },
      }));
    trakt.route((path) => {
      if (path.startsWith("/search/movie")) return { body: results("movie", 5) };
      if (path.startsWith("/search/show")) return { body: results("show", 5) };
      return { status: 500, body: "" };
    });
    service.route(() => ({ status: 500, body: "" }));
    const matches = await searchTitles("night", fetcher);
    expect(matches.map((m) => m.item.id)).toEqual([
      "movie0",
      "show0",
      "movie1",
      "show1",
      "movie2",
      "show2",
      "movie3",
      "show3",
    ]);
    expect(matches[0].item.url).toBe("https://trakt.example/movies/movie0");
    expect(await matches[0].resolve(fetcher)).toEqual({
      title: "movie0",
      type: "film",
      basis: { measure: "duration", seconds: 6000 },
    });
    await expect(matches[1].resolve(fetcher)).rejects.toBeInstanceOf(LookupFailure);

    expect(interleaveLists([[1, 2, 3], [], [7]], 4)).toEqual([1, 7, 2, 3]);
  });

  it.each<[string, () => void, TitleKind[], string | undefined]>([
    [
      "no service address fails a book search",
      () => useServiceSettings({ serviceUrl: "", traktClientId: "" }),
      ["book"],
      "The lookup service could not be reached",
    ],
    [
      "no service address fails a film search",
      () => useServiceSettings({ serviceUrl: "", traktClientId: "" }),
      ["film", "series"],
      "The lookup service could not be reached",
    ],
    [
      "a service that answers 502 to every kind fails the search",
      () => service.route(() => ({ status: 502, body: "" })),
      ["book", "film", "series"],
      "The lookup service answered HTTP 502",
    ],
    [
      "one kind answering nothing is no matches",
      () => {
        service.route((path) =>
          path.startsWith("/v1/book/") ? { body: { results: [] } } : { status: 502, body: "" },
        );
        trakt.route(() => ({ status: 502, body: "" }));
      },
      ["book", "film", "series"],
      undefined,
    ],
    [
      "every kind not finding the title is no matches",
      () =>
        service.route(() => ({
          status: 404,
          body: { error: { code: "not_found", message: "Nothing by that title" } },
        })),
      ["book"],
      undefined,
    ],
  ])("%s", async (_name, setUp, kinds, reason) => {
    setUp();
    const search = searchTitles("Middlemarch", fetcher, kinds);
    if (reason === undefined) expect(await search).toEqual([]);
    else expect((await failing(search)).message).toBe(reason);
  });

  it("makes a pending link card for a picked match", () => {
    const card = titleCard(
      { kind: "film", id: "heat", url: "https://www.trakt.tv/movies/heat", title: "Heat" },
      { x: 0, y: 0 },
      new Date("2024-01-01T00:00:00Z"),
    );
    expect(card.source).toEqual({
      kind: "link",
      url: "https://www.trakt.tv/movies/heat",
      type: "film",
      domain: "trakt.tv",
    });
    expect([card.type, card.estimate.kind, card.hours]).toEqual(["film", "pending", 1]);
  });
});
