// What the canvas controller's content side reads through: loaders that the canvas session
// installs, so that close-up cards, the reader and pop-out windows never learn where files live.
import type { Card } from "../model/card";
import type { TextHead } from "../model/textHead";
import type { TextLoader } from "./ports";

/** A file a card's text refers to: an address the page may show, or its bytes. */
export type ContentFile = { url: string } | { bytes: Uint8Array };

/**
 * Reads a card's texts. The card's own text is required; notes and referred files are
 * optional so that a page that shows only the card's text can install less.
 */
export interface ContentLoader extends TextLoader {
  /** The start of the card's own text, at most `maxBytes` bytes of it, read as only that. */
  contentHead?(card: Card, maxBytes: number): Promise<TextHead>;
  note?(card: Card, path: string): Promise<string>;
  file?(card: Card, name?: string): Promise<ContentFile | undefined>;
}

/** An address a recording plays from, let go with `release` when it is no longer played. */
export interface PlayableSource {
  url: string;
  release(): void;
}

/** A playable source for a canvas-relative recording (a card's or an attachment's), or nothing. */
export type MediaLoader = (
  path: string,
) => Promise<PlayableSource | undefined> | PlayableSource | undefined;

/** An address the page can show for a canvas-relative path, or nothing. */
export type FileServer = (path: string) => Promise<string | undefined> | string | undefined;

/** A canvas file as a document is read: its address, and its path in the data folder. */
export interface ServedDataFile {
  url: string;
  dataPath: string;
}

/** A canvas-relative path served for reading as a document, or nothing. */
export type DocumentServer = (path: string) => Promise<ServedDataFile | undefined>;

/** The pages of the full-view reader. */
export type ReaderPage = "content" | "notes" | "read";
