// An EPUB book read entirely in the page from the file's bytes: the container unzipped with
// media entries left compressed, the package (manifest, spine, metadata, table of contents,
// cover), whether it reads as flowing text, and its chapters converted on demand.
import { ellipsize } from "../../model/text";
import {
  archiveEntries,
  checkBounds,
  entryBytes,
  entryStart,
  maxEntryBytes,
  oversizedArchiveText,
  type ArchiveEntry,
} from "../archive";
import { ChapterConverter, type BookChapter } from "./chapter";
import {
  allElements,
  childElements,
  cleanText,
  firstElement,
  folderOf,
  listsWord,
  MarkupBeyondBound,
  MarkupBudget,
  maxMarkupDepth,
  parseMarkup,
  resolveBookAddress,
  type MarkupElement,
} from "./markup";
import { classStyles, type ClassStyles } from "./styles";

export interface ManifestItem {
  path: string;
  mediaType: string;
  properties: string;
}

export interface TocEntry {
  title: string;
  path: string;
  fragment?: string;
  depth: number;
  section?: string;
}

export type ReadingKind = "fixed" | "maths" | "text";

export interface BookPackage {
  direction: "ltr" | "rtl";
  reading: ReadingKind;
  spine: ManifestItem[];
  toc: TocEntry[];
  stylesheets: string[];
  title?: string;
  author?: string;
  language?: string;
  cover?: ManifestItem;
}

export class BookLockedError extends Error {
  override name = "BookLockedError";
  constructor() {
    super("This EPUB is protected by DRM. Open it in an app authorized to read it");
  }
}

/**
 * A book refused by one of the reader's bounds. Its message says which, in words meant for the
 * person reading, and is shown alike on the book's card and in the reader.
 */
export class UnreadableBookError extends Error {
  override name = "UnreadableBookError";
}

export const noPackageText = "No package file in the EPUB";
/**
 * The reason for bytes that are no archive, or whose entries are not what the archive declares
 * them to be, in place of the unzipper's own words.
 */
export const notAnEpubText =
  "The EPUB could not be read: the file is not an EPUB, or it is damaged";
/** The reason for a book read as text whose chapters hold nothing to show. */
export const noBookText = "No text found in the EPUB";

/**
 * Nodes (elements, their attributes and texts) a book's markup may make in all: its package,
 * its table of contents and each chapter of its reading order, counted once. A book is read
 * whole when it is measured and when the reader opens it, at some tens of microseconds and
 * about a kilobyte a node in the page: this keeps a book built of millions of tiny elements to
 * seconds and a few hundred MB. A novel of 100,000 words makes some tens of thousands; a book
 * of a million words, marked up paragraph by paragraph, some two hundred thousand.
 */
export const maxBookNodes = 300_000;
/**
 * Nodes of the book's budget each chapter costs beyond its own: reading it, starting its
 * conversion, measuring its words. A reading order may list a tiny chapter thousands of times.
 */
export const chapterOverheadNodes = 32;
/** Characters of a text or an attribute's value that count as one piece of a file. */
export const textCharsPerPiece = 64;
/**
 * Pieces (nodes, and every `textCharsPerPiece` characters of their texts and values) one file
 * of a book may make. The reader lays a chapter out whole, and WebKit spends some kilobytes on
 * each piece of the costliest markup (paragraphs of a letter, a paragraph of millions of
 * words): this keeps the reader of such a book to a few hundred MB. Chapters of honest books
 * make some thousands; a novel of 400,000 words in one file makes about fifty thousand.
 */
export const maxFilePieces = 64_000;
/**
 * Longest title, author or contents entry taken from a book's package; longer ones are cut,
 * as a label of millions of characters would be laid out whole wherever it is shown.
 */
export const maxBookLabelCharacters = 500;
/**
 * Longest path of an entry the book reads; a longer one is left out, as a missing file is.
 * Books name their files in some tens of characters. Each link and picture of a chapter is
 * resolved against the chapter's folder into a path of its own, so a folder named in tens of
 * thousands of characters would make each of a chapter's thousands of links as long: a
 * gigabyte from a book of a hundred kilobytes.
 */
export const maxBookPathChars = 1024;
/** A label from the package, cut to `maxBookLabelCharacters`; nothing when there is none. */
const bookLabel = (text: string | undefined) =>
  text === undefined ? undefined : ellipsize(text, maxBookLabelCharacters);

