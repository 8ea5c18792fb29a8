// One chapter of a book rendered for reading: its top-level blocks, where its anchors are,
// and the object URLs of its pictures, which go when the chapter goes.
//
// A picture costs the window its pixels once decoded, and a chapter may show one picture
// thousands of times. Each picture has one object URL, however often the chapter shows it, so
// the engine loads and decodes it once; each showing is laid out at the picture's size before
// anything is loaded, and is loaded (and decoded) only as it comes near the view. The showings
// past `maxPiecePicturePixels` (which the document process already holds a piece to) show
// their descriptions.
import { maxPiecePicturePixels } from "../documentProcess/protocol";
import { renderMarkdownTree, type SizedImageAddress } from "../import/markdown/render";
import type { BookSource, BookSourceChapter } from "./bookSource";

export interface MountedChapter {
  index: number;
  element: HTMLElement;
  blocks: HTMLElement[];
  blockStarts: readonly number[];
  words: number;
  anchors: Map<string, HTMLElement>;
  pictureUrls: string[];
}

export interface ChapterLinks {
  /** A link that leaves the book. */
  openLink(address: string): void;
  /** A link to a place inside the book. */
  openInBook(address: string): void;
}

export async function buildChapter(
  book: BookSource,
  index: number,
  links: ChapterLinks,
): Promise<MountedChapter> {
  const chapter = await book.chapter(index);
  const element = document.createElement("section");
  element.className = "book-chapter";
  const pictureUrls: string[] = [];
  element.append(
    renderMarkdownTree(
      chapter.root,
      (address) => links.openLink(address),
      chapterPictures(chapter, pictureUrls),
      (address) => links.openInBook(address),
    ),
  );
  const mounted: MountedChapter = {
    index,
    element,
    blocks: Array.from(element.children) as HTMLElement[],
    blockStarts: chapter.blockStarts,
    words: chapter.words,
    anchors: new Map(),
    pictureUrls,
  };
  // The renderer sets picture addresses a few promise steps after it returns.
  await new Promise((settle) => setTimeout(settle, 0));
  for (const marked of element.querySelectorAll<HTMLElement>("[data-anchors]")) {
    for (const id of (marked.dataset.anchors ?? "").split(" ")) {
      if (id !== "" && !mounted.anchors.has(id)) mounted.anchors.set(id, marked);
    }
  }
  return mounted;
}

export function releasePictures(chapter: MountedChapter): void {
  for (const url of chapter.pictureUrls) URL.revokeObjectURL(url);
  chapter.pictureUrls.length = 0;
}

/**
 * The addresses of a chapter's pictures, asked for showing by showing in the chapter's order:
 * one object URL a picture (recorded in `urls`), with its size; none past the pixels a piece
 * may show.
 */
function chapterPictures(
  chapter: BookSourceChapter,
  urls: string[],
): (path: string) => SizedImageAddress | undefined {
  const made = new Map<string, string>();
  let shown = 0;
  return (path) => {
    const picture = chapter.pictures.get(path);
    if (picture === undefined) return undefined;
    shown += picture.width * picture.height;
    if (shown > maxPiecePicturePixels) return undefined;
    let url = made.get(path);
    if (url === undefined) {
      url = URL.createObjectURL(picture.blob);
      made.set(path, url);
      urls.push(url);
    }
    return { url, width: picture.width, height: picture.height };
  };
}
