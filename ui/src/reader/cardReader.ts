// The card reader: the full view of one card, a book-like panel over the canvas on a blurred
// scrim. It has four pages (the main page, the document, the attachments and the attachment
// viewer), keys of its own, a player for a recording, and notes written in place. It changes
// nothing itself: every change goes through the canvas controller.
import type { CanvasController } from "../canvas/controller";
import { worldRectToScreen } from "../canvas/camera";
import {
  attachmentKindsSummary,
  attachmentsSummary,
  sortedAttachments,
} from "../model/attachments";
import type { Attachment, Card } from "../model/card";
import { cardEpubFile, cardPdfFile } from "../model/cardOpen";
import { FocusTrap } from "../controls";
import { isTextTarget } from "../controls/contextMenu";
import { createIcon } from "../model/icons";
import type { Rect } from "../model/rect";
import { shellCan } from "../shell";
import { OffsetHold } from "./offsetHold";
import { ReaderNotice } from "./readerNotice";
import { markFeature } from "../services/usageMarks";
import { AttachmentGrid, type AttachmentLoaders } from "./attachmentTiles";
import { AttachmentViewer } from "./attachmentViewer";
import { el, flatButton } from "./dom";
import { ReaderMainPage } from "./mainPage";
import { MediaPlayer } from "./mediaPlayer";
import { memoryCopyOf } from "./memoryCopy";
import type { ReaderDocuments, ReaderDocumentsFactory, ReaderHooks } from "./readerPorts";
import { homePageOf, readerLayoutOf, readerPages, type ReaderPageName } from "./readerText";

/** How long the book takes to shrink back into its card before the overlay hides (ms). */
export const readerCloseMs = 220;
/** A book smaller than this counts as this big when scaled (px). */
const minBookSizePx = 1;
/** The grow and shrink transforms never scale below this. */
const minScale = 0.01;
/** A book whose card is gone shrinks to this share of its size. */
const goneScale = 0.98;

export type OpenHow = "notes" | "content" | "read";

export class CardReader {
  readonly element = el("div", "reader");
  readonly book = el("section", "reader-book");
  readonly scroller = el("div", "reader-scroll");
  /** Below the scroll area: what stays in reach while the page scrolls (the main page's entries). */
  private readonly foot = el("div", "reader-foot");
  private readonly back = el("button", "reader-back");
  private readonly backLabel = el("span", "reader-back-label");
  readonly pageLine = el("span", "reader-page-line");
  readonly tools = el("div", "reader-tools");
  readonly moreKey: HTMLButtonElement;
  readonly moreMenu = el("div", "reader-contents reader-menu");
  readonly contents = el("div", "reader-contents");
  readonly documentPage = el("div", "reader-page is-wide reader-document");
  private readonly attachmentsPage = el("div", "reader-page is-wide reader-attachments");
  private readonly attachmentsKind = el("div", "reader-kind");
  private readonly attachmentsTitle = el("h1", "reader-title");
  private readonly notice = new ReaderNotice();
  private readonly offsetHold: OffsetHold;
  private readonly main: ReaderMainPage;
  private readonly grid: AttachmentGrid;
  readonly viewer: AttachmentViewer;
  private documents: ReaderDocuments | null = null;
  private cardId: string | null = null;
  private page: ReaderPageName = "main";
  private attachmentsFrom: ReaderPageName = "main";
  private viewerFrom: ReaderPageName = "main";
  private readonly positions = new Map<string, number>();
  private player: MediaPlayer | null = null;
  private closing: ReturnType<typeof setTimeout> | null = null;
  private readonly focusTrap = new FocusTrap(this.book);

