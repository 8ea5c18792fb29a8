// The reader's main page: what the card is (kind line with its reading size, title, what was
// looked up, cover), its progress tracker, its text with task boxes, its actions, the first
// attachment tiles, and the entries row that the reader shows in its foot.
import type { CanvasController } from "../canvas/controller";
import { ContentUrlSource } from "../canvas/near/contentUrls";
import { setKeyPressed } from "../controls/keyButton";
import { ProgressTracker } from "../tracking/tracker/progressTracker";
import { pageCountOf } from "../tracking/tracker/trackerText";
import { enableTaskBoxes, renderMarkdownTree } from "../import/markdown/render";
import { attachmentsSummary, sortedAttachments } from "../model/attachments";
import type { Attachment, Card } from "../model/card";
import { displayKind, isDerivedEstimate, isMarkdownCard } from "../model/card";
import { cardDocumentFile, cardReadablePath, cardTextFile, openModeOf } from "../model/cardOpen";
import {
  cardHoursText,
  cardSynopsis,
  cardWhereText,
  creditLines,
  originalTitleOf,
} from "../model/cardTexts";
import { createIcon } from "../model/icons";
import { kindIcons } from "../model/kinds";
import { formatHours } from "../model/labels";
import { stripTitleHeading } from "../model/markdownText";
import { isCardDone } from "../model/progress";
import { aspectForKind } from "../model/sizes";
import { parseMarkdown, toggleTaskOrKeep } from "../model/taskBoxes";
import { isReadingEstimate } from "../model/timeModel";
import { openExternalUrl, shellCan } from "../shell";
import {
  createAttachmentTile,
  type AttachmentLoaders,
  type AttachmentTileHandle,
} from "./attachmentTiles";
import { el } from "./dom";
import type { ReaderHooks } from "./readerPorts";
import {
  fileExtensionLabel,
  readerKindText,
  readerLayoutOf,
  type ReaderLayout,
} from "./readerText";

/** The main page shows this many attachment tiles; the rest are on the attachments page. */
export const stripTileCount = 3;
/** A menu keeps this far from the scroll area's right edge (px). */
export const menuEdgeMarginPx = 12;

export const onlyTitleText = "Only the title so far.";
export const nothingWrittenText = "Nothing written yet.";

/** What the main page asks of the reader around it. */
export interface MainPageFrame {
  openCard(): Card | undefined;
  scroller: HTMLElement;
  onMainPage(): boolean;
  /** Scrolls to the offset remembered for the open card's main page. */
  restoreMainOffset(): void;
  showAttachments(): void;
  openViewer(card: Card, attachment: Attachment): void;
  newNote(): void;
  loaders(cardId: string): AttachmentLoaders;
  /** The "More" menu of the bar closes when the reading-speed menu opens. */
  closeOtherMenus(): void;
}

function hide(element: HTMLElement, hidden: boolean): void {
  element.hidden = hidden;
}

export class ReaderMainPage {
  readonly element = el("article", "reader-page");
  readonly playerHost = el("div", "reader-player");
  readonly sizing = el("div", "reader-sizing");
  readonly hoursMenu = el("div", "menu reader-hours-menu");
  private readonly kind = el("div", "reader-kind");
  private readonly title = el("h1", "reader-title");
  private readonly where = el("p", "reader-where");
  private readonly text = el("div", "md-text reader-text");
  /** The entries row: the reader stands it in its foot, below the page, never over its text. */
  readonly entries = el("div", "reader-entries");
  private readonly strip = el("div", "reader-strip");
  private readonly source = el("div", "reader-source");
  private readonly coverSlot = el("div", "reader-cover-slot");
  private readonly sourceText = el("div", "reader-source-text");
  private readonly originalTitle = el("p", "reader-original-title");
  private readonly credits = el("div", "reader-credits");
  private readonly synopsis = el("div", "reader-synopsis");
  private readonly synopsisText = el("p", "reader-synopsis-text");
  private readonly synopsisToggle = el("button", "reader-synopsis-toggle");
  private readonly actions = el("div", "reader-actions");
  private readonly hoursKey = el("button", "reader-hours-key");
  readonly tracker: ProgressTracker;
  private contentText: { id: string; text: string } | null = null;
  private synopsisOpenFor: string | null = null;
  private insideKey: string | null = null;
  private tiles: AttachmentTileHandle[] = [];
  private coverUrl: string | null = null;
  private images: ContentUrlSource | null = null;
  private sizingFor = "";
  private readonly synopsisObserver: ResizeObserver | null = null;

