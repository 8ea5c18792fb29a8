// The card reader's document page: the reading session that holds the open PDF or book,
// its page line, the book's tools (return, reading mode, contents), and how the place read
// becomes the card's progress, so that the card continues where the user stopped.
import type { Card } from "../model/card";
import { cardDocumentFile, cardEpubFile } from "../model/cardOpen";
import { cardProgress, isCardDone, partAtProgress } from "../model/progress";
import type { BookView as BookViewMode } from "../model/settings";
import { createKeyButton, setKeyPressed } from "../controls/keyButton";
import { SwitchControl, type SwitchHandle } from "../controls/switchControl";
import { menuItem } from "../reader/dom";
import type { ReaderDocuments } from "../reader/readerPorts";
import { fileExtensionLabel } from "../reader/readerText";
import type { BookPosition } from "./bookPlaces";
import type { BookSource } from "./bookSource";
import { BookView } from "./bookView";
import { openDocumentChannel, type ChannelOpener, type DocumentChannel } from "./documentChannel";
import type { PdfPosition } from "./pdfLayout";
import { PdfPageView } from "./pdfPageView";
import { BookOpenError, PdfOpenError } from "./openErrors";
import { RemoteBook } from "./remoteBook";
import { hostFailureWords } from "../shell/hostFailures";
import {
  bookMinMove,
  bookPageLine,
  bookReadingMark,
  contentsIndent,
  isReportableMark,
  pdfPageLine,
  pdfReadingMark,
  type ReadingMark,
} from "./readingMarks";

/**
 * A document file made loadable: its path in the data folder and an address serving it;
 * `release` once it is no longer shown.
 */
export interface ServedDocument {
  path: string;
  url: string;
  release(): void;
}

/** An opened book and how it can be read. */
export interface ReadableBook extends BookSource {
  readonly package: BookSource["package"] & { reading: "fixed" | "maths" | "text" };
}

/** What the reader gives its document page. */
export interface DocumentReaderHost {
  /** The reader's scroll area. */
  scroller: HTMLElement;
  /** The document page's element. */
  page: HTMLElement;
  /** The bar's page line. */
  pageLine: HTMLElement;
  /** The reader's book section, marked while a book is read in pages. */
  section: HTMLElement;
  /** The bar's tool area, filled with the book's tools. */
  tools: HTMLElement;
  /** The contents panel below the bar. */
  contents: HTMLElement;
  /** The bar's "More" key and its menu. */
  moreKey: HTMLButtonElement;
  moreMenu: HTMLElement;
  onDocumentPage(): boolean;
  onMainPage(): boolean;
  /** The open card as it is now, or nothing when no card is open. */
  openCard(): Card | undefined;
  /** The card's own reading-size block when it has one, which the "More" menu holds. */
  sizingBlock(): HTMLElement | null;
  /** Closes the reading-speed menu, which the "More" menu replaces. */
  closeHoursMenu(): void;
  showMainPage(): void;
  loadDocument(cardId: string): Promise<ServedDocument | undefined>;
  setPlaybackPosition(cardId: string, fraction: number): void;
  endPlayback(cardId: string): void;
  openLink(address: string): void;
  bookView(): BookViewMode;
  setBookView(mode: BookViewMode): void;
  /** Opens a file card's file in the system's default app; none outside the desktop shell. */
  openWithSystem?: (card: Card) => void;
  /** Opens a document where it is read: its own process, or (outside the app) this page. */
  openChannel?: ChannelOpener;
}

/** Texts shown in place of books that cannot be set in a reading column, by reading kind. */
export const unreadableBookTexts = {
  fixed:
    "This is a fixed-layout book: each page is a picture laid out by its publisher, with no text to set in a reading column. Pellory does not show these.",
  maths: "This book is mostly equations, which Pellory cannot show yet.",
} as const;

/** The key that opens a document again after its process ended, at the place it was. */
export const tryAgainLabel = "Try again";

interface ContentsEntry {
  title: string;
  depth: number;
}

/** Where a document opened again is shown: a PDF's page, or a book's fraction. */
type Resume = { page: number } | { fraction: number };