export const bookTooDeepText = `The book is nested more than ${maxMarkupDepth} levels deep, too deep to be read`;
export const bookTooLargeText = `The book holds more than the ${maxBookNodes.toLocaleString("en-US")} pieces of markup a book can be read with`;
export const fileTooLargeText = `A file of the book holds more than the ${maxFilePieces.toLocaleString("en-US")} pieces of markup and text a file can be read with`;

/** Converted chapters kept by `EpubBook.chapter`. */
export const chapterCacheSize = 6;
/** Longest stretch of `eachChapter` work between two yields to the event loop. */
export const chapterBatchMs = 12;
/** Fewest MathML chapters for the reading kind "maths". */
export const mathsMinChapters = 5;
/** Smallest share of MathML chapters for "maths". */
export const mathsShare = 0.3;

const mediaExtensions = new Set(
  "jpg jpeg png gif webp avif bmp svg ttf otf woff woff2 mp3 m4a aac ogg wav mp4 m4v webm mov".split(
    " ",
  ),
);
const rtlLanguages = new Set(["ar", "he", "iw", "fa", "ur", "yi", "ps", "sd", "ug", "dv"]);
const fontObfuscation = new Set([
  "http://www.idpf.org/2008/embedding",
  "http://ns.adobe.com/pdf/enc#RC",
]);
const coverTypes: Record<string, string> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
};
const servedTypes: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  bmp: "image/bmp",
  svg: "image/svg+xml",
};

const extensionOf = (path: string) => {
  const dot = path.lastIndexOf(".");
  return dot === -1 || dot < path.lastIndexOf("/") ? "" : path.slice(dot + 1).toLowerCase();
};
const isHtmlItem = (item: ManifestItem) =>
  item.mediaType.includes("html") || /\.(xhtml|html|htm)$/i.test(item.path);
const isMedia = (path: string) => mediaExtensions.has(extensionOf(path));

/** An entry's text: UTF-16 by its byte-order mark, else UTF-8; the mark is not part of it. */
export function decodeEntry(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes);
  return new TextDecoder("utf-8").decode(bytes);
}

/** The archive's contents as the book sees them. */
export class BookFiles {
  private readonly texts = new Map<string, string>();
  private readonly known: ReadonlySet<string>;

  constructor(
    readonly paths: readonly string[],
    private readonly entries: Record<string, Uint8Array>,
    /** The archive's entries by name, for those read on demand (its pictures). */
    private readonly listed: ReadonlyMap<string, ArchiveEntry> = new Map(),
  ) {
    this.known = new Set(paths);
  }

  has(path: string): boolean {
    return this.known.has(path);
  }

  /** The archive's entry of a path the book holds, as its directory lists it. */
  entry(path: string): ArchiveEntry | undefined {
    return this.known.has(path) ? this.listed.get(path) : undefined;
  }

  /**
   * The entry's decoded text, or nothing when it is missing or was not decompressed. It is
   * kept for the next reading unless `once`: a chapter is read to be converted, and the
   * converted chapters are kept instead, so that a book's whole text is not held twice.
   */
  read(path: string, once = false): string | undefined {
    const known = this.texts.get(path);
    if (known !== undefined) return known;
    const bytes = this.entries[path];
    if (!bytes) return undefined;
    const text = decodeEntry(bytes);
    if (!once) this.texts.set(path, text);
    return text;
  }
}

/** Whether an entry is a file the book may name: not a folder, and not too long a path. */
const isBookFile = (name: string) => !name.endsWith("/") && name.length <= maxBookPathChars;

/**
 * The book's files, its text entries decompressed and its media only listed. Bytes that are no
 * archive, and a text entry that is not what the archive declares it to be (sizes that make a
 * chapter empty or cut it short), are a damaged EPUB, which says so.
 */
function unzipBook(bytes: Uint8Array): BookFiles {
  try {
    const listed = new Map<string, ArchiveEntry>();
    for (const entry of archiveEntries(bytes)) {
      if (isBookFile(entry.name)) listed.set(entry.name, entry);
    }
    const kept = [...listed.values()].filter((entry) => !isMedia(entry.name));
    checkBounds(kept);
    const entries: Record<string, Uint8Array> = {};
    for (const entry of kept) entries[entry.name] = entryBytes(bytes, entry);
    return new BookFiles([...listed.keys()], entries, listed);
  } catch (error) {
    if (error instanceof Error && error.message === oversizedArchiveText) {
      throw new UnreadableBookError(oversizedArchiveText);
    }
    throw new UnreadableBookError(notAnEpubText);
  }
}

/** The budget of one file of a book, spent also from the book's (when it has one to pay from). */
const fileBudget = (book?: MarkupBudget) =>
  new MarkupBudget(maxFilePieces, textCharsPerPiece, book);

