// What the card reader is given by the page that builds it, and the seam through which a
// document view (a PDF or a book) plugs into its document page.
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import type { ReadingRates } from "../model/rates";

export type BookViewMode = "scroll" | "pages";

/** What the start-up gives the reader. */
export interface ReaderHooks {
  /** The bytes of the card's cover picture, or nothing. */
  coverBytes(card: Card): Promise<Uint8Array | undefined>;
  /** Turns an attachment into a card of its own; absent while the page cannot. */
  makeCard?(cardId: string, attachmentId: string): Promise<void> | void;
  rates(): ReadingRates;
  /** Opens the card's own file in the system's default application (desktop shell only). */
  openWithSystem(card: Card): void;
  /** Opens an attachment's file in the system's default application (desktop shell only). */
  openAttachment(cardId: string, attachmentId: string): void;
  bookView(): BookViewMode;
  setBookView(mode: BookViewMode): void;
  /** The user closed the reader. */
  closed(): void;
}

/**
 * The reader's side of a document page, handed to the document views when the reader is
 * built. Every element belongs to the reader; the views fill them.
 */
export interface ReaderDocumentHost {
  readonly controller: CanvasController;
  readonly hooks: ReaderHooks;
  /** The reader's scroll area (a PDF scrolls inside it). */
  readonly scroller: HTMLElement;
  /** The document page's element, emptied when the document is closed. */
  readonly page: HTMLElement;
  /** The page line in the bar ("p. 3 of 10"). */
  readonly pageLine: HTMLElement;
  /** The bar's tool area for a book: return, reading mode, contents. */
  readonly tools: HTMLElement;
  /** The contents panel of a book, below the bar. */
  readonly contents: HTMLElement;
  /** The bar's "More" key (hidden until a document view shows it) and its menu. */
  readonly moreKey: HTMLButtonElement;
  readonly moreMenu: HTMLElement;
  /** The open card's id, or null; answers that arrive for another card are dropped. */
  openCardId(): string | null;
  onDocumentPage(): boolean;
  /** Shows the main page ("Progress and notes"). */
  showMainPage(): void;
  /** The reading-size block of the main page, which the "More" menu may hold. */
  sizingBlock(): HTMLElement | null;
  /** Closes the main page's reading-speed menu, which holds the same block while open. */
  closeHoursMenu(): void;
}

/**
 * A document page: the reader calls these as the user moves between pages and cards. Each
 * answer of a load is checked by the view against the card still open.
 */
export interface ReaderDocuments {
  /** Shows the card's document; nothing when it already shows this card's. */
  showDocument(card: Card): void;
  /** Ends the reporting of a reading stretch (leaving the document page or the card). */
  endReading(): void;
  /** Drops the document and its view. */
  closeDocument(): void;
  /** A book page turned by a key; false when nothing turned. */
  turnPage(direction: 1 | -1, mirrored: boolean): boolean;
  /** Brings the bar's tools and "More" key up to date for the page shown. */
  showTools(): void;
  /** Closes the document's open menu or panel; false when none was open. */
  closeMenus(): boolean;
  /** A press on the reader landed at this target: menus outside it close. */
  pressed?(target: Node): void;
}

/** Makes the document page once the reader's elements exist. */
export type ReaderDocumentsFactory = (host: ReaderDocumentHost) => ReaderDocuments;
