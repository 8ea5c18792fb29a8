// Films, series and books: resolving their links from what the linked page says (ids, JSON-LD,
// meta tags) and a lookup, and the title search behind the title picker and plan import.
import type { Card, LookupDetails } from "../model/card";
import type { LinkClassification } from "../model/links";
import type { Point } from "../model/rect";
import { createPendingCard, type Resolution } from "../model/resolution";
import {
  isLookupFailure,
  lookupBookByIsbn,
  lookupBookByQuery,
  lookupBookSearch,
  type BookInfo,
  type FilmInfo,
  type LookupFailure,
  type SeriesInfo,
} from "../services/lookup";
import { serviceSettings } from "../services/serviceSettings";
import { filmById, searchFilms, searchShows, seriesById } from "../services/trakt";
import type { Fetcher } from "../services/webFetcher";
import {
  hasJsonLdType,
  jsonLdCount,
  jsonLdNames,
  jsonLdObjects,
  jsonLdText,
  metaContent,
} from "./pageMeta";
import { makeResolution } from "./resolutions";

/** Matches a title search shows. */
export const maxTitleMatches = 8;
/** Shortest search text, after trimming. */
export const minSearchLength = 2;

export interface FilmPageFacts {
  tmdbId?: number;
  kind?: "film" | "series";
  imdbId?: string;
  title?: string;
  year?: number;
  coverUrl?: string;
  runtimeMinutes?: number;
}

export interface BookPageFacts {
  authors: string[];
  title?: string;
  isbn13?: string;
  isbn10?: string;
  pages?: number;
  coverUrl?: string;
}

export type TitleKind = "book" | "film" | "series";

export interface TitleItem {
  kind: TitleKind;
  id: string;
  url: string;
  title: string;
  year?: number;
  creator?: string;
  basis?: Resolution["basis"];
  episodeCount?: number;
  coverUrl?: string;
}

export interface TitleMatch {
  item: TitleItem;
  resolve(fetcher: Fetcher): Promise<Resolution>;
}

// Resolutions of looked-up records --------------------------------------------------------

function nonEmpty<T>(list: T[] | undefined): T[] | undefined {
  return list && list.length > 0 ? list : undefined;
}

function titleIds(ids: FilmInfo["ids"]) {
  const kept: Resolution["ids"] = { trakt: ids.trakt };
  if (ids.imdb) kept.imdb = ids.imdb;
  if (ids.tmdb !== undefined) kept.tmdb = ids.tmdb;
  return kept;
}

function details(kind: LookupDetails["kind"], fields: Omit<LookupDetails, "kind">): LookupDetails {
  const kept: LookupDetails = { kind };
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined || value === "" || (Array.isArray(value) && value.length === 0)) {
      continue;
    }
    (kept as unknown as Record<string, unknown>)[key] = value;
  }
  return kept;
}

export function filmResolution(film: FilmInfo): Resolution {
  return makeResolution({
    title: film.title,
    type: "film",
    year: film.year,
    coverUrl: film.coverUrl,
    basis: { measure: "duration", seconds: film.runtimeMinutes * 60 },
    ids: titleIds(film.ids),
    details: details("film", {
      synopsis: film.overview,
      genres: nonEmpty(film.genres),
      originalTitle: film.originalTitle,
      directors: nonEmpty(film.directors),
      cast: nonEmpty(film.cast),
    }),
  });
}

export function seriesResolution(series: SeriesInfo): Resolution {
  return makeResolution({
    title: series.title,
    type: "series",
    year: series.year,
    coverUrl: series.coverUrl,
    basis: { measure: "duration", seconds: series.totalMinutes * 60 },
    units: series.seasons.flatMap((season) =>
      season.episodes.map((episode) => ({
        title: `${episode.number}. ${episode.title}`,
        section: season.title,
        basis: { measure: "duration" as const, seconds: episode.runtimeMinutes * 60 },
      })),
    ),
    ids: titleIds(series.ids),
    details: details("series", {
      synopsis: series.overview,
      genres: nonEmpty(series.genres),
      originalTitle: series.originalTitle,
      network: series.network,
      status: series.status,
      creators: nonEmpty(series.creators),
      cast: nonEmpty(series.cast),
    }),
  });
}

