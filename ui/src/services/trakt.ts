// Films and series from Trakt's public API with the build's client id, and the rule that hands
// a request to the maker's lookup service when Trakt fails in a way asking again might mend,
// or when the build has no client id. Trakt's answers become the lookup records; one without a
// usable runtime is a failed lookup.
import {
  isPositiveNumber,
  LookupFailure,
  lookupFilm,
  lookupFilmSearch,
  lookupShow,
  lookupShowSearch,
  type Episode,
  type FilmInfo,
  type FilmResult,
  type SearchAnswer,
  type Season,
  type SeriesInfo,
  type SeriesResult,
  type TitleIds,
} from "./lookup";
import { serviceSettings } from "./serviceSettings";
import type { Fetcher } from "./webFetcher";

/** Genres, cast and each crew list keep this many entries. */
const maxListed = 3;
/** Longest search text Trakt is asked for, after trimming. */
const maxQueryLength = 200;
/** Results asked of one search. */
const searchLimit = 10;

const statusWords: Record<string, string> = {
  "returning series": "returning",
  continuing: "returning",
  "in production": "in production",
  planned: "in production",
  upcoming: "in production",
  pilot: "in production",
  ended: "ended",
  canceled: "canceled",
};

type Json = Record<string, unknown>;
type TraktType = "movie" | "show";

const isRecord = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const textOf = (value: unknown) => (typeof value === "string" ? value.trim() : "");
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

async function traktGet(path: string, fetcher: Fetcher): Promise<unknown> {
  const { traktClientId, traktApiUrl } = await serviceSettings();
  if (!traktClientId) {
    throw new LookupFailure("misconfigured", "This build has no Trakt client id", 0);
  }
  let answer;
  try {
    answer = await fetcher(traktApiUrl + path, {
      headers: {
        "Content-Type": "application/json",
        "trakt-api-key": traktClientId,
        "trakt-api-version": "2",
      },
    });
  } catch (error) {
    const timedOut = error instanceof Error && error.name === "TimeoutError";
    throw new LookupFailure(
      "unreachable",
      timedOut ? "Trakt did not answer in time" : "Trakt could not be reached",
      0,
    );
  }
  if (answer.status === 404) {
    throw new LookupFailure("not_found", "Trakt has no title with that id", 404);
  }
  if (answer.status === 429) {
    throw new LookupFailure("upstream_rate_limited", "Trakt is rate limiting us", 429);
  }
  if (!answer.ok) {
    throw new LookupFailure(
      "upstream_error",
      `Trakt answered HTTP ${answer.status}`,
      answer.status,
    );
  }
  try {
    return JSON.parse(await answer.text());
  } catch {
    throw new LookupFailure("upstream_error", "Trakt answered with invalid JSON", answer.status);
  }
}

function checkedQuery(text: string): string {
  const query = text.trim();
  if (query === "") throw new LookupFailure("bad_request", "The query must not be empty", 400);
  if (query.length > maxQueryLength) {
    throw new LookupFailure("bad_request", "The query is too long", 400);
  }
  return query;
}

const traktIdPattern = /^[a-z0-9][a-z0-9-]{0,200}$/i;
const tmdbIdPattern = /^tmdb:(\d{1,12})$/;

/** The id of an item for Trakt paths: its slug, else its number. */
function traktIdOf(item: Json): string {
  const ids = isRecord(item.ids) ? item.ids : {};
  const slug = textOf(ids.slug);
  if (slug) return slug;
  return typeof ids.trakt === "number" ? String(ids.trakt) : "";
}

/** The id to put in a Trakt path: a TMDB id is looked up first; others are checked. */
async function pathId(id: string, type: TraktType, fetcher: Fetcher): Promise<string> {
  const tmdb = tmdbIdPattern.exec(id);
  if (tmdb) {
    const found = listOf(await traktGet(`/search/tmdb/${tmdb[1]}?type=${type}`, fetcher)).find(
      (entry) => isRecord(entry) && entry.type === type && isRecord(entry[type]),
    ) as Json | undefined;
    const traktId = found ? traktIdOf(found[type] as Json) : "";
    if (!traktId) {
      throw new LookupFailure("not_found", `Trakt has no ${type} with that TMDB id`, 404);
    }
    return traktId;
  }
  if (!traktIdPattern.test(id)) {
    throw new LookupFailure(
      "bad_request",
      "id must be a Trakt slug, Trakt id, IMDb id or tmdb:<id>",
      400,
    );
  }
  return encodeURIComponent(id);
}

function idsOf(item: Json): TitleIds {
  const raw = isRecord(item.ids) ? item.ids : {};
  const ids: TitleIds = { trakt: typeof raw.trakt === "number" ? raw.trakt : 0 };
  if (textOf(raw.slug)) ids.slug = textOf(raw.slug);
  if (textOf(raw.imdb)) ids.imdb = textOf(raw.imdb);
  if (isPositiveNumber(raw.tmdb)) ids.tmdb = raw.tmdb;
  return ids;
}

