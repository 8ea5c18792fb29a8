// The client of the maker's lookup service: one request per path, the failures callers act on
// (`LookupFailure`), and the answer records. Answers are checked before use: a record without
// the numbers a card is sized from (a duration, a runtime, a page count) is a failed lookup,
// never a card of no or unknown size.
import type { Fetcher } from "./webFetcher";
import { serviceSettings } from "./serviceSettings";

/** Codes whose failure asking again cannot mend. */
const finalCodes = new Set(["not_found", "bad_request", "unsized"]);

export class LookupFailure extends Error {
  override name = "LookupFailure";
  constructor(
    readonly code: string,
    message: string,
    readonly status: number,
  ) {
    super(message);
  }

  /** False when asking again will not help; true for every other code, unknown ones too. */
  get retryable(): boolean {
    return !finalCodes.has(this.code);
  }
}

export const isLookupFailure = (error: unknown): error is LookupFailure =>
  error instanceof LookupFailure;

export interface VideoInfo {
  id: string;
  title: string;
  creator: string;
  coverUrl: string;
  durationSeconds: number;
}

export interface PlaylistInfo {
  title: string;
  creator: string;
  coverUrl: string;
  totalSeconds: number;
  items: { title: string; durationSeconds: number }[];
}

export interface TitleIds {
  trakt: number;
  slug?: string;
  imdb?: string;
  tmdb?: number;
}

interface TitleExtras {
  ids: TitleIds;
  year?: number;
  overview?: string;
  coverUrl?: string;
  genres?: string[];
  originalTitle?: string;
  cast?: string[];
}

export interface FilmInfo extends TitleExtras {
  provider: string;
  id: string;
  url: string;
  title: string;
  runtimeMinutes: number;
  directors?: string[];
}

export interface Episode {
  season: number;
  number: number;
  title: string;
  runtimeMinutes: number;
}

export interface Season {
  number: number;
  title: string;
  episodes: Episode[];
}

export interface SeriesInfo extends TitleExtras {
  provider: string;
  id: string;
  url: string;
  title: string;
  seasons: Season[];
  episodeCount: number;
  totalMinutes: number;
  network?: string;
  status?: string;
  creators?: string[];
}

export interface FilmResult {
  id: string;
  title: string;
  year?: number;
  coverUrl?: string;
  runtimeMinutes?: number;
}

export interface SeriesResult {
  id: string;
  title: string;
  year?: number;
  coverUrl?: string;
  episodeCount?: number;
}

export interface SearchAnswer<T> {
  provider: string;
  results: T[];
}

export interface BookInfo {
  title: string;
  authors: string[];
  publishedYear?: number;
  coverUrl?: string;
  pages: number;
  isbn13?: string;
  isbn10?: string;
}

export interface BookResult extends BookInfo {
  id: string;
  url: string;
}

export interface BookAbout {
  description?: string;
  publishedYear?: number;
}

// Checks of answers -------------------------------------------------------------------------

/** An answer that lacks what the program needs of it. */
const malformed = (status: number, what: string) =>
  new LookupFailure("upstream_error", `The lookup service answered without ${what}`, status);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** A finite number above 0, the only kind a card can be sized from. */
export const isPositiveNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value > 0;

/** A finite number of at least 0. */
const isCount = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0;

const isText = (value: unknown): value is string => typeof value === "string";

function checkVideo(value: unknown, status: number): VideoInfo {
  if (!isRecord(value) || !isText(value.id)) throw malformed(status, "a video");
  if (!isPositiveNumber(value.durationSeconds)) throw malformed(status, "the video's length");
  return value as unknown as VideoInfo;
}

function checkPlaylist(value: unknown, status: number): PlaylistInfo {
  if (!isRecord(value) || !Array.isArray(value.items)) throw malformed(status, "a playlist");
  if (!isPositiveNumber(value.totalSeconds) && value.items.length > 0) {
    throw malformed(status, "the playlist's length");
  }
  for (const item of value.items) {
    if (!isRecord(item) || !isCount(item.durationSeconds)) {
      throw malformed(status, "the length of each video");
    }
  }
  return value as unknown as PlaylistInfo;
}

function checkFilm(value: unknown, status: number): FilmInfo {
  if (!isRecord(value) || !isText(value.id)) throw malformed(status, "a film");
  if (!isPositiveNumber(value.runtimeMinutes)) throw malformed(status, "the film's runtime");
  return value as unknown as FilmInfo;
}

function checkSeries(value: unknown, status: number): SeriesInfo {
  if (!isRecord(value) || !isText(value.id) || !Array.isArray(value.seasons)) {
    throw malformed(status, "a series");
  }
  if (!isPositiveNumber(value.totalMinutes)) throw malformed(status, "the series' runtime");
  for (const season of value.seasons) {
    const episodes = isRecord(season) ? season.episodes : undefined;
    if (!Array.isArray(episodes)) throw malformed(status, "the series' episodes");
    for (const episode of episodes) {
      if (!isRecord(episode) || !isPositiveNumber(episode.runtimeMinutes)) {
        throw malformed(status, "the runtime of each episode");
      }
    }
  }
  return value as unknown as SeriesInfo;
}

function checkBook(value: unknown, status: number): BookInfo {
  if (!isRecord(value) || !isText(value.title)) throw malformed(status, "a book");
  if (!isPositiveNumber(value.pages)) throw malformed(status, "the book's page count");
  if (!Array.isArray(value.authors)) value.authors = [];
  return value as unknown as BookInfo;
}

