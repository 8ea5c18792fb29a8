import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  LookupFailure,
  lookupBookByIsbn,
  lookupBookSearch,
  lookupFilm,
  lookupGet,
  lookupPlaylist,
  lookupVideo,
  lookupVideos,
} from "./lookup";
import { useServiceSettings } from "./serviceSettings";
import { startFakeServer, type FakeServer } from "./testing/fakeServer";
import { webFetcher, type Fetcher } from "./webFetcher";

let service: FakeServer;
let fetcher: Fetcher;

beforeAll(async () => {
  service = await startFakeServer();
  fetcher = await webFetcher();
});
afterAll(() => service.close());
beforeEach(() => {
  useServiceSettings({ serviceUrl: service.url });
  service.requests.length = 0;
});

async function failureOf(promise: Promise<unknown>): Promise<LookupFailure> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(LookupFailure);
  return error as LookupFailure;
}

describe("the lookup request", () => {
  it("turns every kind of failed answer into a lookup failure with its code and status", async () => {
    const cases = [
      {
        answer: { status: 404, body: { error: { code: "not_found", message: "No such video" } } },
        expected: { code: "not_found", message: "No such video", status: 404, retryable: false },
      },
      {
        answer: { status: 400, body: { error: { code: "bad_request" } } },
        expected: {
          code: "bad_request",
          message: "The lookup service answered HTTP 400",
          status: 400,
          retryable: false,
        },
      },
      {
        answer: { status: 502, body: "<html>bad gateway</html>", contentType: "text/html" },
        expected: {
          code: "upstream_error",
          message: "The lookup service answered HTTP 502",
          status: 502,
          retryable: true,
        },
      },
      {
        answer: { status: 200, body: "not json" },
        expected: { code: "upstream_error", message: "Empty answer", status: 200, retryable: true },
      },
      {
        answer: { status: 503, body: { error: { code: "quota_spent", message: "Later" } } },
        expected: { code: "quota_spent", message: "Later", status: 503, retryable: true },
      },
    ];
    for (const { answer, expected } of cases) {
      service.route(() => answer);
      const failure = await failureOf(lookupGet("/v1/video?id=x", fetcher));
      expect({
        code: failure.code,
        message: failure.message,
        status: failure.status,
        retryable: failure.retryable,
      }).toEqual(expected);
    }
  });

  it("reports a service that does not answer, or is not configured, as unreachable", async () => {
    const timingOut: Fetcher = () =>
      Promise.reject(Object.assign(new Error("late"), { name: "TimeoutError" }));
    const refused: Fetcher = () => Promise.reject(new TypeError("fetch failed"));
    const late = await failureOf(lookupGet("/v1/video?id=x", timingOut));
    expect([late.code, late.message, late.status]).toEqual([
      "unreachable",
      "The lookup service did not answer in time",
      0,
    ]);
    const down = await failureOf(lookupGet("/v1/video?id=x", refused));
    expect(down.message).toBe("The lookup service could not be reached");

    useServiceSettings({ serviceUrl: "" });
    const none = await failureOf(lookupVideo("abc", fetcher));
    expect([none.code, none.retryable]).toEqual(["unreachable", true]);
    expect(service.requests).toHaveLength(0);
  });

  it("asks each path with its arguments encoded", async () => {
    service.route(() => ({ status: 404, body: { error: { code: "not_found" } } }));
    await lookupFilm("tmdb:42", fetcher).catch(() => undefined);
    await lookupVideos(["a b", "c&d"], fetcher).catch(() => undefined);
    await lookupBookSearch("dune & co", fetcher).catch(() => undefined);
    expect(service.requests.map((r) => r.path)).toEqual([
      "/v1/film/tmdb%3A42",
      "/v1/videos?ids=a%20b,c%26d",
      "/v1/book/search?q=dune%20%26%20co",
    ]);
  });
});

describe("answers are checked before they size a card", () => {
  const video = { id: "v1", title: "T", creator: "C", coverUrl: "https://i/1.jpg" };

  it("refuses a missing, negative or non-numeric length as a failed lookup", async () => {
    const bad = [
      () => lookupVideo("v1", fetcher),
      () => lookupPlaylist("p1", fetcher),
      () => lookupBookByIsbn("9780000000000", fetcher),
    ];
    const answers = [
      [{ ...video }, { ...video, durationSeconds: -3 }, { ...video, durationSeconds: "600" }],
      [
        { title: "P", items: [{ title: "a", durationSeconds: 60 }] },
        { title: "P", totalSeconds: 60, items: [{ title: "a", durationSeconds: null }] },
      ],
      [
        { title: "B", authors: [], pages: "300" },
        { title: "B", authors: [], pages: 0 },
      ],
    ];
    for (const [i, ask] of bad.entries()) {
      for (const body of answers[i]) {
        service.route(() => ({ body }));
        const failure = await failureOf(ask());
        expect(failure.code, JSON.stringify(body)).toBe("upstream_error");
        expect(failure.retryable).toBe(true);
      }
    }
  });

  it("keeps the sizable videos and books of a list and drops the rest", async () => {
    service.route((path) =>
      path.startsWith("/v1/videos")
        ? {
            body: {
              videos: [
                { ...video, durationSeconds: 90 },
                { ...video, id: "v2", durationSeconds: Number.NaN },
              ],
            },
          }
        : {
            body: {
              results: [
                { id: "b1", url: "https://b/1", title: "Kept", authors: [], pages: 120 },
                { id: "b2", url: "https://b/2", title: "No pages", authors: [] },
              ],
            },
          },
    );
    expect((await lookupVideos(["v1", "v2"], fetcher)).videos.map((v) => v.id)).toEqual(["v1"]);
    expect((await lookupBookSearch("x", fetcher)).results.map((b) => b.id)).toEqual(["b1"]);
  });
});