/** One file of a book read into a tree, within its own bounds and the book's. */
const readBookFile = (text: string, book: MarkupBudget) => parseMarkup(text, fileBudget(book));

/** Runs a reading of the book's markup, a bound it passes turned into the book's reason. */
function withinBounds<T>(book: MarkupBudget, read: () => T): T {
  try {
    return read();
  } catch (error) {
    if (!(error instanceof MarkupBeyondBound)) throw error;
    if (error.bound === "depth") throw new UnreadableBookError(bookTooDeepText);
    throw new UnreadableBookError(error.budget === book ? bookTooLargeText : fileTooLargeText);
  }
}

// --- the package ------------------------------------------------------------------------

function packagePath(files: BookFiles, budget: MarkupBudget): string | undefined {
  const container = files.read("META-INF/container.xml");
  if (container !== undefined) {
    const rootfile = firstElement(readBookFile(container, budget), "rootfile");
    const path = rootfile?.attributes["full-path"];
    if (path) return path;
  }
  return files.paths.find((path) => extensionOf(path) === "opf");
}

function readManifest(opf: MarkupElement, folder: string): Map<string, ManifestItem> {
  const items = new Map<string, ManifestItem>();
  for (const item of allElements(opf, "item")) {
    const { id, href } = item.attributes;
    if (id === undefined || href === undefined) continue;
    items.set(id, {
      path: resolveBookAddress(folder, href).path,
      mediaType: item.attributes["media-type"] ?? "",
      properties: item.attributes.properties ?? "",
    });
  }
  return items;
}

function readSpine(
  opf: MarkupElement,
  manifest: Map<string, ManifestItem>,
  files: BookFiles,
): ManifestItem[] {
  const spine = allElements(opf, "itemref")
    .map((ref) => manifest.get(ref.attributes.idref ?? ""))
    .filter((item): item is ManifestItem => item !== undefined && files.has(item.path));
  if (spine.length > 0) return spine;
  return [...manifest.values()].filter((item) => isHtmlItem(item) && files.has(item.path));
}

function readingKind(opf: MarkupElement, spine: ManifestItem[], files: BookFiles): ReadingKind {
  const documents = spine.filter(isHtmlItem);
  const prePaginated = allElements(opf, "meta").some(
    (meta) =>
      meta.attributes.property === "rendition:layout" && cleanText(meta) === "pre-paginated",
  );
  const displayOptions = files.read("META-INF/com.apple.ibooks.display-options.xml") ?? "";
  if (prePaginated || /name="fixed-layout"\s*>\s*true/.test(displayOptions)) return "fixed";
  if (documents.length === 0) return "fixed";
  const maths = documents.filter((item) => listsWord(item.properties, "mathml")).length;
  return maths >= mathsMinChapters && maths / documents.length >= mathsShare ? "maths" : "text";
}

function findCover(
  opf: MarkupElement,
  manifest: Map<string, ManifestItem>,
  files: BookFiles,
): ManifestItem | undefined {
  const items = [...manifest.values()];
  const coverMeta = allElements(opf, "meta").find((meta) => meta.attributes.name === "cover");
  const candidates = [
    items.find((item) => listsWord(item.properties, "cover-image")),
    manifest.get(coverMeta?.attributes.content ?? ""),
    items.find(
      (item) => item.mediaType.startsWith("image/") && item.path.toLowerCase().includes("cover"),
    ),
  ];
  return candidates.find(
    (item) => item !== undefined && item.mediaType.startsWith("image/") && files.has(item.path),
  );
}

class TocBuilder {
  readonly entries: TocEntry[] = [];
  constructor(
    private readonly files: BookFiles,
    private readonly folder: string,
  ) {}

  add(title: string, address: string, depth: number, section: string | undefined): void {
    if (address === "" || title === "") return;
    const target = resolveBookAddress(this.folder, address);
    if (!this.files.has(target.path)) return;
    const entry: TocEntry = { title, path: target.path, depth };
    if (target.fragment !== undefined) entry.fragment = target.fragment;
    if (section !== undefined) entry.section = section;
    this.entries.push(entry);
  }
}