/** A list member of an answer, or a malformed answer. */
function listOf(value: unknown, key: string, status: number): unknown[] {
  const list = isRecord(value) ? value[key] : undefined;
  if (!Array.isArray(list)) throw malformed(status, `a list of ${key}`);
  return list;
}

/** Search results keep only what can be shown: an id and a title; numbers only when usable. */
function searchResults<T extends { id: string; title: string }>(
  value: unknown,
  status: number,
  numberKey: "runtimeMinutes" | "episodeCount",
): SearchAnswer<T> {
  const results: T[] = [];
  for (const item of listOf(value, "results", status)) {
    if (!isRecord(item) || !isText(item.title) || (!isText(item.id) && !isCount(item.id))) continue;
    const result = { ...item, id: String(item.id) } as Record<string, unknown>;
    if (!isPositiveNumber(result[numberKey])) delete result[numberKey];
    results.push(result as unknown as T);
  }
  const provider = isRecord(value) && isText(value.provider) ? value.provider : "";
  return { provider, results };
}

// Requests ------------------------------------------------------------------------------------

const errorOf = (body: unknown) => (isRecord(body) && isRecord(body.error) ? body.error : null);

/** The one request behind every lookup: the parsed answer, or a `LookupFailure`. */
export async function lookupGet(path: string, fetcher: Fetcher): Promise<unknown> {
  return (await lookupAnswer(path, fetcher)).body;
}

async function lookupAnswer(
  path: string,
  fetcher: Fetcher,
): Promise<{ body: unknown; status: number }> {
  const { serviceUrl } = await serviceSettings();
  if (!serviceUrl) {
    throw new LookupFailure("unreachable", "The lookup service could not be reached", 0);
  }
  let answer;
  try {
    answer = await fetcher(serviceUrl + path);
  } catch (error) {
    const timedOut = error instanceof Error && error.name === "TimeoutError";
    throw new LookupFailure(
      "unreachable",
      timedOut
        ? "The lookup service did not answer in time"
        : "The lookup service could not be reached",
      0,
    );
  }
  let body: unknown = undefined;
  try {
    body = JSON.parse(await answer.text());
  } catch {
    body = undefined; // not JSON: no body
  }
  if (!answer.ok) {
    const error = errorOf(body);
    const code = error && isText(error.code) ? error.code : "upstream_error";
    const message =
      error && isText(error.message)
        ? error.message
        : `The lookup service answered HTTP ${answer.status}`;
    throw new LookupFailure(code, message, answer.status);
  }
  if (body === undefined || body === null) {
    throw new LookupFailure("upstream_error", "Empty answer", answer.status);
  }
  return { body, status: answer.status };
}

/** A request whose answer is checked by `check`, which sees the answer's status. */
async function checked<T>(
  path: string,
  fetcher: Fetcher,
  check: (body: unknown, status: number) => T,
): Promise<T> {
  const { body, status } = await lookupAnswer(path, fetcher);
  return check(body, status);
}

const q = encodeURIComponent;

export const lookupVideo = (id: string, fetcher: Fetcher) =>
  checked(`/v1/video?id=${q(id)}`, fetcher, checkVideo);

/** Videos the service could not size are left out of the answer rather than failing it. */
export const lookupVideos = (ids: readonly string[], fetcher: Fetcher) =>
  checked(`/v1/videos?ids=${ids.map(q).join(",")}`, fetcher, (body, status) => ({
    videos: listOf(body, "videos", status).flatMap((video) => {
      try {
        return [checkVideo(video, status)];
      } catch {
        return [];
      }
    }),
  }));

export const lookupPlaylist = (id: string, fetcher: Fetcher) =>
  checked(`/v1/playlist?id=${q(id)}`, fetcher, checkPlaylist);

export const lookupFilm = (id: string, fetcher: Fetcher) =>
  checked(`/v1/film/${q(id)}`, fetcher, checkFilm);

export const lookupShow = (id: string, fetcher: Fetcher) =>
  checked(`/v1/show/${q(id)}`, fetcher, checkSeries);

export const lookupFilmSearch = (text: string, fetcher: Fetcher) =>
  checked(`/v1/film/search?q=${q(text)}`, fetcher, (body, status) =>
    searchResults<FilmResult>(body, status, "runtimeMinutes"),
  );

export const lookupShowSearch = (text: string, fetcher: Fetcher) =>
  checked(`/v1/show/search?q=${q(text)}`, fetcher, (body, status) =>
    searchResults<SeriesResult>(body, status, "episodeCount"),
  );

export const lookupBookByIsbn = (isbn: string, fetcher: Fetcher) =>
  checked(`/v1/book?isbn=${q(isbn)}`, fetcher, checkBook);

export const lookupBookByQuery = (text: string, fetcher: Fetcher) =>
  checked(`/v1/book?q=${q(text)}`, fetcher, checkBook);

export const lookupBookAbout = (by: "work" | "isbn" | "q", value: string, fetcher: Fetcher) =>
  checked(`/v1/book/about?${by}=${q(value)}`, fetcher, (body, status) => {
    if (!isRecord(body)) throw malformed(status, "a description");
    return body as BookAbout;
  });

/** Book results without a usable page count are left out: they could not size a card. */
export const lookupBookSearch = (text: string, fetcher: Fetcher) =>
  checked(`/v1/book/search?q=${q(text)}`, fetcher, (body, status) => ({
    results: listOf(body, "results", status).flatMap((item) => {
      if (!isRecord(item) || !isText(item.id) || !isText(item.url)) return [];
      try {
        return [checkBook(item, status) as BookResult];
      } catch {
        return [];
      }
    }),
  }));
