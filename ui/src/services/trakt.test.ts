import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { LookupFailure } from "./lookup";
import { useServiceSettings } from "./serviceSettings";
import { startFakeServer, type FakeServer } from "./testing/fakeServer";
import { filmById, genresOf, searchFilms, searchShows, seriesById } from "./trakt";
import { webFetcher, type Fetcher } from "./webFetcher";

let trakt: FakeServer;
let service: FakeServer;
let fetcher: Fetcher;

const clientId = "a".repeat(43);
const serviceFilm = {
  provider: "service",
  id: "heat-1995",
  url: "https://trakt.tv/movies/heat-1995",
  title: "Heat",
  runtimeMinutes: 170,
  ids: { trakt: 1 },
};

beforeAll(async () => {
  trakt = await startFakeServer();
  service = await startFakeServer();
  fetcher = await webFetcher();
});
afterAll(async () => {
  await trakt.close();
  await service.close();
});
beforeEach(() => {
  useServiceSettings({
    serviceUrl: service.url,
    traktApiUrl: trakt.url,
    traktWebUrl: "https://trakt.example",
    traktClientId: clientId,
  });
  trakt.requests.length = 0;
  service.requests.length = 0;
  trakt.route({});
  service.route({});
});

const failureOf = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error as LookupFailure,
  );

describe("which source answers", () => {
  it("asks only the lookup service when the build has no client id", async () => {
    useServiceSettings({ serviceUrl: service.url, traktApiUrl: trakt.url, traktClientId: "" });
    service.route({ "/v1/film/heat-1995": { body: serviceFilm } });
    expect((await filmById("heat-1995", fetcher)).provider).toBe("service");
    expect(trakt.requests).toHaveLength(0);
  });

  it("hands retryable Trakt failures to the service and keeps final ones", async () => {
    service.route({
      "/v1/film/heat-1995": { body: serviceFilm },
      "/v1/film/search?q=heat": { body: { provider: "service", results: [] } },
    });
    for (const status of [429, 500]) {
      trakt.route(() => ({ status, body: "" }));
      expect((await filmById("heat-1995", fetcher)).provider).toBe("service");
    }
    trakt.route(() => ({ status: 200, body: "{broken" }));
    expect((await searchFilms("heat", fetcher)).provider).toBe("service");

    service.requests.length = 0;
    trakt.route(() => ({ status: 404, body: "" }));
    const missing = await failureOf(filmById("heat-1995", fetcher));
    expect([missing.code, missing.message, missing.status]).toEqual([
      "not_found",
      "Trakt has no title with that id",
      404,
    ]);
    trakt.route({ "/search/tmdb/77?type=movie": { body: [{ type: "show", show: { ids: {} } }] } });
    const noMovie = await failureOf(filmById("tmdb:77", fetcher));
    expect(noMovie.message).toBe("Trakt has no movie with that TMDB id");
    const tooLong = await failureOf(searchFilms("x".repeat(201), fetcher));
    expect([tooLong.code, tooLong.message]).toEqual(["bad_request", "The query is too long"]);
    const badId = await failureOf(seriesById("no spaces/allowed", fetcher));
    expect(badId.code).toBe("bad_request");
    expect(service.requests).toHaveLength(0);
  });

  it("sends the client id and API version with every Trakt request", async () => {
    trakt.route(() => ({ body: [] }));
    await searchShows("  the wire ", fetcher);
    expect(trakt.requests[0].path).toBe("/search/show?query=the%20wire&extended=full&limit=10");
    expect(trakt.requests[0].headers["trakt-api-key"]).toBe(clientId);
    expect(trakt.requests[0].headers["trakt-api-version"]).toBe("2");
  });
});

describe("Trakt's answers as records", () => {
  it("reads a film with its people, and refuses one without a runtime", async () => {
    const movie = {
      title: "Heat",
      year: 1995,
      runtime: 170,
      overview: "  A heist.  ",
      original_title: "Heat",
      genres: ["crime", "none", "", "science-fiction", "drama", "action"],
      ids: { trakt: 1, slug: "heat-1995", imdb: "tt0113277", tmdb: 949 },
      images: { poster: ["walter.trakt.tv/p.jpg"] },
    };
    const people = {
      cast: [{ person: { name: "Al" } }, { person: { name: "Al" } }, { person: { name: "Bob" } }],
      crew: { directing: [{ jobs: ["Director"], person: { name: "Michael" } }] },
    };
    trakt.route({
      "/movies/heat-1995?extended=full": { body: movie },
      "/movies/heat-1995/people": { body: people },
    });
    expect(await filmById("heat-1995", fetcher)).toEqual({
      provider: "trakt",
      id: "heat-1995",
      url: "https://trakt.example/movies/heat-1995",
      title: "Heat",
      runtimeMinutes: 170,
      ids: { trakt: 1, slug: "heat-1995", imdb: "tt0113277", tmdb: 949 },
      year: 1995,
      overview: "A heist.",
      coverUrl: "https://walter.trakt.tv/p.jpg",
      genres: ["Crime", "Science fiction", "Drama"],
      cast: ["Al", "Bob"],
      directors: ["Michael"],
    });

    for (const runtime of [undefined, 0, -10, "90"]) {
      trakt.route({ "/movies/heat-1995?extended=full": { body: { ...movie, runtime } } });
      const failure = await failureOf(filmById("heat-1995", fetcher));
      expect([failure.code, failure.message, failure.status]).toEqual([
        "unsized",
        "Trakt has no runtime for this film",
        422,
      ]);
    }
  });

  it("counts aired episodes of real seasons, with the show's runtime as the default", async () => {
    const show = { title: "Show", runtime: 30, status: "Returning Series", ids: { trakt: 5 } };
    const seasons = [
      { number: 0, episodes: [{ number: 1, runtime: 60 }] },
      {
        number: 1,
        episodes: [
          { number: 2, title: " Two ", runtime: 45, first_aired: "2020-01-08T00:00:00Z" },
          { number: 1 },
          { number: 3, runtime: 50, first_aired: "2999-01-01T00:00:00Z" },
        ],
      },
    ];
    trakt.route({
      "/shows/5?extended=full": { body: show },
      "/shows/5/seasons?extended=full,episodes": { body: seasons },
      "/shows/5/people": { status: 500 },
    });
    const series = await seriesById("5", fetcher);
    expect(series.seasons).toEqual([
      {
        number: 1,
        title: "Season 1",
        episodes: [
          { season: 1, number: 1, title: "Episode 1", runtimeMinutes: 30 },
          { season: 1, number: 2, title: "Two", runtimeMinutes: 45 },
        ],
      },
    ]);
    expect([series.episodeCount, series.totalMinutes, series.status]).toEqual([2, 75, "returning"]);

    trakt.route({
      "/shows/5?extended=full": { body: { ...show, runtime: undefined } },
      "/shows/5/seasons?extended=full,episodes": {
        body: [{ number: 1, episodes: [{ number: 1 }] }],
      },
    });
    const unsized = await failureOf(seriesById("5", fetcher));
    expect(unsized.message).toBe("Trakt has no aired episodes with a runtime");
  });

  it("keeps three capitalised genres without 'none' or empty ones", () => {
    expect(genresOf(["science-fiction", "none", "", "drama", "action", "comedy"])).toEqual([
      "Science fiction",
      "Drama",
      "Action",
    ]);
  });
});