  constructor(
    private readonly controller: CanvasController,
    private readonly hooks: ReaderHooks,
    private readonly frame: MainPageFrame,
  ) {
    this.tracker = new ProgressTracker(controller);
    this.hoursMenu.setAttribute("role", "menu");
    this.hoursMenu.hidden = true;
    this.hoursKey.type = "button";
    this.hoursKey.title = "Change the reading speed";
    this.hoursKey.setAttribute("aria-haspopup", "menu");
    this.hoursKey.addEventListener("click", (event) => {
      event.stopPropagation();
      this.showHoursMenu(this.hoursMenu.hidden);
    });
    this.synopsisToggle.type = "button";
    this.synopsisToggle.addEventListener("click", () => this.toggleSynopsis());
    this.synopsis.append(this.synopsisText, this.synopsisToggle);
    this.sourceText.append(this.originalTitle, this.credits, this.synopsis, this.actions);
    this.source.append(this.coverSlot, this.sourceText);
    if (typeof ResizeObserver === "function") {
      this.synopsisObserver = new ResizeObserver(() => this.measureSynopsis());
      this.synopsisObserver.observe(this.synopsisText);
    }
  }

  get hoursMenuOpen(): boolean {
    return !this.hoursMenu.hidden;
  }

  /** Places the children of the card's layout on the page and starts its cover. */
  layOut(card: Card): ReaderLayout {
    const layout = readerLayoutOf(card);
    this.text.replaceChildren();
    this.contentText = null;
    const sourceText: HTMLElement[] = [
      this.kind,
      this.title,
      this.originalTitle,
      this.credits,
      this.where,
    ];
    if (cardDocumentFile(card) === undefined) sourceText.push(this.synopsis, this.actions);
    this.sourceText.replaceChildren();
    switch (layout) {
      case "text":
        this.element.replaceChildren(
          this.kind,
          this.title,
          this.where,
          this.tracker.element,
          this.text,
          this.strip,
        );
        break;
      case "elsewhere":
        this.sourceText.append(...sourceText);
        this.element.replaceChildren(this.source, this.tracker.element, this.strip);
        break;
      case "recording":
        this.element.replaceChildren(
          this.playerHost,
          this.kind,
          this.title,
          this.where,
          this.strip,
        );
        break;
    }
    this.releaseCover();
    const hasCover = layout === "elsewhere" && card.cover !== undefined;
    this.source.classList.toggle("has-cover", hasCover);
    this.element.classList.toggle("is-wide", hasCover);
    if (hasCover) this.showCover(card);
    return layout;
  }

  /** Loads the card's text; shown only if the card is still open when it arrives. */
  loadTexts(card: Card): void {
    if (cardReadablePath(card) === undefined) return;
    const id = card.id;
    void this.controller.content
      .loadContent(id)
      .catch(() => "")
      .then((text) => {
        const open = this.frame.openCard();
        if (open?.id !== id) return;
        this.contentText = { id, text };
        this.showText(open, text);
        this.describe(open);
        if (this.frame.onMainPage()) this.frame.restoreMainOffset();
      });
  }

  /** Describes the card: kind line, title, tracker or where line, details, sizing and actions. */
  describe(card: Card): void {
    this.title.textContent = card.title;
    this.title.hidden = isMarkdownCard(card);
    this.describeKind(card);
    const media = readerLayoutOf(card) === "recording";
    this.tracker.element.hidden = media;
    if (media) {
      const where = isCardDone(card) ? "Done" : (cardWhereText(card) ?? "");
      this.where.textContent = where;
      hide(this.where, where === "");
    } else {
      this.tracker.setCard(card);
      hide(this.where, true);
    }
    this.describeDetails(card);
    this.buildSizing(card);
    this.buildActions(card);
    this.buildInside(card);
  }