  constructor(
    parent: HTMLElement,
    private readonly controller: CanvasController,
    private readonly hooks: ReaderHooks,
  ) {
    this.element.hidden = true;
    this.book.setAttribute("role", "dialog");
    this.book.setAttribute("aria-modal", "true");
    this.scroller.tabIndex = -1;
    this.offsetHold = new OffsetHold(this.scroller, this.element);
    this.moreKey = flatButton("More", "more", () => undefined, "reader-more");
    this.moreKey.hidden = true;
    this.moreMenu.setAttribute("role", "menu");
    this.moreMenu.hidden = true;
    this.contents.setAttribute("role", "menu");
    this.contents.hidden = true;
    this.tools.hidden = true;
    this.main = new ReaderMainPage(controller, hooks, {
      openCard: () => this.openCard(),
      scroller: this.scroller,
      onMainPage: () => this.page === "main",
      restoreMainOffset: () => this.restoreOffset("main"),
      showAttachments: () => this.showPage("attachments"),
      openViewer: (card, attachment) => this.openViewer(card, attachment),
      newNote: () => this.newNote(),
      loaders: (cardId) => this.loaders(cardId),
      closeOtherMenus: () => this.documents?.closeMenus(),
    });
    this.grid = new AttachmentGrid({
      loaders: (card) => this.loaders(card.id),
      open: (card, attachment) => this.openViewer(card, attachment),
      remove: (card, attachment) => controller.content.removeAttachment(card.id, attachment.id),
    });
    this.viewer = this.makeViewer();
    this.buildBar();
    this.buildAttachmentsPage();
    this.foot.append(this.main.entries);
    this.foot.hidden = true;
    this.book.append(this.scroller, this.foot, this.contents, this.moreMenu, this.notice.element);
    this.element.append(this.book);
    this.element.addEventListener("pointerdown", (event) => this.pressed(event));
    parent.append(this.element);
  }

  /** Plugs the document views in: PDF and EPUB cards then open on their document page. */
  useDocuments(factory: ReaderDocumentsFactory): void {
    this.documents = factory({
      controller: this.controller,
      hooks: this.hooks,
      scroller: this.scroller,
      page: this.documentPage,
      pageLine: this.pageLine,
      tools: this.tools,
      contents: this.contents,
      moreKey: this.moreKey,
      moreMenu: this.moreMenu,
      openCardId: () => this.cardId,
      onDocumentPage: () => this.cardId !== null && this.page === "document",
      showMainPage: () => this.showPage("main"),
      sizingBlock: () => (this.main.sizing.hidden ? null : this.main.sizing),
      closeHoursMenu: () => this.main.showHoursMenu(false),
    });
  }

  get isOpen(): boolean {
    return this.cardId !== null;
  }

  /** Tells the user something while the reader covers the rest of the window. */
  tell(text: string): void {
    this.notice.show(text);
  }

  get openCardId(): string | null {
    return this.cardId;
  }

  get currentPage(): ReaderPageName | null {
    return this.cardId === null ? null : this.page;
  }

  private openCard(): Card | undefined {
    return this.cardId === null ? undefined : this.controller.scene.cards.get(this.cardId);
  }

  private homePage(card: Card): ReaderPageName {
    return homePageOf(card, this.documents !== null);
  }

  // Opening and closing.

  open(cardId: string, how: OpenHow = "content"): void {
    const card = this.controller.scene.cards.get(cardId);
    if (card === undefined) return;
    const same = this.cardId === cardId;
    if (!same) {
      markFeature("full-view");
      if (cardPdfFile(card) !== undefined) markFeature("read-pdf");
      if (cardEpubFile(card) !== undefined) markFeature("read-epub");
      if (this.cardId !== null) this.leaveCard();
    }
    this.cardId = cardId;
    this.cancelClosing();
    const home = this.homePage(card);
    if (!same) {
      this.page = home;
      this.attachmentsFrom = home;
      this.main.forgetInside();
      const layout = this.main.layOut(card);
      this.book.classList.remove("is-text", "is-elsewhere", "is-recording");
      this.book.classList.add(`is-${layout}`);
      this.main.loadTexts(card);
      if (layout === "recording") this.loadRecording(card);
    }
    this.describe(card);
    const notes = how === "notes" && sortedAttachments(card).length > 0;
    this.showPage(notes ? "attachments" : home, true);
    if (!same) this.grow(card);
    // Only now is the overlay shown, and so able to take the focus; a field being typed in
    // keeps it.
    const focused = document.activeElement;
    this.focusTrap.open(isTextTarget(focused) ? (focused as HTMLElement) : undefined);
    this.focusScroller();
  }

  close(): void {
    const card = this.openCard();
    if (this.cardId === null) return;
    this.leaveCard();
    this.cardId = null;
    this.focusTrap.close();
    this.shrink(card?.rect);
    this.hooks.closed();
  }

  /** The open card was trashed or archived: everything stops, nothing is handed over. */
  cardRemoved(cardId: string): void {
    if (this.cardId !== cardId) return;
    this.stopPlayer();
    this.documents?.endReading();
    this.documents?.closeDocument();
    this.viewer.discard();
    this.cardId = null;
    this.focusTrap.close();
    this.shrink(undefined);
  }

  /** Leaves the open card: its place is remembered and its player, document and note let go. */
  private leaveCard(): void {
    this.rememberOffset();
    this.notice.hide();
    this.showMore(false);
    this.main.showHoursMenu(false);
    this.stopPlayer();
    this.documents?.endReading();
    this.documents?.closeDocument();
    this.viewer.close();
  }

