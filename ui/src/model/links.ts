// Reading pasted text for web addresses and classifying an address: a YouTube video or
// playlist, a film, series or book page on a catalogue site, or an article.
// Sites are matched on whole host labels ("youtube.com" is not "notyoutube.com"), and
// every pattern runs in linear time on pasted text.
import type { LinkType } from "./card";
import { titleFromText } from "./markdownText";
import { characterCount } from "./text";

export interface LinkClassification {
  type: LinkType;
  /** The host without a leading "www." or "m."; the whole input when it is not an address. */
  domain: string;
  playlistId?: string;
  youtubeId?: string;
  /** An IMDb title id, a Trakt slug, or "tmdb:" and a TMDB number. */
  lookupId?: string;
  titleHint?: string;
  /** Ten or more ISBN characters, upper case, no hyphens. */
  isbn?: string;
}

/** A run that starts like a web address, up to white space, angle brackets or quotes. */
const addressRun = /https?:\/\/[^\s<>"'`]+/gi;

/** Characters that end a sentence around an address rather than belong to it. */
const trailingPunctuation = new Set([".", ",", ";", ":", "!", "?", "'", '"', ")", "]"]);

function trimAddress(run: string): string {
  let end = run.length;
  while (end > 0 && trailingPunctuation.has(run[end - 1])) end--;
  const address = run.slice(0, end);
  // An address whose own path has parentheses (an encyclopaedia page) keeps one ")".
  const closedOne = run.slice(end).includes(")");
  return address.includes("(") && closedOne ? `${address})` : address;
}

/** The distinct web addresses in a text, in order of first appearance. */
export function findUrls(text: string): string[] {
  const found: string[] = [];
  for (const match of text.matchAll(addressRun)) {
    const address = trimAddress(match[0]);
    if (!found.includes(address)) found.push(address);
  }
  return found;
}

/** The first web address in a text, found without collecting the others. */
export function firstUrl(text: string): string | undefined {
  addressRun.lastIndex = 0;
  const match = addressRun.exec(text);
  addressRun.lastIndex = 0;
  return match ? trimAddress(match[0]) : undefined;
}

const addressCount = (token: string) => token.match(addressRun)?.length ?? 0;

/**
 * True when every run of non-blank characters is exactly one web address. The runs are read one
 * at a time up to the first that is not: a long pasted text is told from addresses by its first
 * word, not split whole into words first.
 */
export function isOnlyUrls(text: string): boolean {
  let any = false;
  for (const [token] of text.matchAll(/\S+/g)) {
    if (addressCount(token) !== 1) return false;
    any = true;
  }
  return any;
}

/** The address when the trimmed text is one run that starts with a web scheme. */
export function singleUrl(text: string): string | undefined {
  const trimmed = text.trim();
  if (/\s/.test(trimmed) || !/^https?:\/\//i.test(trimmed)) return undefined;
  if (addressCount(trimmed) !== 1) return undefined;
  return findUrls(trimmed)[0];
}

/** Shortest and longest pasted line offered as a title to search for. */
const minSearchCharacters = 2;
const maxSearchCharacters = 80;

/** The pasted text as a title to search for, when it is one plain line without addresses. */
export function titleSearchText(text: string): string | undefined {
  const trimmed = text.trim();
  const length = characterCount(trimmed);
  if (length < minSearchCharacters || length > maxSearchCharacters) return undefined;
  if (trimmed.includes("\n") || addressCount(trimmed) > 0) return undefined;
  return titleFromText(trimmed) === trimmed ? trimmed : undefined;
}

function withoutPrefix(host: string): string {
  if (host.startsWith("www.")) return host.slice(4);
  if (host.startsWith("m.")) return host.slice(2);
  return host;
}

/** The host or one of its sub-hosts, compared by whole labels. */
function isHostOrSubHost(host: string, site: string): boolean {
  return host === site || host.endsWith(`.${site}`);
}

const youtubeHost = "youtube.com";
const youtubeShortHost = "youtu.be";

export function isYoutubeHost(host: string): boolean {
  return isHostOrSubHost(host, youtubeHost) || isHostOrSubHost(host, youtubeShortHost);
}

/** Path prefixes after which a YouTube path names its video. */
const youtubeVideoPrefixes = ["/shorts/", "/embed/", "/live/", "/v/"];

function classifyYoutube(url: URL, domain: string): LinkClassification {
  const list = url.searchParams.get("list");
  if (url.pathname === "/playlist" && list) return { type: "playlist", domain, playlistId: list };
  let id: string | undefined;
  if (isHostOrSubHost(url.hostname, youtubeShortHost)) {
    id = url.pathname.slice(1);
  } else {
    id = url.searchParams.get("v") ?? undefined;
    const prefix = youtubeVideoPrefixes.find((p) => url.pathname.startsWith(p));
    if (!id && prefix) id = url.pathname.slice(prefix.length).split("/")[0];
  }
  return id ? { type: "video", domain, youtubeId: id } : { type: "unknown", domain };
}

/** A title from an address slug: "a-quiet-film" gives "A Quiet Film". */
export function titleHintFromSlug(slug: string): string | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(slug);
  } catch {
    // Not valid percent-encoding: the page still classifies, without a hint.
    return undefined;
  }
  const words = decoded.split(/[-_]+/).filter((word) => word !== "");
  if (words.length === 0) return undefined;
  return words
    .map((word) => {
      const first = String.fromCodePoint(word.codePointAt(0) ?? 0);
      return first.toUpperCase() + word.slice(first.length);
    })
    .join(" ");
}