interface ReadingSession {
  id: string;
  view: PdfPageView | BookView | null;
  file: ServedDocument | null;
  channel: DocumentChannel | null;
  /** Where the document is opened, when not where the card's progress stands. */
  resume?: Resume;
  /** Its process ended under it, and the reader says so. */
  ended?: boolean;
  logged: ReadingMark | null;
  minMove: number;
  contents: ContentsEntry[];
  /** The contents entry in view, -1 when none. */
  entry: number;
}

export class DocumentReader implements ReaderDocuments {
  private readonly tools: HTMLElement;
  private readonly contents: HTMLElement;
  private reading: ReadingSession | null = null;
  private readonly returnKey: HTMLButtonElement;
  private readonly modeSwitch: SwitchHandle<BookViewMode>;
  private readonly contentsKey: HTMLButtonElement;

  constructor(private readonly host: DocumentReaderHost) {
    this.tools = host.tools;
    this.contents = host.contents;
    this.tools.hidden = true;
    this.returnKey = createKeyButton({
      label: "Return",
      title: "Return to reading position",
      icon: "undo",
      onClick: () => this.book()?.goBack(),
    });
    this.returnKey.hidden = true;
    this.modeSwitch = SwitchControl<BookViewMode>({
      name: "How the book is read",
      size: "bar",
      choices: [
        { value: "scroll", icon: "scroll", title: "Read in a continuous scroll" },
        { value: "pages", icon: "pages", title: "Read in pages, side by side when space allows" },
      ],
      value: host.bookView(),
      onChoose: (mode) => this.setBookMode(mode),
    });
    this.contentsKey = createKeyButton({
      title: "Table of contents",
      icon: "contents",
      onClick: () => this.toggleContents(),
    });
    this.tools.append(this.returnKey, this.modeSwitch.element, this.contentsKey);
    // Both panels take the look of the app's menus.
    this.contents.classList.add("menu");
    host.moreMenu.classList.add("menu");
    this.contents.setAttribute("role", "menu");
    this.contents.hidden = true;
    host.moreKey.setAttribute("aria-haspopup", "menu");
    host.moreKey.addEventListener("click", () => this.showMenu(host.moreMenu.hidden));
  }

  /** The card whose document is loaded, or null. */
  get cardId(): string | null {
    return this.reading?.id ?? null;
  }

  get contentsOpen(): boolean {
    return !this.contents.hidden;
  }

  showDocument(card: Card, resume?: Resume): void {
    if (this.reading?.id === card.id) return;
    this.closeDocument();
    const session: ReadingSession = {
      id: card.id,
      view: null,
      file: null,
      channel: null,
      resume,
      logged: null,
      minMove: 0,
      contents: [],
      entry: -1,
    };
    this.reading = session;
    if (cardEpubFile(card) !== undefined) void this.openBook(session, card);
    else void this.openPdf(session, card);
    this.showTools();
  }

  /**
   * Ends the session's reporting: a place still settling is taken as read, so that a page
   * turned just before leaving is kept, and the change of progress since the session's first
   * report becomes one undo step.
   */
  endReading(): void {
    const session = this.reading;
    if (session === null) return;
    session.view?.settleNow();
    this.host.endPlayback(session.id);
  }

  closeDocument(): void {
    const session = this.reading;
    this.reading = null;
    session?.view?.destroy();
    session?.channel?.close();
    session?.file?.release();
    this.host.pageLine.textContent = "";
    this.host.page.replaceChildren();
    this.showTools();
  }

  /** Turns a book page in page mode; arrow keys are mirrored in a right-to-left book. */
  turnPage(direction: 1 | -1, mirrored: boolean): boolean {
    const book = this.book();
    if (!this.host.onDocumentPage() || book === null || this.contentsOpen) return false;
    const turn = mirrored && book.rightToLeft ? (-direction as 1 | -1) : direction;
    return book.turnPage(turn);
  }

