// A book read in its own process (or, outside the desktop app, by this page's document
// sessions): its contents and words come with its opening, and each chapter, converted there
// with its pictures drawn anew, when the view mounts it. Nothing of the book's own bytes is
// parsed here: each answer is checked JSON.
import {
  checkedChapter,
  checkedInfo,
  pictureBytes,
  type BookInfo,
} from "../documentProcess/protocol";
import type { DocumentChannel } from "./documentChannel";
import type { ReadableBook } from "./documentReader";
import type { BookSourceChapter, BookSourcePicture } from "./bookSource";
import { BookOpenError } from "./openErrors";

export class RemoteBook implements ReadableBook {
  private readonly indexByPath: Map<string, number>;
  readonly package: ReadableBook["package"];

  private constructor(
    private readonly channel: DocumentChannel,
    private readonly info: BookInfo,
  ) {
    // A chapter in pieces is found by its first.
    this.indexByPath = new Map();
    info.chapterPaths.forEach((path, index) => {
      if (!this.indexByPath.has(path)) this.indexByPath.set(path, index);
    });
    this.package = { direction: info.direction, reading: info.reading, toc: info.toc };
  }

  /** The opened book, once its process has read it (or why it could not). */
  static async open(channel: DocumentChannel): Promise<RemoteBook> {
    let info;
    try {
      info = checkedInfo(await channel.ask({ what: "info" }));
    } catch (error) {
      channel.close();
      throw new BookOpenError(error instanceof Error ? error.message : String(error));
    }
    if (info.kind !== "book") {
      channel.close();
      throw new BookOpenError("Pellory couldn't open this EPUB");
    }
    return new RemoteBook(channel, info);
  }

  locate(path: string, fragment?: string): number | undefined {
    const later =
      fragment === undefined ? undefined : this.info.laterAnchors[`${path}#${fragment}`];
    return later ?? this.indexByPath.get(path);
  }

  chapterWords(): readonly number[] {
    return this.info.chapterWords;
  }

  async chapter(index: number): Promise<BookSourceChapter> {
    const answer = checkedChapter(await this.channel.ask({ what: "chapter", index }));
    const pictures = new Map<string, BookSourcePicture>();
    for (const [path, { data, type, width, height }] of Object.entries(answer.pictures)) {
      const blob = new Blob([pictureBytes(data) as BlobPart], { type });
      pictures.set(path, { blob, width, height });
    }
    return {
      root: answer.root,
      words: answer.words,
      blockStarts: answer.blockStarts,
      anchors: new Map(answer.anchors),
      pictures,
    };
  }

  close(): void {
    this.channel.close();
  }
}