function navigationToc(nav: ManifestItem, files: BookFiles, budget: MarkupBudget): TocEntry[] {
  const text = files.read(nav.path);
  if (text === undefined) return [];
  const navs = allElements(readBookFile(text, budget), "nav");
  const chosen = navs.find((n) => listsWord(n.attributes["epub:type"] ?? "", "toc")) ?? navs[0];
  const list = chosen && firstElement(chosen, "ol");
  if (!list) return [];
  const toc = new TocBuilder(files, folderOf(nav.path));
  const walk = (ol: MarkupElement, depth: number, section: string | undefined) => {
    for (const li of childElements(ol, "li")) {
      const label = childElements(li).find((c) => c.name === "a" || c.name === "span");
      const title = bookLabel(cleanText(label)) ?? "";
      toc.add(title, label?.attributes.href ?? "", depth, section);
      const inner = childElements(li, "ol")[0];
      if (inner) walk(inner, depth + 1, title !== "" ? title : section);
    }
  };
  walk(list, 0, undefined);
  return toc.entries;
}

function ncxToc(
  manifest: Map<string, ManifestItem>,
  files: BookFiles,
  budget: MarkupBudget,
): TocEntry[] {
  const path =
    [...manifest.values()].find((item) => item.mediaType === "application/x-dtbncx+xml")?.path ??
    files.paths.find((p) => extensionOf(p) === "ncx");
  const text = path === undefined ? undefined : files.read(path);
  if (path === undefined || text === undefined) return [];
  const navMap = firstElement(readBookFile(text, budget), "navmap");
  if (!navMap) return [];
  const toc = new TocBuilder(files, folderOf(path));
  const walk = (parent: MarkupElement, depth: number, section: string | undefined) => {
    for (const point of childElements(parent, "navpoint")) {
      const label = childElements(point, "navlabel")[0];
      const title = bookLabel(cleanText(label && firstElement(label, "text"))) ?? "";
      const address = childElements(point, "content")[0]?.attributes.src ?? "";
      toc.add(title, address, depth, section);
      walk(point, depth + 1, title !== "" ? title : section);
    }
  };
  walk(navMap, 0, undefined);
  return toc.entries;
}

function readToc(
  manifest: Map<string, ManifestItem>,
  files: BookFiles,
  budget: MarkupBudget,
): TocEntry[] {
  const nav = [...manifest.values()].find((item) => listsWord(item.properties, "nav"));
  const fromNav = nav ? navigationToc(nav, files, budget) : [];
  return fromNav.length > 0 ? fromNav : ncxToc(manifest, files, budget);
}

function readPackage(files: BookFiles, budget: MarkupBudget): BookPackage {
  const path = packagePath(files, budget);
  const text = path === undefined ? undefined : files.read(path);
  if (path === undefined || text === undefined) throw new Error(noPackageText);
  const opf = readBookFile(text, budget);
  const folder = folderOf(path);
  const manifest = readManifest(opf, folder);
  const spine = readSpine(opf, manifest, files);
  const metadata = firstElement(opf, "metadata") ?? opf;
  const pkg: BookPackage = {
    direction: "ltr",
    reading: readingKind(opf, spine, files),
    spine,
    toc: readToc(manifest, files, budget),
    stylesheets: [...manifest.values()]
      .filter((item) => item.mediaType === "text/css" || extensionOf(item.path) === "css")
      .map((item) => item.path),
  };
  const title = bookLabel(cleanText(firstElement(metadata, "title")));
  const author = bookLabel(cleanText(firstElement(metadata, "creator")));
  const language = cleanText(firstElement(metadata, "language"));
  if (title !== undefined) pkg.title = title;
  if (author !== undefined) pkg.author = author;
  if (language !== undefined) pkg.language = language;
  if (rtlLanguages.has((language ?? "").slice(0, 2).toLowerCase())) pkg.direction = "rtl";
  const cover = findCover(opf, manifest, files);
  if (cover) pkg.cover = cover;
  return pkg;
}

/** Whether a reading document is encrypted by anything but font obfuscation. */
function isLocked(files: BookFiles, spine: readonly ManifestItem[], budget: MarkupBudget): boolean {
  const text = files.read("META-INF/encryption.xml");
  if (text === undefined) return false;
  const spinePaths = new Set(spine.map((item) => item.path));
  return allElements(readBookFile(text, budget), "encrypteddata").some((data) => {
    const algorithm = firstElement(data, "encryptionmethod")?.attributes.algorithm ?? "";
    const target = firstElement(data, "cipherreference")?.attributes.uri;
    if (!target || fontObfuscation.has(algorithm)) return false;
    return spinePaths.has(resolveBookAddress("", target).path);
  });
}

// --- the book ---------------------------------------------------------------------------

export class EpubBook {
  readonly chapters: ManifestItem[];
  readonly indexByPath = new Map<string, number>();
  private readonly converted = new Map<number, BookChapter>();
  /** Chapters converted once, whose nodes the book's budget has paid for. */
  private readonly paidFor = new Set<number>();
  private styles: ClassStyles | undefined;