type CatalogueRule = (path: string, domain: string) => LinkClassification;

/** ISBN characters an Open Library address may carry, hyphens included. */
const minIsbnPathLength = 10;
const maxIsbnPathLength = 17;

const amazonHost = /^amazon\.(?:com|[a-z]{2}|co\.[a-z]{2}|com\.[a-z]{2})$/;

const catalogueRules: Record<string, CatalogueRule> = {
  "imdb.com": (path, domain) => {
    const m = /^\/title\/tt(\d{6,9})(?:\/|$)/.exec(path);
    return m ? { type: "film", domain, lookupId: `tt${m[1]}` } : { type: "article", domain };
  },
  "trakt.tv": (path, domain) => {
    const m = /^\/(movies|shows)\/([a-z0-9-]+)(?:\/|$)/.exec(path);
    if (!m) return { type: "article", domain };
    return { type: m[1] === "movies" ? "film" : "series", domain, lookupId: m[2] };
  },
  "themoviedb.org": (path, domain) => {
    const m = /^\/(movie|tv)\/(\d+)(?:[-/]|$)/.exec(path);
    if (!m) return { type: "article", domain };
    return { type: m[1] === "movie" ? "film" : "series", domain, lookupId: `tmdb:${m[2]}` };
  },
  "letterboxd.com": (path, domain) => {
    const m = /^(?:\/[^/]+)?\/film\/([a-z0-9-]+)(?:\/|$)/.exec(path);
    if (!m) return { type: "article", domain };
    const hint = titleHintFromSlug(m[1]);
    return hint ? { type: "film", domain, titleHint: hint } : { type: "film", domain };
  },
  "boxd.it": (path, domain) =>
    path.length > 1 ? { type: "film", domain } : { type: "article", domain },
  "goodreads.com": (path, domain) => {
    const m = /^(?:\/[A-Za-z]{2}(?:-[A-Za-z]{2})?)?\/book\/show\/\d+(?:[.-]([^/]+))?/.exec(path);
    if (!m) return { type: "article", domain };
    const hint = m[1] === undefined ? undefined : titleHintFromSlug(m[1]);
    return hint ? { type: "book", domain, titleHint: hint } : { type: "book", domain };
  },
  "openlibrary.org": (path, domain) => {
    // Ten to seventeen characters, a final "X" included (an ISBN-10 check digit).
    const m = /^\/isbn\/([\d-]{9,17}[Xx]?)(?:\.json|\/|$)/.exec(path);
    if (!m || m[1].length < minIsbnPathLength || m[1].length > maxIsbnPathLength) {
      return { type: "article", domain };
    }
    return { type: "book", domain, isbn: m[1].replaceAll("-", "").toUpperCase() };
  },
};

function classifyAmazon(path: string, domain: string): LinkClassification {
  const m = /^(?:\/[^/]+)?\/(?:dp|gp\/product)\/(\d{9}[\dXx])(?:\/|$)/.exec(path);
  return m ? { type: "book", domain, isbn: m[1].toUpperCase() } : { type: "article", domain };
}

/** The address as a URL, or nothing when it does not parse. */
export function parseAddress(address: string): URL | undefined {
  try {
    return new URL(address);
  } catch {
    return undefined;
  }
}

/** What an address points at, read from its host and path alone. */
export function classifyLink(address: string): LinkClassification {
  const url = parseAddress(address);
  if (!url) return { type: "unknown", domain: address };
  const domain = withoutPrefix(url.hostname);
  if (isYoutubeHost(url.hostname)) return classifyYoutube(url, domain);
  if (domain === "vimeo.com") return { type: "video", domain };
  const rule = Object.hasOwn(catalogueRules, domain) ? catalogueRules[domain] : undefined;
  if (rule) return rule(url.pathname, domain);
  if (amazonHost.test(domain)) return classifyAmazon(url.pathname, domain);
  return { type: "article", domain };
}
