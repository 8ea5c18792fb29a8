// The one fetch function of every web request the front end makes: inside the desktop shell
// requests run in the host through the HTTP plug-in with the application's headers; outside
// it the browser's own fetch serves. Every request ends after 20 s.
import { makerSiteUrl } from "../model/constants";
import { shellCan, shellPlugins } from "../shell";

/** What a caller may ask of a request. */
export interface FetchOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  /**
   * In the shell, the most body bytes the host keeps and hands to the page: a longer body
   * fails the request. The browser's fetch has no such bound.
   */
  maxBytes?: number;
}

/** The parts of an answer the callers read; both the plug-in's and the browser's have them. */
export interface FetchAnswer {
  status: number;
  ok: boolean;
  /** The address answered, after redirects; may be empty. */
  url: string;
  headers: Headers;
  text(): Promise<string>;
  json(): Promise<unknown>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type Fetcher = (url: string, options?: FetchOptions) => Promise<FetchAnswer>;

/** A request not finished by then fails. */
export const requestTimeoutMs = 20_000;

/** Sent with every request in the shell; a caller's header of the same name wins. */
export const appRequestHeaders: Readonly<Record<string, string>> = {
  Accept: "text/html,application/xhtml+xml,application/json;q=0.9,*/*;q=0.8",
  "Accept-Language": "en",
  // The system browser's agent with the product's token: some sites refuse unknown agents.
  "User-Agent": `Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Pellory/0.1 (${makerSiteUrl})`,
};

/** The application's headers with the caller's merged over them, names compared without case. */
export function mergedHeaders(caller: Record<string, string> = {}): Record<string, string> {
  const merged: Record<string, string> = {};
  const callerNames = new Set(Object.keys(caller).map((name) => name.toLowerCase()));
  for (const [name, value] of Object.entries(appRequestHeaders)) {
    if (!callerNames.has(name.toLowerCase())) merged[name] = value;
  }
  return { ...merged, ...caller };
}

function shellFetcher(): Fetcher {
  const fetch = shellPlugins().http;
  return async (url, options = {}) => {
    const signal = AbortSignal.timeout(requestTimeoutMs);
    try {
      return await fetch(url, {
        method: options.method ?? "GET",
        headers: mergedHeaders(options.headers),
        ...(options.body === undefined ? {} : { body: options.body }),
        ...(options.maxBytes === undefined ? {} : { maxBytes: options.maxBytes }),
        signal,
      });
    } catch (error) {
      // The host reports the request the time limit cancelled as cancelled; callers hear the
      // time-out itself, as from the browser's fetch, and say that the site did not answer.
      if (signal.aborted) throw signal.reason;
      throw error;
    }
  };
}

function browserFetcher(): Fetcher {
  return (url, options = {}) =>
    fetch(url, {
      method: options.method ?? "GET",
      headers: options.headers ?? {},
      ...(options.body === undefined ? {} : { body: options.body }),
      signal: AbortSignal.timeout(requestTimeoutMs),
    });
}

/** The fetch function to use: the host's inside the shell, the browser's outside it. */
export async function webFetcher(): Promise<Fetcher> {
  return shellCan("http.fetch") ? shellFetcher() : browserFetcher();
}