/** The expected kind first, then the other; only `not_found` moves on. */
export async function titleById(
  id: string,
  kind: "film" | "series",
  fetcher: Fetcher,
): Promise<Resolution> {
  const asFilm = async () => filmResolution(await filmById(id, fetcher));
  const asSeries = async () => seriesResolution(await seriesById(id, fetcher));
  const [first, second] = kind === "series" ? [asSeries, asFilm] : [asFilm, asSeries];
  try {
    return await first();
  } catch (error) {
    if (isLookupFailure(error) && error.code === "not_found") return second();
    throw error;
  }
}

// Film and series pages -------------------------------------------------------------------

const tmdbLink = /themoviedb\.org\/(movie|tv)\/(\d+)/i;
const imdbLink = /imdb\.com\/title\/(tt\d{6,9})(?!\d)/i;
const runtimePattern = /(?<!\d)(\d{1,3})(?:\s|&nbsp;|&#160;)*mins?\b/i;

export function readFilmPage(html: string): FilmPageFacts {
  const facts: FilmPageFacts = {};
  const dataId = /data-tmdb-id\s*=\s*["'](\d+)["']/i.exec(html);
  const link = tmdbLink.exec(html);
  if (dataId) facts.tmdbId = Number(dataId[1]);
  else if (link) facts.tmdbId = Number(link[2]);
  const dataType = /data-tmdb-type\s*=\s*["'](movie|tv)["']/i.exec(html);
  const typeWord = (dataType?.[1] ?? link?.[1])?.toLowerCase();
  if (typeWord) facts.kind = typeWord === "tv" ? "series" : "film";
  const imdb = imdbLink.exec(html);
  if (imdb) facts.imdbId = imdb[1];

  const ld = jsonLdObjects(html).find(
    (o) => hasJsonLdType(o, "Movie") || hasJsonLdType(o, "TVSeries"),
  );
  if (ld) {
    facts.title = jsonLdText(ld, "name");
    const released = Array.isArray(ld.releasedEvent) ? ld.releasedEvent[0] : ld.releasedEvent;
    const date =
      (typeof released === "object" && released !== null
        ? jsonLdText(released as Record<string, unknown>, "startDate")
        : undefined) ??
      jsonLdText(ld, "dateCreated") ??
      jsonLdText(ld, "datePublished");
    const year = date ? /\d{4}/.exec(date) : null;
    if (year) facts.year = Number(year[0]);
    if (typeof ld.image === "string") facts.coverUrl = ld.image;
    facts.kind ??= hasJsonLdType(ld, "TVSeries") ? "series" : "film";
  }
  const ogTitle = metaContent(html, "og:title") ?? metaContent(html, "twitter:title");
  if (ogTitle) {
    const withYear = /^(.*)\((\d{4})\)\s*$/.exec(ogTitle);
    facts.title ??= withYear ? withYear[1].trim() : ogTitle;
    if (withYear) facts.year ??= Number(withYear[2]);
  }
  facts.coverUrl ??= metaContent(html, "og:image");
  const runtime = runtimePattern.exec(html);
  if (runtime && Number(runtime[1]) > 0) facts.runtimeMinutes = Number(runtime[1]);
  for (const key of Object.keys(facts) as (keyof FilmPageFacts)[]) {
    if (facts[key] === undefined) delete facts[key];
  }
  return facts;
}

async function fetchPage(url: string, fetcher: Fetcher): Promise<string> {
  const answer = await fetcher(url);
  if (!answer.ok) throw new Error(`The page answered HTTP ${answer.status}`);
  return answer.text();
}

const withPageCover = (resolution: Resolution, cover: string | undefined): Resolution =>
  resolution.coverUrl || !cover ? resolution : { ...resolution, coverUrl: cover };

export async function resolveTitleLink(
  url: string,
  classification: LinkClassification,
  fetcher: Fetcher,
): Promise<Resolution> {
  let kind: "film" | "series" = classification.type === "series" ? "series" : "film";
  if (classification.lookupId) return titleById(classification.lookupId, kind, fetcher);

  const page = readFilmPage(await fetchPage(url, fetcher));
  kind = page.kind ?? kind;
  let failure: unknown;
  try {
    const ids = [page.imdbId, page.tmdbId === undefined ? undefined : `tmdb:${page.tmdbId}`];
    for (const id of ids) {
      if (id === undefined) continue;
      try {
        return withPageCover(await titleById(id, kind, fetcher), page.coverUrl);
      } catch (error) {
        if (!(isLookupFailure(error) && error.code === "not_found")) throw error;
      }
    }
    if (!page.title) throw new Error("Could not read the title from the page");
    if (kind === "series") throw new Error("Could not find this series by its ids");
    const { results } = await searchFilms(page.title, fetcher);
    const match =
      (page.year !== undefined ? results.find((r) => r.year === page.year) : undefined) ??
      results[0];
    if (!match) throw new Error(`No film called "${page.title}" was found`);
    return withPageCover(filmResolution(await filmById(match.id, fetcher)), page.coverUrl);
  } catch (error) {
    failure = error;
  }
  if (
    isLookupFailure(failure) &&
    failure.retryable &&
    kind === "film" &&
    page.title &&
    page.runtimeMinutes !== undefined
  ) {
    const ids: Resolution["ids"] = {};
    if (page.imdbId) ids.imdb = page.imdbId;
    if (page.tmdbId !== undefined) ids.tmdb = page.tmdbId;
    return makeResolution({
      title: page.title,
      type: "film",
      year: page.year,
      coverUrl: page.coverUrl,
      basis: { measure: "duration", seconds: page.runtimeMinutes * 60 },
      ids,
    });
  }
  throw failure;
}

// Book pages ------------------------------------------------------------------------------

function takeIsbn(facts: BookPageFacts, candidate: string | undefined): void {
  if (!candidate) return;
  const isbn = candidate.replace(/[\s-]/g, "").toUpperCase();
  if (/^\d{13}$/.test(isbn)) facts.isbn13 ??= isbn;
  else if (/^\d{9}[\dX]$/.test(isbn)) facts.isbn10 ??= isbn;
}

/** A page title without a final "| Goodreads" and a final " by <author>" part. */
function bookTitleOf(text: string): string {
  let title = text.trim();
  const bar = title.lastIndexOf("|");
  if (
    bar >= 0 &&
    title
      .slice(bar + 1)
      .trim()
      .toLowerCase() === "goodreads"
  ) {
    title = title.slice(0, bar).trim();
  }
  const afterBar = title.lastIndexOf("|") + 1;
  const by = /\sby\s/i.exec(title.slice(afterBar));
  if (by) title = title.slice(0, afterBar + by.index);
  return title.trim();
}

function titleTag(html: string): string | undefined {
  const start = html.toLowerCase().indexOf("<title>");
  if (start < 0) return undefined;
  const end = html.toLowerCase().indexOf("</title>", start);
  if (end < 0) return undefined;
  const text = html.slice(start + "<title>".length, end);
  if (text.includes("<")) return undefined;
  return bookTitleOf(text) || undefined;
}

export function readBookPage(html: string): BookPageFacts {
  const facts: BookPageFacts = { authors: [] };
  const ld = jsonLdObjects(html).find((o) => hasJsonLdType(o, "Book"));
  if (ld) {
    facts.title = jsonLdText(ld, "name");
    facts.authors = jsonLdNames(ld.author);
    facts.pages = jsonLdCount(ld, "numberOfPages");
    if (typeof ld.image === "string") facts.coverUrl = ld.image;
    takeIsbn(facts, jsonLdText(ld, "isbn"));
  }
  takeIsbn(facts, metaContent(html, "books:isbn"));
  takeIsbn(facts, /"isbn13"\s*:\s*"(\d{13})"/.exec(html)?.[1]);
  if (!facts.pages || facts.pages <= 0) {
    const meta = metaContent(html, "books:page_count");
    const raw = meta ?? /"numPages"\s*:\s*(\d+)/.exec(html)?.[1];
    facts.pages = raw && /^\d+$/.test(raw) && Number(raw) > 0 ? Number(raw) : undefined;
  }
  facts.title ??= metaContent(html, "og:title") ?? titleTag(html);
  facts.coverUrl ??= metaContent(html, "og:image");
  for (const key of ["title", "pages", "coverUrl"] as const) {
    if (facts[key] === undefined) delete facts[key];
  }
  return facts;
}

export function bookResolution(book: BookInfo, page?: BookPageFacts): Resolution {
  const authors = book.authors.length > 0 ? book.authors : (page?.authors ?? []);
  const ids: Resolution["ids"] = {};
  const isbn13 = book.isbn13 ?? page?.isbn13;
  const isbn10 = book.isbn10 ?? page?.isbn10;
  if (isbn13) ids.isbn13 = isbn13;
  if (isbn10) ids.isbn10 = isbn10;
  return makeResolution({
    title: book.title,
    author: authors.length > 0 ? authors.join(", ") : undefined,
    year: book.publishedYear,
    type: "book",
    coverUrl: book.coverUrl ?? page?.coverUrl,
    basis: { measure: "pages", count: book.pages },
    ids,
  });
}

export async function resolveBookLink(
  url: string,
  classification: LinkClassification,
  fetcher: Fetcher,
): Promise<Resolution> {
  if (classification.isbn) {
    return bookResolution(await lookupBookByIsbn(classification.isbn, fetcher));
  }
  let page: BookPageFacts = { authors: [] };
  try {
    page = readBookPage(await fetchPage(url, fetcher));
  } catch {
    // no page: no facts from it
  }
  if (page.title && page.pages) {
    const ids: Resolution["ids"] = {};
    if (page.isbn13) ids.isbn13 = page.isbn13;
    if (page.isbn10) ids.isbn10 = page.isbn10;
    return makeResolution({
      title: page.title,
      author: page.authors.length > 0 ? page.authors.join(", ") : undefined,
      type: "book",
      coverUrl: page.coverUrl,
      basis: { measure: "pages", count: page.pages },
      ids,
    });
  }
  const isbn = page.isbn13 ?? page.isbn10;
  if (isbn) return bookResolution(await lookupBookByIsbn(isbn, fetcher), page);
  const query = page.title
    ? [page.title, page.authors[0]].filter(Boolean).join(" ")
    : classification.titleHint;
  if (!query) throw new Error("Could not read the book's page");
  return bookResolution(await lookupBookByQuery(query, fetcher), page);
}

// Title search ------------------------------------------------------------------------------

/** The first of each list, then the second of each, and so on, up to `limit` items. */
export function interleaveLists<T>(lists: readonly (readonly T[])[], limit: number): T[] {
  const taken: T[] = [];
  for (let i = 0; taken.length < limit && lists.some((list) => i < list.length); i++) {
    for (const list of lists) {
      if (i < list.length && taken.length < limit) taken.push(list[i]);
    }
  }
  return taken;
}

const durationOf = (minutes: number | undefined): Resolution["basis"] | undefined =>
  minutes === undefined ? undefined : { measure: "duration", seconds: minutes * 60 };

function withDefined<T extends object>(value: T): T {
  for (const key of Object.keys(value) as (keyof T)[]) {
    if (value[key] === undefined) delete value[key];
  }
  return value;
}

const titleKinds: readonly TitleKind[] = ["book", "film", "series"];

/**
 * Why a search has no answer at all: when every kind asked for failed, the failure of the first
 * kind that asking again may mend (an unreachable service, say). A list of no matches would
 * tell the user that no such title exists.
 */
function unansweredBy(
  kinds: readonly TitleKind[],
  failures: ReadonlyMap<TitleKind, unknown>,
): LookupFailure | undefined {
  const asked = titleKinds.filter((kind) => kinds.includes(kind));
  if (asked.length === 0 || asked.some((kind) => !failures.has(kind))) return undefined;
  return asked
    .map((kind) => failures.get(kind))
    .find((failure): failure is LookupFailure => isLookupFailure(failure) && failure.retryable);
}

/**
 * Book, film and series matches for a text, at most eight, interleaved by kind. A kind that
 * fails counts as no matches of it, unless no kind answered: then the search fails with why.
 */
export async function searchTitles(
  text: string,
  fetcher: Fetcher,
  kinds: readonly TitleKind[] = titleKinds,
): Promise<TitleMatch[]> {
  const query = text.trim();
  if (query.length < minSearchLength) return [];
  const { traktWebUrl } = await serviceSettings();
  const failures = new Map<TitleKind, unknown>();
  const ask = <T>(kind: TitleKind, search: () => Promise<T[]>) =>
    kinds.includes(kind)
      ? search().catch((failure: unknown) => {
          failures.set(kind, failure);
          return [] as T[];
        })
      : Promise.resolve([] as T[]);

  const [books, films, shows] = await Promise.all([
    ask("book", async () => (await lookupBookSearch(query, fetcher)).results),
    ask("film", async () => (await searchFilms(query, fetcher)).results),
    ask("series", async () => (await searchShows(query, fetcher)).results),
  ]);
  const unanswered = unansweredBy(kinds, failures);
  if (unanswered !== undefined) throw unanswered;

  const bookMatches: TitleMatch[] = books.map((book) => {
    const resolution = bookResolution(book);
    return {
      item: withDefined({
        kind: "book" as const,
        id: book.id,
        url: book.url,
        title: book.title,
        basis: { measure: "pages" as const, count: book.pages },
        year: book.publishedYear,
        creator: book.authors.length > 0 ? book.authors.join(", ") : undefined,
        coverUrl: book.coverUrl,
      }),
      resolve: async () => resolution,
    };
  });
  const filmMatches: TitleMatch[] = films.map((film) => {
    const item: TitleItem = withDefined({
      kind: "film",
      id: film.id,
      url: `${traktWebUrl}/movies/${film.id}`,
      title: film.title,
      year: film.year,
      basis: durationOf(film.runtimeMinutes),
      coverUrl: film.coverUrl,
    });
    return {
      item,
      resolve: async (use: Fetcher) => {
        try {
          return filmResolution(await filmById(film.id, use));
        } catch (error) {
          if (!(isLookupFailure(error) && error.retryable && item.basis)) throw error;
          return makeResolution({
            title: item.title,
            type: "film",
            coverUrl: item.coverUrl,
            basis: item.basis,
          });
        }
      },
    };
  });
  const seriesMatches: TitleMatch[] = shows.map((show) => ({
    item: withDefined({
      kind: "series" as const,
      id: show.id,
      url: `${traktWebUrl}/shows/${show.id}`,
      title: show.title,
      year: show.year,
      episodeCount: show.episodeCount,
      coverUrl: show.coverUrl,
    }),
    resolve: async (use: Fetcher) => seriesResolution(await seriesById(show.id, use)),
  }));

  // A key shown twice takes the later result's match, at the first one's place.
  const lists = [bookMatches, filmMatches, seriesMatches];
  const latest = new Map<string, TitleMatch>();
  for (const match of lists.flat()) latest.set(`${match.item.kind}:${match.item.id}`, match);
  const seen = new Set<string>();
  const unique = lists.map((list) =>
    list.filter((match) => {
      const key = `${match.item.kind}:${match.item.id}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    }),
  );
  return interleaveLists(unique, maxTitleMatches).map(
    (match) => latest.get(`${match.item.kind}:${match.item.id}`) ?? match,
  );
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, "");
  } catch {
    return url;
  }
}

/** A pending card for a picked match, centred on the point. */
export function titleCard(item: TitleItem, point: Point, now: Date): Card {
  return createPendingCard(
    item.title,
    { kind: "link", url: item.url, type: item.kind, domain: hostOf(item.url) },
    point,
    now,
  );
}