function coverOf(item: Json): string | undefined {
  const images = isRecord(item.images) ? item.images : {};
  const first = textOf(listOf(images.poster)[0]) || textOf(listOf(images.thumb)[0]);
  if (!first) return undefined;
  return first.startsWith("http") ? first : `https://${first}`;
}

const yearOf = (item: Json) => (isPositiveNumber(item.year) ? item.year : undefined);

/** Capitalised genre labels, without "none" and empty ones. */
export function genresOf(value: unknown): string[] {
  return listOf(value)
    .map(textOf)
    .filter((genre) => genre !== "" && genre.toLowerCase() !== "none")
    .slice(0, maxListed)
    .map((genre) => {
      const spaced = genre.replaceAll("-", " ");
      return spaced.charAt(0).toUpperCase() + spaced.slice(1);
    });
}

function namesOf(entries: unknown[]): string[] {
  const names: string[] = [];
  for (const entry of entries) {
    const person = isRecord(entry) && isRecord(entry.person) ? entry.person : {};
    const name = textOf(person.name);
    if (name && !names.includes(name)) names.push(name);
  }
  return names.slice(0, maxListed);
}

function crewOf(people: Json, department: string, job: string): string[] {
  const crew = isRecord(people.crew) ? people.crew : {};
  return namesOf(
    listOf(crew[department]).filter((entry) => {
      if (!isRecord(entry)) return false;
      const jobs = Array.isArray(entry.jobs) ? entry.jobs : [entry.job];
      return jobs.includes(job);
    }),
  );
}

function extrasOf(item: Json, people: Json) {
  const extras: { genres?: string[]; originalTitle?: string; cast?: string[] } = {};
  const genres = genresOf(item.genres);
  if (genres.length > 0) extras.genres = genres;
  const original = textOf(item.original_title);
  if (original && original !== item.title) extras.originalTitle = original;
  const cast = namesOf(listOf(people.cast));
  if (cast.length > 0) extras.cast = cast;
  return extras;
}

function common(item: Json, id: string, url: string, people: Json) {
  const info: Json = {
    provider: "trakt",
    id,
    url,
    title: textOf(item.title),
    ids: idsOf(item),
  };
  const year = yearOf(item);
  if (year !== undefined) info.year = year;
  const overview = textOf(item.overview);
  if (overview) info.overview = overview;
  const cover = coverOf(item);
  if (cover) info.coverUrl = cover;
  return Object.assign(info, extrasOf(item, people));
}

export function filmFromTrakt(movie: Json, people: Json, webUrl: string): FilmInfo | undefined {
  if (!isPositiveNumber(movie.runtime)) return undefined;
  const id = traktIdOf(movie);
  const film = common(movie, id, `${webUrl}/movies/${id}`, people);
  film.runtimeMinutes = movie.runtime;
  const directors = crewOf(people, "directing", "Director");
  if (directors.length > 0) film.directors = directors;
  return film as unknown as FilmInfo;
}

export function seriesFromTrakt(
  show: Json,
  seasons: unknown,
  now: Date,
  people: Json,
  webUrl: string,
): SeriesInfo | undefined {
  const defaultRuntime = isPositiveNumber(show.runtime) ? show.runtime : 0;
  const kept: Season[] = [];
  for (const season of listOf(seasons)) {
    if (!isRecord(season) || typeof season.number !== "number" || season.number === 0) continue;
    const episodes: Episode[] = [];
    for (const episode of listOf(season.episodes)) {
      if (!isRecord(episode) || typeof episode.number !== "number") continue;
      const aired = typeof episode.first_aired === "string" ? Date.parse(episode.first_aired) : NaN;
      if (aired > now.getTime()) continue;
      const runtime = isPositiveNumber(episode.runtime) ? episode.runtime : defaultRuntime;
      if (runtime <= 0) continue;
      episodes.push({
        season: season.number,
        number: episode.number,
        title: textOf(episode.title) || `Episode ${episode.number}`,
        runtimeMinutes: runtime,
      });
    }
    if (episodes.length === 0) continue;
    episodes.sort((a, b) => a.number - b.number);
    kept.push({
      number: season.number,
      title: textOf(season.title) || `Season ${season.number}`,
      episodes,
    });
  }
  if (kept.length === 0) return undefined;
  kept.sort((a, b) => a.number - b.number);
  const all = kept.flatMap((season) => season.episodes);
  const id = traktIdOf(show);
  const series = common(show, id, `${webUrl}/shows/${id}`, people);
  Object.assign(series, {
    seasons: kept,
    episodeCount: all.length,
    totalMinutes: all.reduce((sum, episode) => sum + episode.runtimeMinutes, 0),
  });
  const network = textOf(show.network);
  if (network) series.network = network;
  const status = statusWords[textOf(show.status).toLowerCase()];
  if (status) series.status = status;
  const creators = crewOf(people, "created by", "Creator");
  if (creators.length > 0) series.creators = creators;
  return series as unknown as SeriesInfo;
}