  private cancelClosing(): void {
    if (this.closing !== null) clearTimeout(this.closing);
    this.closing = null;
  }

  // Growing and shrinking.

  private screenRect(rect: Rect): Rect {
    return worldRectToScreen(this.controller.camera, this.controller.viewport, rect);
  }

  private transformTo(target: Rect): string {
    const overlay = this.element.getBoundingClientRect();
    const book = this.book.getBoundingClientRect();
    const left = book.left - overlay.left;
    const top = book.top - overlay.top;
    const width = Math.max(minBookSizePx, this.book.offsetWidth || book.width);
    const height = Math.max(minBookSizePx, this.book.offsetHeight || book.height);
    const sx = Math.max(minScale, target.w / width);
    const sy = Math.max(minScale, target.h / height);
    return `translate(${target.x - left}px, ${target.y - top}px) scale(${sx}, ${sy})`;
  }

  private grow(card: Card): void {
    this.element.hidden = false;
    this.element.classList.remove("is-open");
    this.book.style.transition = "none";
    this.book.style.transform = "none";
    this.book.style.transform = this.transformTo(this.screenRect(card.rect));
    const opened = this.cardId;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (this.cardId !== opened) return;
        this.book.style.transition = "";
        this.book.style.transform = "";
        this.element.classList.add("is-open");
      }),
    );
  }

  private shrink(rect: Rect | undefined): void {
    this.element.classList.remove("is-open");
    if (rect !== undefined) {
      this.book.style.transform = this.transformTo(this.screenRect(rect));
    } else {
      this.book.style.transform = `scale(${goneScale})`;
    }
    this.cancelClosing();
    this.closing = setTimeout(() => this.finishClosing(), readerCloseMs);
  }

  private finishClosing(): void {
    this.closing = null;
    this.element.hidden = true;
    this.book.style.transform = "";
    this.grid.clear();
    this.main.clear();
    this.documents?.closeDocument();
  }

  // Pages.

  showPage(page: ReaderPageName, force = false): void {
    const card = this.openCard();
    if (card === undefined) return;
    const changed = page !== this.page;
    if (changed) this.rememberOffset();
    if (changed && this.page === "viewer") this.viewer.close();
    if (changed && this.page === "document") this.documents?.endReading();
    if (page === "attachments" && (this.page === "main" || this.page === "document")) {
      this.attachmentsFrom = this.page;
    }
    this.page = page;
    if (page === "attachments") this.grid.setCard(card);
    if (page === "main") this.main.buildInside(card);
    if (changed || force || this.scroller.firstChild !== this.pageElement(page)) {
      this.scroller.replaceChildren(this.pageElement(page));
    }
    for (const name of readerPages) this.book.classList.toggle(`on-${name}`, name === page);
    this.foot.hidden = page !== "main";
    this.pageLine.hidden = page !== "document";
    this.documents?.showTools();
    if (page === "viewer") {
      this.offsetHold.release();
      this.scroller.scrollTop = 0;
    } else this.restoreOffset(page);
    if (page === "document") this.documents?.showDocument(card);
    this.focusScroller();
    this.showBack(card);
  }

  /**
   * The scroll area takes the keys, so that Page Down, End or Space scroll the page at once,
   * without a click in it first; a field being typed in keeps them.
   */
  private focusScroller(): void {
    if (isTextTarget(document.activeElement)) return;
    this.scroller.focus({ preventScroll: true });
  }

  private pageElement(page: ReaderPageName): HTMLElement {
    switch (page) {
      case "main":
        return this.main.element;
      case "document":
        return this.documentPage;
      case "attachments":
        return this.attachmentsPage;
      case "viewer":
        return this.viewer.element;
    }
  }

  /** A page left before it grew to its restored offset keeps that offset. */
  private rememberOffset(): void {
    if (this.cardId !== null) {
      const offset = this.offsetHold.held ?? this.scroller.scrollTop;
      this.positions.set(`${this.cardId}:${this.page}`, offset);
    }
    this.offsetHold.release();
  }

  private restoreOffset(page: ReaderPageName): void {
    const offset = this.positions.get(`${this.cardId}:${page}`) ?? 0;
    // Only the main page grows under its offset (its text's images); the document views move
    // the scroll themselves as they add chapters and pages, and a hold would fight them.
    if (page === "main") {
      this.offsetHold.hold(this.main.element, offset);
    } else {
      this.offsetHold.release();
      this.scroller.scrollTop = offset;
    }
  }

  stepBack(): void {
    const card = this.openCard();
    if (card === undefined) return;
    if (this.page === "viewer") {
      const last = this.viewer.currentId;
      this.showPage(this.viewerFrom);
      if (this.viewerFrom === "attachments" && last !== null) {
        this.grid.tileFor(last)?.focus({ preventScroll: true });
      }
    } else if (this.page === "attachments") {
      this.showPage(this.attachmentsFrom);
    } else if (this.page !== this.homePage(card)) {
      this.showPage(this.homePage(card));
    }
  }

  escape(): void {
    if (this.main.hoursMenuOpen) {
      this.main.showHoursMenu(false);
      return;
    }
    if (this.documents?.closeMenus()) return;
    if (!this.moreMenu.hidden) {
      this.showMore(false);
      return;
    }
    const card = this.openCard();
    if (card === undefined) return;
    if (this.page === this.homePage(card)) this.close();
    else this.stepBack();
  }

  homePageName(): ReaderPageName | null {
    const card = this.openCard();
    return card === undefined ? null : this.homePage(card);
  }

  toggleAttachments(): void {
    const card = this.openCard();
    if (card === undefined || sortedAttachments(card).length === 0) return;
    if (this.page === "attachments" || this.page === "viewer") this.showPage(this.attachmentsFrom);
    else this.showPage("attachments");
  }

  stepAttachment(direction: 1 | -1): boolean {
    return this.page === "viewer" && this.viewer.step(direction);
  }

  turnPage(direction: 1 | -1, mirrored = false): boolean {
    if (this.cardId === null || this.page !== "document") return false;
    return this.documents?.turnPage(direction, mirrored) ?? false;
  }

  togglePlayback(): boolean {
    return this.cardId !== null && (this.player?.toggle() ?? false);
  }

  undo(): void {
    if (this.cardId !== null) this.controller.steps.undoWithin(this.cardId);
  }

  redo(): void {
    if (this.cardId !== null) this.controller.steps.redoWithin(this.cardId);
  }

  // The bar.

  private buildBar(): void {
    const bar = el("div", "reader-bar");
    this.back.type = "button";
    this.back.append(createIcon("left"), this.backLabel);
    this.back.addEventListener("click", () => this.stepBack());
    this.pageLine.hidden = true;
    const close = flatButton(
      "Back to the canvas (Esc)",
      "close",
      () => this.close(),
      "reader-close",
    );
    bar.append(this.back, this.pageLine, this.tools, this.moreKey, close);
    this.book.append(bar);
  }

  private showBack(card: Card): void {
    const home = this.homePage(card);
    this.back.hidden = this.page === home;
    let label = card.title;
    if (this.page === "viewer" && this.viewerFrom === "attachments")
      label = attachmentsSummary(card);
    else if (this.page === "main") label = "Reading";
    this.backLabel.textContent = label;
    this.back.title = this.page === "main" ? "Back to reading (Esc)" : `Back to ${label} (Esc)`;
  }

  private showMore(open: boolean): void {
    this.moreMenu.hidden = !open || this.moreMenu.childElementCount === 0;
  }

  private pressed(event: PointerEvent): void {
    const target = event.target;
    if (!(target instanceof Node)) return;
    if (!this.main.hoursMenu.contains(target) && !this.main.hoursMenu.hidden) {
      const key = this.main.hoursMenu.parentElement?.querySelector(".reader-hours-key");
      if (key === null || key === undefined || !key.contains(target))
        this.main.showHoursMenu(false);
    }
    this.documents?.pressed?.(target);
    if (target === this.element) this.close();
  }

  // Describing.

  private describe(card: Card): void {
    this.book.setAttribute("aria-label", card.title);
    this.main.describe(card);
    const kinds = attachmentKindsSummary(card);
    this.attachmentsKind.replaceChildren(createIcon("paperclip"), el("span", "", kinds || "Notes"));
    this.attachmentsTitle.textContent = attachmentsSummary(card);
    this.showBack(card);
  }

  private buildAttachmentsPage(): void {
    const head = el("div", "reader-page-head");
    const newNote = el("button", "key reader-new-note");
    newNote.type = "button";
    newNote.title = "Add a note to this card";
    newNote.append(createIcon("plus"), el("span", "", "New note"));
    newNote.addEventListener("click", () => this.newNote());
    head.append(this.attachmentsKind, newNote);
    this.attachmentsPage.append(head, this.attachmentsTitle, this.grid.element);
  }

  // Changes of the open card.

  cardChanged(card: Card): void {
    if (card.id !== this.cardId) return;
    this.describe(card);
    this.player?.setCard(card);
    if (this.page === "attachments") this.grid.setCard(card);
    this.viewer.cardChanged(card);
    if (this.page === "attachments" && sortedAttachments(card).length === 0) {
      this.showPage(this.attachmentsFrom);
    }
  }

  /** The window regained focus: texts and notes may have changed on disk. */
  reload(): void {
    const card = this.openCard();
    if (card === undefined) return;
    this.main.loadTexts(card);
    this.viewer.reload();
    this.noteWritten();
  }

  /** A note's text changed: its tiles are built again. */
  noteWritten(): void {
    const card = this.openCard();
    if (card === undefined) return;
    this.grid.clear();
    this.main.forgetInside();
    if (this.page === "attachments") this.grid.setCard(card);
    if (this.page === "main") this.main.buildInside(card);
  }

  // The recording.

  private loadRecording(card: Card): void {
    this.main.playerHost.replaceChildren();
    const id = card.id;
    void this.controller.content
      .loadMedia(id)
      .catch(() => undefined)
      .then((file) => {
        const open = this.openCard();
        if (file === undefined) return;
        if (open?.id !== id || readerLayoutOf(open) !== "recording") {
          file.release();
          return;
        }
        this.stopPlayer();
        this.player = new MediaPlayer(this.main.playerHost, open, file, {
          onPosition: (fraction) => this.controller.content.setPlaybackPosition(id, fraction),
          onSessionEnd: () => this.controller.content.endPlayback(id),
          copyOnFailure: (address) => memoryCopyOf(address),
          openInPlayer: shellCan("open_in_data_folder")
            ? {
                title: open.source.kind === "file" ? open.source.assetPath : open.title,
                run: () => {
                  const now = this.controller.scene.cards.get(id);
                  if (now !== undefined) this.hooks.openWithSystem(now);
                },
              }
            : undefined,
        });
      });
  }

  private stopPlayer(): void {
    this.player?.destroy();
    this.player = null;
  }

  /** The player of the open card, while it has one. */
  get mediaPlayer(): MediaPlayer | null {
    return this.player;
  }

  // Notes and attachments.

  newNote(): void {
    const card = this.openCard();
    if (card === undefined) return;
    const noteId = this.controller.content.addNote(card.id);
    const updated = this.openCard();
    if (noteId === undefined || updated === undefined) return;
    this.openViewerOn(updated, noteId);
    this.viewer.startEditing();
  }

  private openViewer(card: Card, attachment: Attachment): void {
    this.openViewerOn(card, attachment.id);
  }

  private openViewerOn(card: Card, attachmentId: string): void {
    if (this.page !== "viewer") this.viewerFrom = this.page;
    if (!this.viewer.show(card, attachmentId)) return;
    this.showPage("viewer");
  }

  private loaders(cardId: string): AttachmentLoaders {
    const controller = this.controller;
    return {
      serve: (attachment) => controller.content.loadAttachment(cardId, attachment.id),
      play: (attachment) => controller.content.loadAttachmentMedia(cardId, attachment.id),
      preview: (attachment) => controller.content.loadAttachmentPreview(cardId, attachment.id),
      note: (attachment) => controller.content.loadNote(cardId, attachment.id),
    };
  }

  private makeViewer(): AttachmentViewer {
    const controller = this.controller;
    return new AttachmentViewer({
      loaders: (cardId) => this.loaders(cardId),
      setNote: (cardId, attachment, text) =>
        controller.content.setNote(cardId, attachment.id, text),
      tickNote: (cardId, attachment, text) => {
        controller.content.setNote(cardId, attachment.id, text);
        this.noteWritten();
      },
      finishNote: (cardId, attachment, text) => {
        controller.content.finishNote(cardId, attachment.id, text);
        this.noteWritten();
      },
      onNoteEmptied: () => {
        if (this.page === "viewer" && this.viewer.isOpen) this.stepBack();
      },
      remove: (cardId, attachment) => controller.content.removeAttachment(cardId, attachment.id),
      makeCard:
        this.hooks.makeCard &&
        ((cardId, attachment) => void this.hooks.makeCard?.(cardId, attachment.id)),
      openFile: (cardId, attachment) => this.hooks.openAttachment(cardId, attachment.id),
      onEmpty: () => {
        const card = this.openCard();
        if (card !== undefined) this.showPage(this.homePage(card));
      },
    });
  }
}
