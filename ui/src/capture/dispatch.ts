// Which resolver measures which material: a link by its class, a file by its type. Heavy
// resolvers live in modules of their own that are loaded the first time they are needed
// (a module asked for by several resolutions while it loads is loaded once).
import type { FileType } from "../model/card";
import type { LinkClassification } from "../model/links";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";
import type { Fetcher } from "../services/webFetcher";
import type { CoverPicture, RecordingFile } from "./media";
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

/** A resolver of one file type. */
export type FileResolver = (bytes: Uint8Array, type: FileType) => Promise<Resolution>;

/** Words of a text file; malformed UTF-8 becomes replacement characters. */
export async function resolvePlainText(bytes: Uint8Array): Promise<Resolution> {
  const text = new TextDecoder("utf-8").decode(bytes).trim();
  const count = countWords(text);
  if (count === 0) throw new Error(emptyFileText);
  return makeResolution({ basis: { measure: "words", count }, text });
}

const pdfModule = lazy(() => import("./pdf"));
const epubModule = lazy(() => import("./epub"));
const docxModule = lazy(() => import("./docx"));
const mediaModule = lazy(() => import("./media"));

/** The resolvers by file type; the PDF, EPUB, DOCX and media readers load on first use. */
const fileResolvers: Record<FileType, () => Promise<FileResolver>> = {
  pdf: async () => (await pdfModule()).resolvePdf,
  epub: async () => (await epubModule()).resolveEpub,
  document: async () => (await docxModule()).resolveDocx,
  text: async () => resolvePlainText,
  audio: async () => (await mediaModule()).resolveMedia,
  video: async () => (await mediaModule()).resolveMedia,
};

/** The resolution of a file's bytes, by its type. */
export async function resolveFile(bytes: Uint8Array, type: FileType): Promise<Resolution> {
  return (await fileResolvers[type]())(bytes, type);
}

/**
 * A recording of any size, measured by its parts and played from where it lies; its own picture
 * taken through `ownPicture` when given.
 */
export async function resolveRecordingFile(
  file: RecordingFile,
  type: FileType,
  ownPicture?: CoverPicture,
): Promise<Resolution> {
  return (await mediaModule()).resolveRecording(file, type, ownPicture);
}

/** A preview picture of a new file card: the first page of a PDF; nothing for other types. */
export async function filePreview(
  bytes: Uint8Array,
  type: FileType,
): Promise<{ bytes: Uint8Array; extension: string } | undefined> {
  if (type !== "pdf") return undefined;
  try {
    return await (await pdfModule()).pdfFirstPage(bytes);
  } catch {
    return undefined;
  }
}
