// Which resolver measures which material: a link by its class, a file by its type. Heavy
// resolvers live in modules of their own that are loaded the first time they are needed
// (a module asked for by several resolutions while it loads is loaded once).
import type { FileType } from "../model/card";
import type { LinkClassification } from "../model/links";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";
import type { Fetcher } from "../services/webFetcher";
import { makeResolution } from "./resolutions";
import { resolveBookLink, resolveTitleLink } from "./titles";

export const onlyYouTubeVideosText = "Only YouTube videos are supported so far";
export const onlyYouTubePlaylistsText = "Only YouTube playlists are supported so far";
export const podcastsText = "Podcasts are not supported yet";
export const emptyFileText = "The file is empty";

/** A module loaded on first use and kept; a failed load is tried again next time. */
function lazy<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}

/** The YouTube resolvers, loaded on first use (also for refreshing looked-up cards). */
export const youtubeResolvers = lazy(() => import("./youtube"));
const articleModule = lazy(() => import("./article"));

/** The resolution of a link, by its class. */
export async function resolveLink(
  address: string,
  classification: LinkClassification,
  fetcher: Fetcher,
): Promise<Resolution> {
  switch (classification.type) {
    case "video": {
      const id = classification.youtubeId;
      if (!id) throw new Error(onlyYouTubeVideosText);
      return (await youtubeResolvers()).resolveYouTube(address, id, fetcher);
    }
    case "playlist": {
      const id = classification.playlistId;
      if (!id) throw new Error(onlyYouTubePlaylistsText);
      return (await youtubeResolvers()).resolveYouTubePlaylist(id, fetcher);
    }
    case "film":
    case "series":
      return resolveTitleLink(address, classification, fetcher);
    case "book":
      return resolveBookLink(address, classification, fetcher);
    case "podcast":
      throw new Error(podcastsText);
    case "article":
    case "unknown":
      return (await articleModule()).resolveArticle(address, fetcher);
  }
}

/** A resolver of one file type, loaded on first use. */
export type FileResolver = (bytes: Uint8Array, type: FileType) => Promise<Resolution>;

/** Words of a text file; malformed UTF-8 becomes replacement characters. */
export async function resolvePlainText(bytes: Uint8Array): Promise<Resolution> {
  const text = new TextDecoder("utf-8").decode(bytes).trim();
  const count = countWords(text);
  if (count === 0) throw new Error(emptyFileText);
  return makeResolution({ basis: { measure: "words", count }, text });
}

/**
 * The file resolvers by type. Text files are measured here; the readers of PDF, EPUB, DOCX and
 * media files register their resolvers with `registerFileResolver` as they are built.
 */
const fileResolvers = new Map<FileType, () => Promise<FileResolver>>([
  ["text", async () => resolvePlainText],
]);

const fileTypeNames: Record<FileType, string> = {
  pdf: "PDF",
  epub: "EPUB",
  document: "DOCX",
  text: "text",
  audio: "audio",
  video: "video",
};

/** Adds the resolver of a file type; `load` runs once, on the first file of that type. */
export function registerFileResolver(type: FileType, load: () => Promise<FileResolver>): void {
  fileResolvers.set(type, lazy(load));
}

/** The resolution of a file's bytes, by its type. */
export async function resolveFile(bytes: Uint8Array, type: FileType): Promise<Resolution> {
  const load = fileResolvers.get(type);
  if (!load) throw new Error(`Pellory can't measure ${fileTypeNames[type]} files yet`);
  return (await load())(bytes, type);
}

/** A preview picture of a new file card: only PDF files have one, once their reader exists. */
export type FilePreviewer = (
  bytes: Uint8Array,
) => Promise<{ bytes: Uint8Array; extension: string } | undefined>;

let pdfPreview: (() => Promise<FilePreviewer>) | null = null;

export function registerPdfPreview(load: () => Promise<FilePreviewer>): void {
  pdfPreview = lazy(load);
}

export async function filePreview(
  bytes: Uint8Array,
  type: FileType,
): Promise<{ bytes: Uint8Array; extension: string } | undefined> {
  if (type !== "pdf" || !pdfPreview) return undefined;
  return (await pdfPreview())(bytes);
}