  private describeKind(card: Card): void {
    const text = readerKindText(card, {
      text: this.contentText?.id === card.id ? this.contentText.text : undefined,
      rates: this.hooks.rates(),
      pages: pageCountOf(card),
    });
    const icon = createIcon(kindIcons[displayKind(card)] ?? kindIcons.task);
    const words = el("span", "reader-kind-text", text);
    const url = card.source.kind === "link" ? card.source.url : "";
    if (url !== "") {
      const link = el("a", "reader-kind-link");
      link.href = url;
      link.title = url;
      link.append(icon, words);
      link.addEventListener("click", (event) => {
        event.preventDefault();
        void openExternalUrl(url);
      });
      this.kind.replaceChildren(link);
    } else {
      this.kind.replaceChildren(icon, words);
    }
    if (isReadingEstimate(card)) {
      this.hoursKey.replaceChildren(el("span", "", cardHoursText(card)), createIcon("chevron"));
      setKeyPressed(this.hoursKey, this.hoursMenuOpen);
      this.kind.append(el("span", "reader-kind-dot", "·"), this.hoursKey, this.hoursMenu);
    } else {
      this.showHoursMenu(false);
    }
  }

  private describeDetails(card: Card): void {
    const original = originalTitleOf(card);
    this.originalTitle.textContent = original ?? "";
    hide(this.originalTitle, original === undefined);
    const credits = creditLines(card);
    this.credits.replaceChildren(...credits.map((line) => el("p", "reader-credit", line)));
    hide(this.credits, credits.length === 0);
    const synopsis = cardSynopsis(card);
    hide(this.synopsis, synopsis === undefined);
    if (this.synopsisText.textContent !== (synopsis ?? "")) {
      this.synopsisText.textContent = synopsis ?? "";
    }
    this.showSynopsisState(card.id);
  }

  private toggleSynopsis(): void {
    const id = this.frame.openCard()?.id;
    if (id === undefined) return;
    this.synopsisOpenFor = this.synopsisOpenFor === id ? null : id;
    this.showSynopsisState(id);
  }

  private showSynopsisState(id: string): void {
    const open = this.synopsisOpenFor === id;
    this.synopsis.classList.toggle("is-open", open);
    this.synopsisToggle.textContent = open ? "Less" : "More";
    this.synopsisToggle.title = open ? "" : "Show full synopsis";
    this.measureSynopsis();
  }

  /** A collapsed synopsis that fits shows no toggle. */
  private measureSynopsis(): void {
    if (this.synopsis.classList.contains("is-open")) {
      this.synopsisToggle.hidden = false;
      return;
    }
    const text = this.synopsisText;
    this.synopsisToggle.hidden = text.scrollHeight <= text.clientHeight + 1;
  }

  // Reading size.

  /** Builds the sizing block of a reading-sized card; hidden for any other card. */
  private buildSizing(card: Card): void {
    if (!isReadingEstimate(card)) {
      this.sizingFor = "";
      this.sizing.replaceChildren();
      this.sizing.hidden = true;
      return;
    }
    const choices = this.controller.model.speedChoices(card.id);
    const key = `${card.id}|${card.updatedAt}|${choices.map((c) => `${c.label}${c.current}${c.hours}`).join()}`;
    this.sizing.hidden = false;
    if (key === this.sizingFor) return;
    this.sizingFor = key;
    const parts: HTMLElement[] = [];
    const estimate = card.estimate;
    if (estimate.kind === "derived" && estimate.basis.measure === "pages") {
      const row = el("div", "reader-sizing-pages");
      row.append(
        this.pagesField(card.id, estimate.basis.count),
        el("span", "reader-sizing-label", "pages"),
      );
      parts.push(row, el("hr", "menu-separator"));
    }
    parts.push(el("div", "reader-sizing-label", "Reading speed"));
    const group = el("div", "reader-speed");
    group.setAttribute("role", "group");
    group.setAttribute("aria-label", "Reading speed");
    for (const choice of choices) {
      const item = el("button", "menu-item");
      item.type = "button";
      item.setAttribute("role", "menuitemradio");
      item.setAttribute("aria-checked", choice.current ? "true" : "false");
      item.title =
        choice.preset === undefined
          ? "Use the reading speeds from Settings"
          : `${choice.preset.minutesPerPage} min per page · ${choice.preset.wordsPerMinute} words per minute`;
      const mark = el("span", "menu-mark");
      if (choice.current) mark.append(createIcon("check"));
      item.append(
        mark,
        el("span", "menu-label", choice.label),
        el("span", "menu-detail", formatHours(choice.hours)),
      );
      item.addEventListener("click", (event) => {
        event.stopPropagation();
        this.controller.model.setReadingSpeed(card.id, choice.speed);
      });
      group.append(item);
    }
    parts.push(group);
    this.sizing.replaceChildren(...parts);
  }