function searchAnswer<T>(answer: unknown, type: TraktType, read: (item: Json) => T) {
  const results = listOf(answer)
    .filter((entry): entry is Json => isRecord(entry) && entry.type === type)
    .map((entry) => entry[type])
    .filter(isRecord)
    .map(read);
  return { provider: "trakt", results };
}

function resultOf(item: Json): { id: string; title: string; year?: number; coverUrl?: string } {
  const result: { id: string; title: string; year?: number; coverUrl?: string } = {
    id: traktIdOf(item),
    title: textOf(item.title),
  };
  const year = yearOf(item);
  if (year !== undefined) result.year = year;
  const cover = coverOf(item);
  if (cover) result.coverUrl = cover;
  return result;
}

/** Failures of the people request count as no people. */
const peopleOf = (path: string, fetcher: Fetcher) =>
  traktGet(path, fetcher).then(
    (answer) => (isRecord(answer) ? answer : {}),
    () => ({}),
  );

const traktOperations = {
  async searchFilms(text: string, fetcher: Fetcher): Promise<SearchAnswer<FilmResult>> {
    const query = encodeURIComponent(checkedQuery(text));
    const answer = await traktGet(
      `/search/movie?query=${query}&extended=full&limit=${searchLimit}`,
      fetcher,
    );
    return searchAnswer(answer, "movie", (movie): FilmResult => {
      const film = resultOf(movie);
      return isPositiveNumber(movie.runtime) ? { ...film, runtimeMinutes: movie.runtime } : film;
    });
  },

  async searchShows(text: string, fetcher: Fetcher): Promise<SearchAnswer<SeriesResult>> {
    const query = encodeURIComponent(checkedQuery(text));
    const answer = await traktGet(
      `/search/show?query=${query}&extended=full&limit=${searchLimit}`,
      fetcher,
    );
    return searchAnswer(answer, "show", (show) => {
      const series = resultOf(show);
      return isPositiveNumber(show.aired_episodes)
        ? { ...series, episodeCount: show.aired_episodes }
        : series;
    });
  },

  async filmById(id: string, fetcher: Fetcher): Promise<FilmInfo> {
    const path = await pathId(id, "movie", fetcher);
    const { traktWebUrl } = await serviceSettings();
    const [movie, people] = await Promise.all([
      traktGet(`/movies/${path}?extended=full`, fetcher),
      peopleOf(`/movies/${path}/people`, fetcher),
    ]);
    const film = isRecord(movie) ? filmFromTrakt(movie, people, traktWebUrl) : undefined;
    if (!film) throw new LookupFailure("unsized", "Trakt has no runtime for this film", 422);
    return film;
  },

  async seriesById(id: string, fetcher: Fetcher): Promise<SeriesInfo> {
    const path = await pathId(id, "show", fetcher);
    const { traktWebUrl } = await serviceSettings();
    const [show, seasons, people] = await Promise.all([
      traktGet(`/shows/${path}?extended=full`, fetcher),
      traktGet(`/shows/${path}/seasons?extended=full,episodes`, fetcher),
      peopleOf(`/shows/${path}/people`, fetcher),
    ]);
    const series = isRecord(show)
      ? seriesFromTrakt(show, seasons, new Date(), people, traktWebUrl)
      : undefined;
    if (!series) {
      throw new LookupFailure("unsized", "Trakt has no aired episodes with a runtime", 422);
    }
    return series;
  },
};

/** Trakt first; the lookup service without a client id or after a retryable Trakt failure. */
async function withFallback<T>(
  fromTrakt: () => Promise<T>,
  fromService: () => Promise<T>,
): Promise<T> {
  if (!(await serviceSettings()).traktClientId) return fromService();
  try {
    return await fromTrakt();
  } catch (error) {
    if (error instanceof LookupFailure && error.retryable) return fromService();
    throw error;
  }
}

export const searchFilms = (text: string, fetcher: Fetcher) =>
  withFallback(
    () => traktOperations.searchFilms(text, fetcher),
    () => lookupFilmSearch(text, fetcher),
  );

export const searchShows = (text: string, fetcher: Fetcher) =>
  withFallback(
    () => traktOperations.searchShows(text, fetcher),
    () => lookupShowSearch(text, fetcher),
  );

export const filmById = (id: string, fetcher: Fetcher) =>
  withFallback(
    () => traktOperations.filmById(id, fetcher),
    () => lookupFilm(id, fetcher),
  );

export const seriesById = (id: string, fetcher: Fetcher) =>
  withFallback(
    () => traktOperations.seriesById(id, fetcher),
    () => lookupShow(id, fetcher),
  );