  readonly package: BookPackage;

  private constructor(
    readonly bytes: Uint8Array,
    readonly files: BookFiles,
    bookPackage: BookPackage,
    private readonly budget: MarkupBudget,
  ) {
    this.package = bookPackage;
    this.chapters = bookPackage.spine.filter(isHtmlItem);
    this.chapters.forEach((item, i) => this.indexByPath.set(item.path, i));
  }

  /**
   * Unzips and reads a book; throws `notAnEpubText` for bytes that are no archive, the
   * package's error, `BookLockedError`, or an `UnreadableBookError` for a book beyond a bound.
   */
  static open(bytes: Uint8Array): EpubBook {
    const files = unzipBook(bytes);
    const budget = new MarkupBudget(maxBookNodes);
    const pkg = withinBounds(budget, () => readPackage(files, budget));
    if (withinBounds(budget, () => isLocked(files, pkg.spine, budget))) {
      throw new BookLockedError();
    }
    return new EpubBook(bytes, files, pkg, budget);
  }

  chapterIndex(path: string): number | undefined {
    return this.indexByPath.get(path);
  }

  /**
   * A chapter, converted once and kept among the last `chapterCacheSize` converted; throws an
   * `UnreadableBookError` for a chapter beyond a bound.
   */
  chapter(index: number): BookChapter {
    const cached = this.converted.get(index);
    if (cached) return cached;
    const chapter = this.convert(index);
    this.converted.set(index, chapter);
    if (this.converted.size > chapterCacheSize) {
      this.converted.delete(this.converted.keys().next().value!);
    }
    return chapter;
  }

  /** Visits every chapter in order, yielding to the event loop between batches of work. */
  async eachChapter(visit: (chapter: BookChapter, index: number) => void): Promise<void> {
    let since = performance.now();
    for (let index = 0; index < this.chapters.length; index++) {
      visit(this.converted.get(index) ?? this.convert(index), index);
      if (performance.now() - since >= chapterBatchMs) {
        await new Promise((done) => setTimeout(done, 0));
        since = performance.now();
      }
    }
  }

  /**
   * One archive entry, decompressed alone, with a media type from its extension; nothing when
   * the archive has no such entry or it cannot be decompressed (damaged, or beyond the bounds):
   * a picture that does not read is left out, as a missing one is.
   */
  file(path: string): { bytes: Uint8Array; mediaType: string } | undefined {
    const entry = this.files.entry(path);
    if (entry === undefined || entry.size > maxEntryBytes) return undefined;
    let bytes: Uint8Array;
    try {
      bytes = entryBytes(this.bytes, entry);
    } catch {
      return undefined;
    }
    return { bytes, mediaType: servedTypes[extensionOf(path)] ?? "application/octet-stream" };
  }

  /**
   * At most the first `length` bytes of an archive entry (a picture's header), decompressed no
   * further than they reach, with its media type; nothing when they cannot be read.
   */
  fileStart(path: string, length: number): { bytes: Uint8Array; mediaType: string } | undefined {
    const entry = this.files.entry(path);
    const bytes = entry && entryStart(this.bytes, entry, length);
    if (bytes === undefined) return undefined;
    return { bytes, mediaType: servedTypes[extensionOf(path)] ?? "application/octet-stream" };
  }

  private convert(index: number): BookChapter {
    const item = this.chapters[index];
    const text = item ? this.files.read(item.path, true) : undefined;
    if (text === undefined) {
      return {
        root: { type: "root", children: [] },
        words: 0,
        blockStarts: [],
        anchors: new Map(),
      };
    }
    this.styles ??= classStyles(
      this.package.stylesheets.flatMap((path) => this.files.read(path) ?? []),
    );
    // The first conversion of each chapter is paid for from the book's budget as well as its
    // own; a chapter converted again (the reader keeps only a few) is known to fit in it.
    const first = !this.paidFor.has(index);
    const budget = fileBudget(first ? this.budget : undefined);
    const converter = new ChapterConverter({ path: item.path, styles: this.styles });
    const chapter = withinBounds(this.budget, () => {
      if (first) this.budget.spend(chapterOverheadNodes);
      return converter.convert(text, budget);
    });
    this.paidFor.add(index);
    return chapter;
  }
}

/** The picture extension of a cover's declared type; other types are not used for cards. */
export function coverExtension(item: ManifestItem): string | undefined {
  return coverTypes[item.mediaType];
}
