import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Card, CardUnit } from "../model/card";
import { defaultRates } from "../model/rates";
import { makeCard } from "../model/testCards";
import type { Resolution } from "../model/resolution";
import { useServiceSettings } from "../services/serviceSettings";
import { startFakeServer, type FakeServer } from "../services/testing/fakeServer";
import { webFetcher, type Fetcher } from "../services/webFetcher";
import {
  applyRefresh,
  fillDetails,
  lookUpDetails,
  markLookedUp,
  refreshYouTube,
  youTubeRefreshDue,
  type RefreshHost,
} from "./refresh";

const day = 86_400_000;
const now = new Date("2026-06-22T12:00:00.000Z");
const daysAgo = (days: number) => new Date(now.getTime() - days * day).toISOString();

function videoCard(id: string, fields: Partial<Card> = {}, lookedUpAt?: string): Card {
  return makeCard({
    id,
    title: "Old title",
    type: "video",
    estimate: { kind: "derived", basis: { measure: "duration", seconds: 600 } },
    source: {
      kind: "link",
      url: `https://www.youtube.com/watch?v=${id.padEnd(11, "0")}`,
      type: "video",
      domain: "youtube.com",
      ...(lookedUpAt === undefined ? {} : { lookedUp: { at: lookedUpAt, title: "Old title" } }),
    },
    ...fields,
  });
}

describe("when a video or playlist is due", () => {
  it.each([
    ["looked up 20 days ago", videoCard("a", {}, daysAgo(20)), undefined],
    [
      "looked up 21 days ago",
      videoCard("a", {}, daysAgo(21)),
      { kind: "video", id: "a0000000000" },
    ],
    ["never looked up", videoCard("a"), { kind: "video", id: "a0000000000" }],
    ["an unreadable stamp", videoCard("a", {}, "soon"), { kind: "video", id: "a0000000000" }],
    ["still pending", videoCard("a", { estimate: { kind: "pending" } }), undefined],
    [
      "a playlist",
      videoCard("p", {
        source: {
          kind: "link",
          url: "https://www.youtube.com/playlist?list=PL1",
          type: "playlist",
          domain: "youtube.com",
        },
      }),
      { kind: "playlist", id: "PL1" },
    ],
    [
      "another site",
      videoCard("x", {
        source: {
          kind: "link",
          url: "https://example.com/a",
          type: "article",
          domain: "example.com",
        },
      }),
      undefined,
    ],
  ])("%s", (_, card, due) => {
    expect(youTubeRefreshDue(card, now)).toEqual(due);
  });

  it("stamps a card as looked up without changing anything else", () => {
    const card = videoCard("a", { title: "Mine" });
    const stamped = markLookedUp(card, now);
    expect(stamped.source).toMatchObject({ lookedUp: { at: now.toISOString(), title: "Mine" } });
    expect({ ...stamped, source: card.source }).toEqual(card);
  });
});

const unit = (id: string, title: string, done = false, hours = 0.5): CardUnit => ({
  id,
  title,
  hours,
  done,
});
const resolution = (fields: Partial<Resolution> = {}): Resolution => ({
  basis: { measure: "duration", seconds: 7200 },
  title: "New title",
  coverUrl: "https://img.example/new.jpg",
  ...fields,
});

