// Turning links, titles and files into measured cards: what the capture controller calls.
export {
  emptyFileText,
  filePreview,
  onlyYouTubePlaylistsText,
  onlyYouTubeVideosText,
  podcastsText,
  resolveFile,
  resolveLink,
  resolvePlainText,
  resolveRecordingFile,
  youtubeResolvers,
  type FileResolver,
} from "./dispatch";
export {
  canvasToJpeg,
  cardFailureText,
  failureText,
  imageExtension,
  makeResolution,
} from "./resolutions";
export { measureStoredFile, storedPdfPreview } from "./hostMeasured";
export {
  previewAnswer,
  previewFromAnswer,
  resolutionAnswer,
  resolutionFromAnswer,
  unreadableMeasureText,
} from "./measuredAnswer";
export {
  bookResolution,
  filmResolution,
  interleaveLists,
  maxTitleMatches,
  minSearchLength,
  resolveBookLink,
  resolveTitleLink,
  searchTitles,
  seriesResolution,
  titleById,
  titleCard,
  type TitleItem,
  type TitleKind,
  type TitleMatch,
} from "./titles";
export type { FetchedPage, PageFiles, StoredPageFiles } from "./article";
export type { PlayedFile, RecordingFile } from "./media";
