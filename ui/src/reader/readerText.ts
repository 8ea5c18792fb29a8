// Pure rules of the card reader: how a card is laid out, which page is its home, the kind
// text of its main page, and the names and icons of its attachment tiles.
import type { Attachment, Card } from "../model/card";
import { cardDocumentFile, cardMediaFile, cardReadablePath } from "../model/cardOpen";
import { attachmentTile, attachmentTitle } from "../model/attachments";
import {
  bookYear,
  cardFailureReason,
  cardHoursText,
  cardKindLine,
  seriesStatusText,
} from "../model/cardTexts";
import type { IconName } from "../model/iconPaths";
import { formatHours } from "../model/labels";
import { countMarkdownWords } from "../model/markdownText";
import type { ReadingRates } from "../model/rates";
import { estimateFromText } from "../model/textCards";
import { isReadingEstimate } from "../model/timeModel";
import { madeOnce } from "../model/madeOnce";

/** The reader's pages, in the order of their `on-<page>` classes. */
export const readerPages = ["main", "document", "attachments", "viewer"] as const;
export type ReaderPageName = (typeof readerPages)[number];

/** How the main page is laid out: around a recording, a text, or facts about something elsewhere. */
export type ReaderLayout = "recording" | "text" | "elsewhere";

export function readerLayoutOf(card: Card): ReaderLayout {
  if (cardMediaFile(card) !== undefined) return "recording";
  if (cardReadablePath(card) !== undefined) return "text";
  return "elsewhere";
}

/**
 * The page a card opens on: its document when it has a PDF or EPUB and the page can show
 * one, else the main page.
 */
export function homePageOf(card: Card, showsDocuments: boolean): ReaderPageName {
  return showsDocuments && cardDocumentFile(card) !== undefined ? "document" : "main";
}

/** "DOCX" from "notes.docx"; "file" when the name has no extension between its ends. */
export function fileExtensionLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "file";
  return name.slice(dot + 1).toUpperCase();
}

const noteDate = madeOnce(
  () => new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" }),
);

/** The tile's label: the attachment's title, and a note's date when it has a valid one. */
export function attachmentLabel(attachment: Attachment): string {
  const title = attachmentTitle(attachment);
  if (attachment.kind !== "note") return title;
  const added = new Date(attachment.addedAt);
  return Number.isNaN(added.getTime()) ? title : `${title} · ${noteDate().format(added)}`;
}

export function attachmentIconName(attachment: Attachment): IconName {
  if (attachment.kind === "link") return "link";
  switch (attachmentTile(attachment)) {
    case "note":
      return "note";
    case "audio":
    case "video":
      return "play";
    default:
      return "file";
  }
}

/** "1 page" or "12 pages". */
function pagesText(count: number): string {
  return `${count} ${count === 1 ? "page" : "pages"}`;
}

export interface KindTextFacts {
  /** The loaded text of the card, when it has one. */
  text?: string;
  rates: ReadingRates;
  pages?: number;
}

/**
 * The kind line's text: the kind, the book's year, the hours (or, for hours the user set on a
 * text that reads in another time, both), the pages and the series' status.
 */
export function readerKindText(card: Card, facts: KindTextFacts): string {
  const pieces = [cardKindLine(card)];
  const year = bookYear(card);
  if (year !== undefined) pieces.push(String(year));
  pieces.push(...hoursPieces(card, facts));
  if (facts.pages !== undefined) pieces.push(pagesText(facts.pages));
  const status = seriesStatusText(card);
  if (status !== undefined) pieces.push(status);
  return pieces.join(" · ");
}

function hoursPieces(card: Card, facts: KindTextFacts): string[] {
  if (card.estimate.kind === "manual" && facts.text !== undefined) {
    if (countMarkdownWords(facts.text) > 0) {
      const set = formatHours(card.hours);
      const read = formatHours(estimateFromText(facts.text, facts.rates).hours);
      if (set !== read) return [`${set} set by you`, `${read} estimated read`];
    }
  }
  if (isReadingEstimate(card)) return [];
  const reason = cardFailureReason(card);
  return reason === undefined ? [cardHoursText(card)] : [cardHoursText(card), reason];
}
