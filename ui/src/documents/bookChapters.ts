// One chapter of a book rendered for reading: its top-level blocks, where its anchors are,
// and the object URLs of its pictures, which go when the chapter goes.
import { renderMarkdownTree } from "../import/markdown/render";
import type { BookSource } from "./bookSource";

/** Longest wait for a chapter's pictures before it is laid out, in ms. */
export const pictureWaitMs = 600;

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
  const pictures = (path: string) => {
    const picture = chapter.pictures.get(path);
    if (picture === undefined) return undefined;
    const url = URL.createObjectURL(picture);
    pictureUrls.push(url);
    return url;
  };
  element.append(
    renderMarkdownTree(
      chapter.root,
      (address) => links.openLink(address),
      pictures,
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
  await picturesReady(element);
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

/** Waits until every picture has loaded and decoded (failures ignored), but at most `pictureWaitMs`. */
async function picturesReady(section: HTMLElement): Promise<void> {
  // The renderer sets picture addresses a few promise steps after it returns.
  await new Promise((settle) => setTimeout(settle, 0));
  const images = Array.from(section.querySelectorAll("img"));
  if (images.length === 0) return;
  const loads = images.map((image) => {
    image.loading = "eager";
    return image.decode().catch(() => undefined);
  });
  await Promise.race([
    Promise.all(loads),
    new Promise((settle) => setTimeout(settle, pictureWaitMs)),
  ]);
}
