// Files dropped or chosen as cards: their type and title from their name.
import type { FileType } from "./card";

/** The card type of a file by its lower-case extension; other files are not cards. */
export const fileTypeTable: Readonly<Record<string, FileType>> = Object.freeze({
  pdf: "pdf",
  epub: "epub",
  docx: "document",
  txt: "text",
  md: "text",
  markdown: "text",
  mp3: "audio",
  m4a: "audio",
  aac: "audio",
  wav: "audio",
  ogg: "audio",
  oga: "audio",
  opus: "audio",
  flac: "audio",
  aiff: "audio",
  aif: "audio",
  mp4: "video",
  m4v: "video",
  mov: "video",
  webm: "video",
  mkv: "video",
});

/**
 * A file the user brought in. Either the page holds it (dropped in a browser, pasted) and reads
 * it through `arrayBuffer`; or the user offered it to the desktop app (dropped from another
 * application or chosen) and the host copies it by `offeredId`; or the canvas holds it already
 * (an attachment made a card) and it is copied from `storedPath`. The last two never pass
 * through the page.
 */
export interface IncomingFile {
  name: string;
  /** The size in bytes, when known before reading. */
  size?: number;
  /** The host's id of a file the user offered: the host copies it. */
  offeredId?: number;
  /** The canvas-relative path of a file the canvas holds: copied from there. */
  storedPath?: string;
  /** A folder the user brought: nothing is made of it, and the user is told. */
  folder?: boolean;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** Files as a drop hands them on: at once, or once the host has said what the drop brought. */
export type IncomingFiles = readonly IncomingFile[] | Promise<readonly IncomingFile[]>;

/** The text after the last "." in lower case; "" when there is none. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function mediaKindOfName(name: string): FileType | undefined {
  const extension = fileExtension(name);
  return Object.hasOwn(fileTypeTable, extension) ? fileTypeTable[extension] : undefined;
}

/**
 * "my_lecture-notes.pdf" gives "my lecture notes"; a name with nothing left stays whole. Blanks
 * come out single: a name that stands for a colon with " - " or " _ ", as names often must,
 * would otherwise give a title with three blanks in a row.
 */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const title = stem.replace(/[_-]+/g, " ").replace(/\s+/g, " ").trim();
  return title === "" ? name : title;
}