  showTools(): void {
    const book = this.book();
    const onDocument = this.host.onDocumentPage();
    this.tools.hidden = book === null || !onDocument;
    this.contentsKey.hidden = (this.reading?.contents.length ?? 0) === 0;
    const paged = book !== null && onDocument && book.viewMode === "pages";
    if (book !== null) this.modeSwitch.set(book.viewMode);
    this.host.section.classList.toggle("is-paged", paged);
    this.host.page.classList.toggle("is-paged", paged);
    if (book === null) {
      this.returnKey.hidden = true;
      this.showContents(false);
    }
    this.showMoreKey();
  }

  /** The "More" key shows on the main and document pages of a document card whose menu holds something. */
  showMoreKey(): void {
    const card = this.host.openCard();
    const shown = card !== undefined && cardDocumentFile(card) !== undefined;
    const items = shown ? this.menuItems(card) : [];
    this.host.moreKey.hidden = items.length === 0;
    if (items.length === 0) this.showMenu(false);
  }

  showMenu(open: boolean): void {
    const { moreKey, moreMenu } = this.host;
    this.showContents(false);
    if (open) this.host.closeHoursMenu();
    const card = this.host.openCard();
    const items = open && card !== undefined ? this.menuItems(card) : [];
    moreMenu.replaceChildren(...items);
    moreMenu.hidden = items.length === 0;
    setKeyPressed(moreKey, !moreMenu.hidden);
  }

  /** Closes the "More" menu, else the contents panel; false when neither was open. */
  closeMenus(): boolean {
    if (!this.host.moreMenu.hidden) {
      this.showMenu(false);
      return true;
    }
    if (this.contentsOpen) {
      this.showContents(false);
      return true;
    }
    return false;
  }

  /** A press outside the "More" menu or the contents panel, and outside its key, closes it. */
  pressed(target: Node): void {
    const { moreKey, moreMenu } = this.host;
    if (!moreMenu.hidden && !moreMenu.contains(target) && !moreKey.contains(target)) {
      this.showMenu(false);
    }
    if (
      this.contentsOpen &&
      !this.contents.contains(target) &&
      !this.contentsKey.contains(target)
    ) {
      this.showContents(false);
    }
  }

  private menuItems(card: Card): HTMLElement[] {
    const items: HTMLElement[] = [];
    const onDocument = this.host.onDocumentPage();
    if (onDocument) {
      items.push(
        menuItem("Progress and notes", "list", () => {
          this.showMenu(false);
          this.host.showMainPage();
        }),
      );
    }
    const open = this.host.openWithSystem;
    if (open !== undefined && card.source.kind === "file") {
      const label = `Open ${fileExtensionLabel(card.source.originalName)} in default app`;
      items.push(
        menuItem(label, "file", () => {
          this.showMenu(false);
          open(card);
        }),
      );
    }
    if (!onDocument && !this.host.onMainPage()) return [];
    const sizing = this.host.sizingBlock();
    if (sizing === null) return items;
    if (items.length === 0) return [sizing];
    const line = document.createElement("hr");
    line.className = "menu-separator";
    return [sizing, line, ...items];
  }

  setBookMode(mode: BookViewMode): void {
    const book = this.book();
    if (book === null || book.viewMode === mode) return;
    this.host.setBookView(mode);
    book.setMode(mode);
    this.showTools();
    this.host.scroller.focus({ preventScroll: true });
  }

  toggleContents(): void {
    const open = !this.contentsOpen;
    this.showMenu(false);
    this.showContents(open);
  }

  showContents(open: boolean): void {
    const session = this.reading;
    const show = open && this.book() !== null && session !== null && session.contents.length > 0;
    this.contents.hidden = !show;
    setKeyPressed(this.contentsKey, show);
    if (!show || session === null) {
      this.contents.replaceChildren();
      return;
    }
    this.contents.replaceChildren(
      ...session.contents.map((entry, index) => this.contentsItem(entry, index)),
    );
    this.markCurrentEntry();
  }

  /** A settled position becomes the card's progress when it moved far enough. */
  logReading(mark: ReadingMark): void {
    const session = this.reading;
    if (session === null || !this.host.onDocumentPage() || session.logged === null) return;
    const card = this.host.openCard();
    if (card?.id !== session.id || isCardDone(card)) return;
    if (!isReportableMark(session.logged, mark, session.minMove)) return;
    session.logged = mark;
    this.host.setPlaybackPosition(session.id, mark.fraction);
  }