describe("applying a refreshed lookup", () => {
  it.each([
    ["still titled as last looked up", videoCard("a", {}, daysAgo(30)), "New title"],
    ["renamed by the user", videoCard("a", { title: "Mine" }, daysAgo(30)), "Mine"],
    [
      "failed and renamed",
      videoCard("a", { title: "Mine", estimate: { kind: "failed", reason: "x" } }, daysAgo(30)),
      "New title",
    ],
  ])("a card %s takes the title by the rule", (_, card, title) => {
    const next = applyRefresh(card, resolution(), defaultRates, now);
    expect(next.title).toBe(title);
    expect(next.source).toMatchObject({ lookedUp: { at: now.toISOString(), title: "New title" } });
    expect(next.hours).toBe(2);
    expect(next.rect.w * next.rect.h).toBeCloseTo(2, 9);
  });

  it("keeps the hours, size and estimate of a card sized by hand, but takes title and facts", () => {
    const card = videoCard("a", { estimate: { kind: "manual" }, hours: 3 }, daysAgo(30));
    const next = applyRefresh(card, resolution({ author: "Chan" }), defaultRates, now);
    expect(next).toMatchObject({
      title: "New title",
      hours: 3,
      rect: card.rect,
      estimate: { kind: "manual" },
    });
    expect(next.source).toMatchObject({ author: "Chan", coverUrl: "https://img.example/new.jpg" });
  });

  it("keeps ids and ticks of a playlist's old videos by title and numbers a new one after the highest", () => {
    const card = videoCard(
      "p",
      {
        units: [unit("p-u1", "One", true), unit("p-u7", "Two"), unit("p-u3", "Gone", true)],
        progress: 0.5,
      },
      daysAgo(30),
    );
    const parts = ["Two", "One", "Three"].map((title) => ({
      title,
      basis: { measure: "duration" as const, seconds: 1800 },
    }));
    const next = applyRefresh(card, resolution({ units: parts }), defaultRates, now);
    expect(next.units?.map((u) => [u.id, u.title, u.done])).toEqual([
      ["p-u7", "Two", false],
      ["p-u1", "One", true],
      ["p-u8", "Three", false],
    ]);
    expect(next.progress).toBeCloseTo(1 / 3, 9);
  });

  it("leaves parts the user typed alone", () => {
    const card = videoCard("p", { units: [unit("typed", "Mine")] }, daysAgo(30));
    const parts = [{ title: "Theirs", basis: { measure: "duration" as const, seconds: 60 } }];
    expect(applyRefresh(card, resolution({ units: parts }), defaultRates, now).units).toEqual(
      card.units,
    );
  });
});

