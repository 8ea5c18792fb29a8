// Reading EPUB books in the page: the opened book, its chapters as Markdown trees, and the
// markup reader they are built with.
export {
  BookFiles,
  BookLockedError,
  EpubBook,
  UnreadableBookError,
  bookTooDeepText,
  bookTooLargeText,
  chapterBatchMs,
  chapterCacheSize,
  coverExtension,
  decodeEntry,
  mathsMinChapters,
  mathsShare,
  maxBookNodes,
  noPackageText,
  notAnEpubText,
  type BookPackage,
  type ManifestItem,
  type ReadingKind,
  type TocEntry,
} from "./book";
export { ChapterConverter, chapterText, type BookChapter, type ChapterSource } from "./chapter";
export { classStyles, type ClassStyle, type ClassStyles } from "./styles";
export {
  allElements,
  childElements,
  cleanText,
  decodeReferences,
  firstElement,
  folderOf,
  MarkupBeyondBound,
  MarkupBudget,
  maxMarkupDepth,
  parseMarkup,
  resolveBookAddress,
  textContent,
  type BookAddress,
  type MarkupElement,
  type MarkupNode,
} from "./markup";