  private book(): BookView | null {
    const view = this.reading?.view;
    return view instanceof BookView ? view : null;
  }

  private isCurrent(session: ReadingSession): boolean {
    return this.reading === session;
  }

  /**
   * Opens the session's document where it is read, and hears when its process ends: the
   * reader then says why in the document's place, with a key that opens it again where it was.
   */
  private async openChannel(
    session: ReadingSession,
    kind: "pdf" | "epub",
  ): Promise<DocumentChannel | undefined> {
    const file = await this.host.loadDocument(session.id);
    if (!this.isCurrent(session)) {
      file?.release();
      return undefined;
    }
    if (file === undefined) throw new Error("The card's file is missing");
    session.file = file;
    const channel = await (this.host.openChannel ?? openDocumentChannel)(file, kind).catch(
      (error: unknown) => {
        // Why the document's process could not open the file, in Pellory's words.
        const reason = hostFailureWords(error instanceof Error ? error.message : String(error));
        throw kind === "pdf" ? new PdfOpenError(reason) : new BookOpenError(reason);
      },
    );
    if (!this.isCurrent(session)) {
      channel.close();
      return undefined;
    }
    session.channel = channel;
    void channel.ended.then((reason) => this.documentEnded(session, reason));
    return channel;
  }

  /** The document's process ended under the reader: its view goes, and the reason shows. */
  private documentEnded(session: ReadingSession, reason: string): void {
    if (!this.isCurrent(session)) return;
    session.ended = true;
    const resume = this.placeNow(session);
    session.view?.destroy();
    session.view = null;
    session.contents = [];
    session.channel = null;
    const card = this.host.openCard();
    this.showFailure(`${reason}.`, card?.id === session.id ? card : null, () => {
      if (!this.isCurrent(session)) return;
      const now = this.host.openCard();
      if (now?.id !== session.id) return;
      this.closeDocument();
      this.showDocument(now, resume);
    });
  }

  /** Where the session's document stands now, for opening it again there. */
  private placeNow(session: ReadingSession): Resume | undefined {
    const view = session.view;
    if (view instanceof PdfPageView) {
      const { page, pages } = view.position();
      return pages > 0 ? { page } : session.resume;
    }
    if (view instanceof BookView) return { fraction: view.position().fraction };
    return session.resume;
  }

  private async openPdf(session: ReadingSession, card: Card): Promise<void> {
    const view = new PdfPageView(this.host.scroller, {
      onView: (position: PdfPosition) => {
        this.host.pageLine.textContent = pdfPageLine(position);
      },
      onSettle: (position: PdfPosition) => this.logReading(pdfReadingMark(position)),
      openLink: (address) => this.host.openLink(address),
    });
    session.view = view;
    this.host.page.classList.add("is-wide");
    this.host.page.replaceChildren(view.element);
    try {
      const [channel, { PdfDocument }] = await Promise.all([
        this.openChannel(session, "pdf"),
        import("./pdfDocument"),
      ]);
      if (channel === undefined) return;
      const progress = isCardDone(card) ? 0 : cardProgress(card);
      const resume = session.resume;
      await view.load(
        (signal) => PdfDocument.open(channel, signal),
        (pages) =>
          resume !== undefined && "page" in resume ? resume.page : partAtProgress(progress, pages),
      );
      if (!this.isCurrent(session) || session.view !== view) return;
      session.logged = pdfReadingMark(view.position());
      this.focusDocument();
    } catch (error) {
      if (!this.isCurrent(session) || session.view !== view) return;
      console.warn("The PDF could not be opened in the reader", error);
      // A reason in Pellory's words (a password, a damaged file, a bound) is shown as it is.
      const known = error instanceof Error && error.name === "PdfOpenError";
      this.showFailure(known ? `${error.message}.` : "Pellory couldn't open this PDF.", null);
    }
  }