describe("passes over a canvas with the lookup service", () => {
  let service: FakeServer;
  let fetcher: Fetcher;

  beforeAll(async () => {
    service = await startFakeServer();
    fetcher = await webFetcher();
  });
  afterAll(() => service.close());
  beforeEach(() => {
    useServiceSettings({ serviceUrl: service.url, traktClientId: "" });
    service.requests.length = 0;
  });

  /** A host over a map of cards; `open` says which canvas is open. */
  function host(cards: Card[], open: { id: string } = { id: "c" }) {
    const byId = new Map(cards.map((card) => [card.id, card]));
    const applied: string[] = [];
    const refreshHost: RefreshHost = {
      currentCanvasId: () => open.id,
      rates: () => defaultRates,
      reportError: (error) => {
        throw error;
      },
      fetcher: async () => fetcher,
      apply: async (card, canvasId, change) => {
        if (canvasId !== open.id) return;
        byId.set(card.id, change(byId.get(card.id) ?? card));
        applied.push(card.id);
      },
      storeCover: async () => undefined,
    };
    return { refreshHost, byId, applied };
  }

  const videoAnswer = (id: string, seconds = 3600) => ({
    id,
    title: `Video ${id}`,
    creator: "Chan",
    coverUrl: "",
    durationSeconds: seconds,
  });

  it("asks for 120 due videos in batches of 50, and changes none when a batch fails", async () => {
    const cards = Array.from({ length: 120 }, (_, i) =>
      videoCard(`v${String(i).padStart(3, "0")}`),
    );
    const batches: number[] = [];
    service.route((path) => {
      if (!path.startsWith("/v1/videos?ids=")) return undefined;
      const ids = decodeURIComponent(path.slice("/v1/videos?ids=".length)).split(",");
      batches.push(ids.length);
      if (batches.length === 3) return { status: 503, body: { error: { code: "upstream_error" } } };
      return { body: { videos: ids.map((id) => videoAnswer(id)) } };
    });
    const { refreshHost, applied } = host(cards);
    await refreshYouTube(refreshHost, "c", cards);
    expect(batches).toEqual([50, 50, 20]);
    expect(applied).toEqual([]);
  });

  it("asks once for a video two cards show, gives both the answer, and stamps one left out", async () => {
    const stamp = daysAgo(30);
    const cards = [
      videoCard("same", {}, stamp),
      videoCard("same", { id: "twin" }, stamp),
      videoCard("gone", {}, stamp),
    ];
    service.route((path) =>
      path.startsWith("/v1/videos")
        ? { body: { videos: [videoAnswer("same0000000", 5400)] } }
        : undefined,
    );
    const { refreshHost, byId } = host(cards);
    await refreshYouTube(refreshHost, "c", cards);
    expect(service.requests.map((r) => decodeURIComponent(r.path))).toEqual([
      "/v1/videos?ids=same0000000,gone0000000",
    ]);
    expect(byId.get("same")).toMatchObject({ title: "Video same0000000", hours: 1.5 });
    expect(byId.get("twin")).toMatchObject({ title: "Video same0000000", hours: 1.5 });
    const gone = byId.get("gone")!;
    expect(gone).toMatchObject({ title: "Old title", hours: 1 });
    expect(gone.source).toMatchObject({ lookedUp: { title: "Old title" } });
  });

  it("stops when another canvas opens in the middle", async () => {
    const open = { id: "c" };
    const cards = [videoCard("a")];
    service.route((path) => {
      open.id = "other";
      return path.startsWith("/v1/videos")
        ? { body: { videos: [videoAnswer("a0000000000")] } }
        : undefined;
    });
    const { refreshHost, applied } = host(cards, open);
    await refreshYouTube(refreshHost, "c", cards);
    expect(applied).toEqual([]);
  });

  it("makes no request when nothing is due", async () => {
    const cards = [videoCard("a", {}, new Date(Date.now() - 3 * day).toISOString())];
    await refreshYouTube(host(cards).refreshHost, "c", cards);
    expect(service.requests).toEqual([]);
  });

  const notFound = { status: 404, body: { error: { code: "not_found", message: "Not found" } } };

  it.each([
    [
      "a film not found gets its bare kind",
      { kind: "film", id: "tt1" },
      notFound,
      { details: { kind: "film" } },
    ],
    [
      "a book with a description",
      { kind: "book", by: "isbn", value: "9780441013593" },
      { body: { description: "Spice.", publishedYear: 1965 } },
      { details: { kind: "book", synopsis: "Spice." }, year: 1965 },
    ],
  ] as const)("details: %s", async (_, request, reply, expected) => {
    service.route(() => reply);
    await expect(lookUpDetails(request, fetcher)).resolves.toEqual(expected);
  });

  it("asks again later for a book not found, and for a service that is down", async () => {
    service.route(() => notFound);
    await expect(lookUpDetails({ kind: "book", by: "q", value: "x" }, fetcher)).rejects.toThrow();
    service.route(() => ({ status: 503, body: { error: { code: "upstream_error" } } }));
    await expect(lookUpDetails({ kind: "film", id: "tt1" }, fetcher)).rejects.toThrow();
  });

  it("fills details of the cards that have none and leaves a failing one to ask again", async () => {
    const film = makeCard({
      id: "f",
      type: "film",
      estimate: { kind: "derived", basis: { measure: "duration", seconds: 60 } },
      source: {
        kind: "link",
        url: "https://trakt.tv/movies/x",
        type: "film",
        domain: "trakt.tv",
        ids: { imdb: "tt1" },
      },
    });
    const failing = { ...film, id: "g", source: { ...film.source, ids: { imdb: "tt2" } } } as Card;
    service.route((path) =>
      path === "/v1/film/tt1"
        ? notFound
        : { status: 503, body: { error: { code: "upstream_error" } } },
    );
    const { refreshHost, byId } = host([film, failing]);
    await fillDetails(refreshHost, "c", [film, failing]);
    expect(byId.get("f")?.source).toMatchObject({ details: { kind: "film" } });
    expect(byId.get("g")?.source).not.toHaveProperty("details");
  });
});