  private pagesField(cardId: string, count: number): HTMLInputElement {
    const field = el("input", "confirm-field reader-pages");
    field.type = "number";
    field.min = "1";
    field.step = "1";
    field.value = String(count);
    field.setAttribute("aria-label", "Pages");
    field.title =
      "This page count sets the card's time and size. You can change it to match your edition.";
    field.addEventListener("change", () => {
      const value = Number(field.value);
      if (
        field.value.trim() !== "" &&
        Number.isFinite(value) &&
        value >= 1 &&
        Math.round(value) !== count
      ) {
        this.controller.model.setPages(cardId, Math.round(value));
      } else {
        field.value = String(count);
      }
    });
    field.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter") field.blur();
      if (event.key === "Escape") {
        field.value = String(count);
        field.blur();
      }
    });
    field.addEventListener("keyup", (event) => event.stopPropagation());
    return field;
  }

  /** Opens or closes the reading-speed menu, which holds the sizing block while open. */
  showHoursMenu(open: boolean): void {
    const canOpen = open && !this.sizing.hidden && this.hoursKey.isConnected;
    if (canOpen) {
      this.frame.closeOtherMenus();
      this.hoursMenu.replaceChildren(this.sizing);
      this.hoursMenu.hidden = false;
      this.placeHoursMenu();
    } else {
      this.hoursMenu.hidden = true;
    }
    setKeyPressed(this.hoursKey, canOpen);
  }

  private placeHoursMenu(): void {
    const anchor = this.hoursKey.getBoundingClientRect();
    const parent = this.kind.getBoundingClientRect();
    const scroller = this.frame.scroller.getBoundingClientRect();
    const left = anchor.left - parent.left;
    this.hoursMenu.style.left = `${left}px`;
    this.hoursMenu.style.top = `${anchor.bottom - parent.top}px`;
    const right = this.hoursMenu.getBoundingClientRect().right;
    const overflow = right - (scroller.right - menuEdgeMarginPx);
    if (overflow > 0) this.hoursMenu.style.left = `${left - overflow}px`;
  }

  // Actions.

  private buildActions(card: Card): void {
    const action = this.actionOf(card);
    this.actions.replaceChildren(...(action === null ? [] : [action]));
    hide(this.actions, action === null);
  }

  private actionOf(card: Card): HTMLElement | null {
    if (cardDocumentFile(card) !== undefined) return null;
    const mode = openModeOf(card);
    const source = card.source;
    if (mode === "browser" && source.kind === "link") {
      return this.actionKey(`Open on ${source.domain}`, source.url, "link", () =>
        this.controller.content.openContent(card.id),
      );
    }
    if (mode === "system" && source.kind === "file" && shellCan("open_in_data_folder")) {
      return this.actionKey(
        `Open ${fileExtensionLabel(source.originalName)}`,
        "Open in default app",
        "file",
        () => this.controller.content.openContent(card.id),
      );
    }
    if (source.kind === "link" && source.url !== "") {
      const link = el("a", "reader-link");
      link.href = source.url;
      link.append(createIcon("link"), el("span", "", source.domain));
      link.addEventListener("click", (event) => {
        event.preventDefault();
        void openExternalUrl(source.url);
      });
      return link;
    }
    return null;
  }

  private actionKey(
    label: string,
    title: string,
    icon: "link" | "file",
    run: () => void,
  ): HTMLElement {
    const key = el("button", "reader-button");
    key.type = "button";
    key.title = title;
    key.append(createIcon(icon), el("span", "", label));
    key.addEventListener("click", run);
    return key;
  }

  // The text.

  private showText(card: Card, text: string): void {
    this.images?.release();
    this.images = new ContentUrlSource((path) =>
      this.controller.content.contentFile(card.id, path),
    );
    const images = this.images;
    const shown = isMarkdownCard(card) ? text : stripTitleHeading(text, card.title);
    if (shown.trim() === "") {
      const words = text.trim() === "" ? nothingWrittenText : onlyTitleText;
      this.text.replaceChildren(el("p", "md-empty", words));
      return;
    }
    const fragment = renderMarkdownTree(
      parseMarkdown(shown),
      (url) => void openExternalUrl(url),
      (path) => images.source(path),
    );
    // Every image is sized at once: the remembered offset counts the heights of all the images
    // above it, and a lazy image far above the offset would never load to take its height.
    for (const image of fragment.querySelectorAll("img")) image.loading = "eager";
    this.text.replaceChildren(fragment);
    if (cardTextFile(card) !== undefined) enableTaskBoxes(this.text, (n) => this.tick(card.id, n));
  }

  private tick(cardId: string, n: number): void {
    const loaded = this.contentText;
    if (loaded === null || loaded.id !== cardId) return;
    const shown = loaded.text;
    const expected = toggleTaskOrKeep(shown, n);
    this.contentText = { id: cardId, text: expected };
    void this.controller.content.tickTask(cardId, n, shown).then((answer) => {
      if (answer === expected) return;
      const open = this.frame.openCard();
      if (open?.id !== cardId) return;
      this.contentText = { id: cardId, text: answer };
      this.showText(open, answer);
    });
  }

  // Entries and strip.

  buildInside(card: Card): void {
    const attachments = sortedAttachments(card);
    const key = [card.id, ...attachments.map((attachment) => attachment.id)].join("|");
    if (key === this.insideKey) return;
    this.insideKey = key;
    for (const tile of this.tiles) tile.dispose();
    this.tiles = [];
    const entries: HTMLElement[] = [];
    if (attachments.length > 0) {
      entries.push(
        this.entry(attachmentsSummary(card), "paperclip", () => this.frame.showAttachments()),
      );
    }
    entries.push(this.entry("New note", "plus", () => this.frame.newNote()));
    this.entries.replaceChildren(...entries);
    const loaders = this.frame.loaders(card.id);
    this.tiles = attachments
      .slice(0, stripTileCount)
      .map((attachment) =>
        createAttachmentTile(attachment, loaders, () => this.frame.openViewer(card, attachment)),
      );
    this.strip.replaceChildren(...this.tiles.map((tile) => tile.element));
    hide(this.strip, attachments.length === 0);
  }

  private entry(text: string, icon: "paperclip" | "plus", run: () => void): HTMLButtonElement {
    const entry = el("button", "reader-entry");
    entry.type = "button";
    entry.append(createIcon(icon), el("span", "", text));
    entry.addEventListener("click", (event) => {
      event.stopPropagation();
      run();
    });
    return entry;
  }

  /** Forgets what the strip shows, so that it is built again (a note's text changed). */
  forgetInside(): void {
    this.insideKey = null;
  }

  // The cover.

  private showCover(card: Card): void {
    const kind = displayKind(card);
    this.coverSlot.style.setProperty("--cover-aspect", String(aspectForKind(kind)));
    const blank = el("div", "reader-cover-blank");
    blank.classList.toggle("is-manual", !isDerivedEstimate(card));
    blank.append(createIcon(kindIcons[kind] ?? kindIcons.task));
    this.coverSlot.replaceChildren(blank);
    const id = card.id;
    void this.hooks
      .coverBytes(card)
      .catch(() => undefined)
      .then((bytes) => {
        if (bytes === undefined || this.frame.openCard()?.id !== id) return;
        this.releaseCover();
        this.coverUrl = URL.createObjectURL(new Blob([bytes as BlobPart]));
        const image = el("img", "reader-cover");
        image.alt = "";
        image.draggable = false;
        image.src = this.coverUrl;
        this.coverSlot.replaceChildren(image);
      });
  }

  /** Lets go of the cover's address and the text's inline images. */
  releaseCover(): void {
    if (this.coverUrl !== null) URL.revokeObjectURL(this.coverUrl);
    this.coverUrl = null;
    this.coverSlot.replaceChildren();
    this.images?.release();
    this.images = null;
  }

  /** Empties the page at the end of a close. */
  clear(): void {
    this.text.replaceChildren();
    this.contentText = null;
    this.insideKey = null;
    for (const tile of this.tiles) tile.dispose();
    this.tiles = [];
    this.releaseCover();
    this.showHoursMenu(false);
  }
}