  private async openBook(session: ReadingSession, card: Card): Promise<void> {
    this.host.page.classList.remove("is-wide");
    this.host.page.replaceChildren();
    try {
      const channel = await this.openChannel(session, "epub");
      if (channel === undefined) return;
      const book = await RemoteBook.open(channel);
      if (!this.isCurrent(session) || session.channel !== channel) {
        book.close();
        return;
      }
      const kind = book.package.reading;
      if (kind !== "text") {
        this.showFailure(unreadableBookTexts[kind], card);
        return;
      }
      await this.showBook(session, card, book);
    } catch (error) {
      console.warn("The EPUB could not be opened in the reader", error);
      if (!this.isCurrent(session) || session.ended === true) return;
      // A book that fails while its view measures it leaves no view behind.
      session.view?.destroy();
      session.view = null;
      session.contents = [];
      const told = error instanceof Error && error.name === "BookOpenError";
      this.showFailure(told ? `${error.message}.` : "Pellory couldn't open this EPUB.", card);
    }
  }

  private async showBook(session: ReadingSession, card: Card, book: ReadableBook) {
    const view = new BookView(
      this.host.scroller,
      book,
      {
        onView: (position) => this.bookInView(session, position),
        onSettle: (position) => this.logReading(bookReadingMark(position)),
        openLink: (address) => this.host.openLink(address),
        onReturnChange: (canReturn) => {
          this.returnKey.hidden = !canReturn;
        },
      },
      this.host.bookView(),
    );
    session.view = view;
    session.contents = book.package.toc.map(({ title, depth }) => ({ title, depth }));
    this.host.page.replaceChildren(view.element);
    this.showTools();
    const resume = session.resume;
    const fraction =
      resume !== undefined && "fraction" in resume
        ? resume.fraction
        : isCardDone(card)
          ? 0
          : cardProgress(card);
    await view.open(fraction);
    if (!this.isCurrent(session) || session.view !== view) return;
    session.minMove = bookMinMove(view.totalWords);
    session.logged = bookReadingMark(view.position());
    this.focusDocument();
  }

  private bookInView(session: ReadingSession, position: BookPosition): void {
    session.entry = position.entry;
    const title = session.contents[position.entry]?.title;
    this.host.pageLine.textContent = bookPageLine(position.fraction, title);
    if (this.contentsOpen) this.markCurrentEntry();
  }

  private contentsItem(entry: ContentsEntry, index: number): HTMLButtonElement {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "reader-contents-item";
    item.setAttribute("role", "menuitem");
    item.textContent = entry.title;
    item.style.setProperty("--contents-indent", `${contentsIndent(entry.depth)}px`);
    item.addEventListener("click", () => {
      this.showContents(false);
      this.book()?.goToEntry(index);
      this.host.scroller.focus({ preventScroll: true });
    });
    return item;
  }

  private markCurrentEntry(): void {
    const current = this.reading?.entry ?? -1;
    const items = Array.from(this.contents.children) as HTMLElement[];
    items.forEach((item, index) => item.classList.toggle("is-current", index === current));
    const item = items[current];
    if (item !== undefined) {
      this.contents.scrollTop =
        item.offsetTop - (this.contents.clientHeight - item.offsetHeight) / 2;
    }
  }

  private focusDocument(): void {
    if (this.host.onDocumentPage()) this.host.scroller.focus({ preventScroll: true });
  }

  /**
   * A plain note in place of the document; for a book, a key to open it in another app; after
   * its process ended, a key that opens it again.
   */
  private showFailure(text: string, card: Card | null, tryAgain?: () => void): void {
    const note = document.createElement("p");
    note.className = "md-empty";
    note.textContent = text;
    this.host.page.replaceChildren(note);
    if (tryAgain !== undefined) {
      const key = createKeyButton({ label: tryAgainLabel, icon: "undo", onClick: tryAgain });
      key.classList.add("reader-document-again");
      this.host.page.append(key);
    }
    const open = this.host.openWithSystem;
    if (card !== null && card.source.kind === "file" && open !== undefined) {
      const key = createKeyButton({
        label: "Open in default app",
        icon: "file",
        onClick: () => open(card),
      });
      key.classList.add("reader-document-open");
      this.host.page.append(key);
    }
    this.showTools();
  }
}
