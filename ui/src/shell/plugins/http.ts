// The HTTP plug-in: the main window's requests run in the host (no browser origin rules), http
// and https only. An aborted request is cancelled in the host too, and fails with the host's
// "Request cancelled".
import { bytesFromBase64, type Invoke } from "./invoke";

export interface HttpOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
  /** The most body bytes the host keeps; a longer body fails the request (`bodyTooLargeText`). */
  maxBytes?: number;
}

export interface HttpAnswer {
  status: number;
  statusText: string;
  ok: boolean;
  /** The address answered, after redirects. */
  url: string;
  headers: Headers;
  bytes(): Promise<Uint8Array>;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export type HttpFetch = (url: string, options?: HttpOptions) => Promise<HttpAnswer>;

interface HostAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: string;
}

export const cancelledText = "Request cancelled";
/** How the host's refusal of a body longer than asked begins. */
export const bodyTooLargeText = "the response body is larger than ";

/**
 * Ids tell the host which running request a cancel means; they must be unique within a window.
 * They start at a random point so that a reloaded page does not reuse the id of a request its
 * earlier self left running.
 */
const requestIdSpan = 2 ** 40;
let lastRequestId = Math.floor(Math.random() * requestIdSpan);

export function answerFrom(host: HostAnswer): HttpAnswer {
  const headers = new Headers();
  for (const [name, value] of host.headers) headers.append(name, value);
  // Decoded only when a reader asks: a caller that refuses the answer by its status or its
  // headers never spends time on a large body.
  let decoded: Uint8Array | undefined;
  const body = () => (decoded ??= bytesFromBase64(host.body));
  const text = () => new TextDecoder().decode(body());
  return {
    status: host.status,
    statusText: host.statusText,
    ok: host.status >= 200 && host.status < 300,
    url: host.url,
    headers,
    bytes: async () => body(),
    arrayBuffer: async () => body().slice().buffer,
    text: async () => text(),
    json: async () => JSON.parse(text()) as unknown,
  };
}

export function createHttp(invoke: Invoke): HttpFetch {
  return async (url, options = {}) => {
    const { signal } = options;
    if (signal?.aborted) throw new Error(cancelledText);
    const id = ++lastRequestId;
    const cancel = () => void invoke("http.fetch_cancel", { id }).catch(() => undefined);
    signal?.addEventListener("abort", cancel, { once: true });
    try {
      const host = (await invoke("http.fetch", {
        id,
        url,
        method: options.method ?? "GET",
        headers: Object.entries(options.headers ?? {}),
        ...(options.body === undefined ? {} : { body: options.body }),
        ...(options.maxBytes === undefined ? {} : { maxBytes: options.maxBytes }),
      })) as HostAnswer;
      return answerFrom(host);
    } finally {
      signal?.removeEventListener("abort", cancel);
    }
  };
}
