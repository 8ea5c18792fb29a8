import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { UnsizedError } from "../model/resolution";
import { LookupFailure } from "../services/lookup";
import { useServiceSettings } from "../services/serviceSettings";
import { startFakeServer, type FakeServer } from "../services/testing/fakeServer";
import { webFetcher, type Fetcher } from "../services/webFetcher";
import {
  emptyPlaylistText,
  resolveYouTube,
  resolveYouTubePlaylist,
  resolveYouTubeVideos,
  videoRetryText,
} from "./youtube";

let service: FakeServer;
let youtube: FakeServer;
let fetcher: Fetcher;
const watch = "https://www.youtube.com/watch?v=abc";

beforeAll(async () => {
  service = await startFakeServer();
  youtube = await startFakeServer();
  fetcher = await webFetcher();
});
afterAll(async () => {
  await service.close();
  await youtube.close();
});
beforeEach(() => {
  useServiceSettings({
    serviceUrl: service.url,
    oEmbedUrl: `${youtube.url}/oembed`,
    youtubeImageUrl: "https://img.example",
  });
  service.requests.length = 0;
  youtube.requests.length = 0;
});

const rejection = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error,
  );

describe("one video", () => {
  it("takes its length, title, channel and cover from the service", async () => {
    service.route({
      "/v1/video?id=abc": {
        body: { id: "abc", title: "Talk", creator: "Chan", coverUrl: "", durationSeconds: 600 },
      },
    });
    const resolution = await resolveYouTube(watch, "abc", fetcher);
    expect(resolution).toMatchObject({
      title: "Talk",
      author: "Chan",
      type: "video",
      basis: { measure: "duration", seconds: 600 },
    });
    expect(resolution).not.toHaveProperty("coverUrl");
    expect(Number.isNaN(Date.parse(resolution.lookedUpAt ?? ""))).toBe(false);
  });

  it("falls back to oEmbed facts without hours when the service can't size the video now", async () => {
    const oEmbedPath = `/oembed?url=${encodeURIComponent(watch)}&format=json`;
    const cases = [
      {
        service: { status: 503, body: "" },
        oEmbed: { body: { title: "From oEmbed", author_name: "Chan", thumbnail_url: "" } },
        facts: {
          title: "From oEmbed",
          author: "Chan",
          coverUrl: "https://img.example/vi/abc/hqdefault.jpg",
        },
      },
      {
        service: { body: { id: "abc", title: "T", durationSeconds: "soon" } },
        oEmbed: { status: 404, body: "" },
        facts: { coverUrl: "https://img.example/vi/abc/hqdefault.jpg" },
      },
      {
        service: { status: 500, body: "" },
        oEmbed: { body: "<html>", contentType: "text/html" },
        facts: {},
      },
    ];
    for (const c of cases) {
      service.route(() => c.service);
      youtube.route({ [oEmbedPath]: c.oEmbed });
      const error = await rejection(resolveYouTube(watch, "abc", fetcher));
      expect(error).toBeInstanceOf(UnsizedError);
      expect((error as UnsizedError).message).toBe(videoRetryText);
      expect((error as UnsizedError).facts).toEqual(c.facts);
    }
  });

  it("passes a final failure on unchanged, without asking oEmbed", async () => {
    service.route(() => ({ status: 404, body: { error: { code: "not_found", message: "Gone" } } }));
    const error = await rejection(resolveYouTube(watch, "abc", fetcher));
    expect(error).toBeInstanceOf(LookupFailure);
    expect((error as LookupFailure).message).toBe("Gone");
    expect(youtube.requests).toHaveLength(0);
  });
});

describe("playlists and many videos", () => {
  it("makes one part per visible video, and refuses a playlist with none", async () => {
    service.route({
      "/v1/playlist?id=PL1": {
        body: {
          title: "Course",
          creator: "Uni",
          coverUrl: "https://c/1.jpg",
          totalSeconds: 900,
          items: [
            { title: "One", durationSeconds: 300 },
            { title: "Two", durationSeconds: 600 },
          ],
        },
      },
      "/v1/playlist?id=PL2": { body: { title: "Hidden", totalSeconds: 0, items: [] } },
    });
    const resolution = await resolveYouTubePlaylist("PL1", fetcher);
    expect(resolution.basis).toEqual({ measure: "duration", seconds: 900 });
    expect(resolution.units).toEqual([
      { title: "One", basis: { measure: "duration", seconds: 300 } },
      { title: "Two", basis: { measure: "duration", seconds: 600 } },
    ]);
    const empty = await rejection(resolveYouTubePlaylist("PL2", fetcher));
    expect((empty as Error).message).toBe(emptyPlaylistText);
  });

  it("asks in batches of fifty, one after another, and a failing batch fails the call", async () => {
    const ids = Array.from({ length: 120 }, (_, i) => `v${i}`);
    service.route((path) => {
      const asked = new URL(path, "http://x").searchParams.get("ids")?.split(",") ?? [];
      if (asked.includes("v110")) return { status: 500, body: "" };
      return { body: { videos: asked.map((id) => ({ id, title: id, durationSeconds: 60 })) } };
    });
    const error = await rejection(resolveYouTubeVideos(ids, fetcher));
    expect(error).toBeInstanceOf(LookupFailure);
    expect(service.requests.map((r) => r.path.split(",").length)).toEqual([50, 50, 20]);

    const found = await resolveYouTubeVideos(ids.slice(0, 60), fetcher);
    expect(found.size).toBe(60);
    expect(found.get("v59")?.basis).toEqual({ measure: "duration", seconds: 60 });
  });
});
