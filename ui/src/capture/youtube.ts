// YouTube links: a video's or a playlist's length from the lookup service, with YouTube's
// oEmbed endpoint giving the title, channel and thumbnail when the service cannot say how long
// a video is. Loaded when a YouTube link is first resolved or refreshed.
import { UnsizedError, type Resolution, type ResolutionFacts } from "../model/resolution";
import {
  isLookupFailure,
  lookupPlaylist,
  lookupVideo,
  lookupVideos,
  type VideoInfo,
} from "../services/lookup";
import { serviceSettings } from "../services/serviceSettings";
import type { Fetcher } from "../services/webFetcher";
import { makeResolution } from "./resolutions";

/** Video ids asked of the service in one request. */
export const videoBatchSize = 50;

export const videoRetryText =
  "Couldn't get the video's length. It will be tried again when this canvas next opens.";
export const emptyPlaylistText = "The playlist has no videos we can see";

function videoResolution(video: VideoInfo, now: Date): Resolution {
  return makeResolution({
    title: video.title,
    author: video.creator,
    type: "video",
    coverUrl: video.coverUrl,
    basis: { measure: "duration", seconds: video.durationSeconds },
    lookedUpAt: now.toISOString(),
  });
}

const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value !== "";

/** The title, channel and thumbnail YouTube's oEmbed endpoint gives for a video. */
export async function oEmbedFacts(
  url: string,
  videoId: string,
  fetcher: Fetcher,
): Promise<ResolutionFacts> {
  const { oEmbedUrl, youtubeImageUrl } = await serviceSettings();
  const facts: ResolutionFacts = {
    coverUrl: `${youtubeImageUrl}/vi/${encodeURIComponent(videoId)}/hqdefault.jpg`,
  };
  const answer = await fetcher(`${oEmbedUrl}?url=${encodeURIComponent(url)}&format=json`);
  if (!answer.ok) return facts;
  const body = (await answer.json()) as Record<string, unknown> | null;
  if (nonEmptyText(body?.title)) facts.title = body.title;
  if (nonEmptyText(body?.author_name)) facts.author = body.author_name;
  if (nonEmptyText(body?.thumbnail_url)) facts.coverUrl = body.thumbnail_url;
  return facts;
}

export async function resolveYouTube(
  url: string,
  videoId: string,
  fetcher: Fetcher,
): Promise<Resolution> {
  try {
    return videoResolution(await lookupVideo(videoId, fetcher), new Date());
  } catch (error) {
    if (isLookupFailure(error) && !error.retryable) throw error;
    const facts = await oEmbedFacts(url, videoId, fetcher).catch(() => ({}));
    throw new UnsizedError(videoRetryText, facts);
  }
}

export async function resolveYouTubePlaylist(
  playlistId: string,
  fetcher: Fetcher,
): Promise<Resolution> {
  const playlist = await lookupPlaylist(playlistId, fetcher);
  if (playlist.items.length === 0) throw new Error(emptyPlaylistText);
  return makeResolution({
    title: playlist.title,
    author: playlist.creator,
    type: "playlist",
    coverUrl: playlist.coverUrl,
    basis: { measure: "duration", seconds: playlist.totalSeconds },
    units: playlist.items.map((item) => ({
      title: item.title,
      basis: { measure: "duration", seconds: item.durationSeconds },
    })),
    lookedUpAt: new Date().toISOString(),
  });
}

/** Resolutions of the videos the service answered, by id; batches are asked one at a time. */
export async function resolveYouTubeVideos(
  ids: readonly string[],
  fetcher: Fetcher,
): Promise<Map<string, Resolution>> {
  const resolutions = new Map<string, Resolution>();
  for (let start = 0; start < ids.length; start += videoBatchSize) {
    const { videos } = await lookupVideos(ids.slice(start, start + videoBatchSize), fetcher);
    const now = new Date();
    for (const video of videos) resolutions.set(video.id, videoResolution(video, now));
  }
  return resolutions;
}
