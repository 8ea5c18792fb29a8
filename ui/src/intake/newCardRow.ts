// The small toolbar above a card being made (or looked up): write into the card, search a book,
// film or series by title, or make it from a file. The cards themselves are made and resolved by
// the capture controller.
import { detailAtLeast, worldRectToScreen } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import type { TitleKind, TitleMatch } from "../capture";
import { productName } from "../model/identity";
import { SwitchControl, createKeyButton, type SwitchHandle } from "../controls";
import type { Card } from "../model/card";
import { mediaKindOfName } from "../model/files";
import type { IconName } from "../model/iconPaths";
import { titleSearchText } from "../model/links";
import type { ReadingRates } from "../model/rates";
import { clamp, type Point, type Rect } from "../model/rect";
import type { Fetcher } from "../services/webFetcher";
import type { CaptureController } from "./captureController";
import { noTitleServiceText, TitlePicker, titleKindsText } from "./titlePicker";

export type RowMode = "write" | "book" | "film";

interface ModeChoice {
  value: RowMode;
  label: string;
  icon: IconName;
  tooltip: string;
  kinds: TitleKind[];
  placeholder: string;
}

export const rowModes: readonly ModeChoice[] = [
  {
    value: "write",
    label: "Write",
    icon: "edit",
    tooltip: "Write text or paste a link",
    kinds: [],
    placeholder: "",
  },
  {
    value: "book",
    label: "Book",
    icon: "book",
    tooltip: "Search for a book by title",
    kinds: ["book"],
    placeholder: "Book title",
  },
  {
    value: "film",
    label: "Film or TV",
    icon: "film",
    tooltip: "Search for a film or TV series by title",
    kinds: ["film", "series"],
    placeholder: "Film or TV series title",
  },
];

export const writePlaceholder = "Write or paste a link. The first line becomes the card title.";
export const newCardHint = "↑ ↓ to browse · Enter to add · Esc to go back";
export const newCardNoMatches = "No matches. Try a different title, or select Write.";
export const replaceHint = "↑ ↓ to browse · Enter to replace · Esc to cancel";
export const replaceNoMatches = "No matches. Try a different title.";
/** The hints where no service of this build looks up what is searched: nothing to browse or add. */
export const newCardOfflineHint = "Esc to go back";
export const replaceOfflineHint = "Esc to cancel";

/** Said in place of matches when no service looks up the kinds searched for a new card. */
export function newCardNoService(kinds: readonly TitleKind[]): string {
  return `${productName} can't add ${titleKindsText(kinds)} by its title without a lookup service, and this build has none. Select Write to make the card yourself.`;
}
export const unusableFilesHint = "This file type can't be used to create a card.";

/** What the user is told of chosen files none of which makes a card: which files, and why. */
export function unusableFilesText(names: readonly string[]): string {
  const listed = names.map((name) => `“${name}”`).join(", ");
  const what =
    names.length === 1
      ? unusableFilesHint.slice(0, -1)
      : "These file types can't be used to create a card";
  return `${what}: ${listed}. Choose a PDF, EPUB, DOCX, text, Markdown, audio or video file.`;
}
export const noWorkspaceText = "A card is made before a workspace is open";
export const acceptedFiles = ".pdf,.epub,.docx,.txt,.md,.markdown,audio/*,video/*";

/** Room kept between the row or panel and the edges of the canvas. */
const edgePx = 8;
/** The row stands this far above its card. */
const rowGapPx = 20;
/** The panel hangs this far below the row. */
const panelGapPx = 8;

export function replaceHeading(title: string): string {
  return `Replace “${title}” with…`;
}

export interface NewCardSource {
  capture: CaptureController;
  fetcher(): Promise<Fetcher>;
  rates(): ReadingRates;
}

export interface NewCardRowHooks {
  flashHint(text: string): void;
  /** Tells a failure the user must read, with what failed; the hint line where not given. */
  notify?(text: string): void;
}

function div(className: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  return element;
}

export class NewCardRow {
  readonly row = div("card-actions new-card-row");
  readonly search = div("new-card-search");
  readonly heading = div("new-card-heading");
  readonly hint = div("new-card-hint");
  readonly fileInput = document.createElement("input");
  readonly picker: TitlePicker;
  private source: NewCardSource | undefined;
  view: RowMode = "write";
  replacing: string | undefined;
  private shownId: string | undefined;
  private rowKey = "";
  private views: SwitchHandle<RowMode> | undefined;

  constructor(
    private readonly root: HTMLElement,
    private readonly app: CanvasController,
    private readonly hooks: NewCardRowHooks,
  ) {
    this.row.setAttribute("role", "toolbar");
    this.row.setAttribute("aria-label", "New card");
    this.row.hidden = true;
    this.search.hidden = true;
    this.picker = new TitlePicker(
      () => this.need().fetcher(),
      () => this.source?.rates() ?? this.app.rates(),
      (match) => this.pick(match),
    );
    this.picker.onSearchable = () => this.showHint();
    this.search.append(this.heading, this.picker.element, this.hint);
    this.search.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      this.back();
    });
    this.fileInput.type = "file";
    this.fileInput.multiple = true;
    this.fileInput.accept = acceptedFiles;
    this.fileInput.className = "new-card-file";
    this.fileInput.hidden = true;
    this.fileInput.addEventListener("change", () => this.filesChosen());
    root.append(this.row, this.search, this.fileInput);
    app.onFrame(() => this.update());
  }

  setSource(source: NewCardSource): void {
    this.source = source;
  }

  get isActive(): boolean {
    return this.activeId() !== undefined;
  }

  need(): NewCardSource {
    if (this.source === undefined) throw new Error(noWorkspaceText);
    return this.source;
  }

  /**
   * Begins a new blank card at a canvas point, or where new cards go. Keys typed from now on
   * are the card's text, also those typed before its writer has opened.
   */
  async start(point?: Point): Promise<void> {
    const capture = this.source?.capture;
    if (capture === undefined) return;
    this.app.content.holdTyping();
    const fresh = capture.newCardId();
    if (point === undefined && fresh !== undefined && capture.isBlankNewCard(fresh)) {
      this.setView("write");
      return;
    }
    await this.writeMade(capture, capture.addBlank(point));
  }

  /** Begins a new card of a drawn size, which takes the keys typed from now on. */
  async startDrawn(rect: Rect): Promise<void> {
    const capture = this.source?.capture;
    if (capture === undefined) return;
    this.app.content.holdTyping();
    await this.writeMade(capture, capture.addDrawn(rect));
  }

  /**
   * Opens the writer of the card made; without one, keys are the canvas's again. A card
   * whose writing ended as it landed (the application ending) opens none.
   */
  private async writeMade(
    capture: CaptureController,
    making: Promise<Card | undefined>,
  ): Promise<void> {
    const card = await making.catch((error: unknown) => {
      this.app.content.dropTyping();
      throw error;
    });
    if (card === undefined) return this.app.content.dropTyping();
    if (capture.newCardId() !== card.id) return;
    if (!this.app.content.endTypingFor(card.id)) this.write(card);
  }

  /** Begins looking up the title of an existing card. */
  lookUp(cardId: string): void {
    const card = this.app.scene.cards.get(cardId);
    if (card === undefined || this.source === undefined) return;
    this.app.view.select(cardId);
    this.app.motion.fitCard(cardId);
    this.replacing = cardId;
    this.picker.clear();
    this.setView(card.type === "film" || card.type === "series" ? "film" : "book");
  }

  write(card: Card): void {
    this.app.content.editContent(card.id, writePlaceholder);
    this.update();
  }

  activeId(): string | undefined {
    return this.replacing ?? this.source?.capture.newCardId();
  }

  setView(mode: RowMode): void {
    this.view = mode;
    if (mode === "write") {
      this.picker.clear();
      this.update();
      const fresh = this.source?.capture.newCardId();
      if (fresh !== undefined) this.app.content.editContent(fresh, writePlaceholder);
      return;
    }
    const choice = rowModes.find((m) => m.value === mode) as ModeChoice;
    const replaced =
      this.replacing === undefined ? undefined : this.app.scene.cards.get(this.replacing);
    const prefill =
      replaced !== undefined
        ? replaced.title
        : titleSearchText(this.source?.capture.newCardText() ?? "");
    if (prefill !== undefined && this.picker.input.value.trim() === "")
      this.picker.input.value = prefill;
    this.picker.setKinds(choice.kinds, choice.placeholder);
    this.update();
    this.picker.focus();
  }

  back(): void {
    if (this.replacing !== undefined) this.close();
    else this.setView("write");
  }

  close(): void {
    this.replacing = undefined;
    this.update();
  }

  /** Ends the writing of the new card (the "Finish" button). */
  finish(): void {
    const capture = this.source?.capture;
    const id = capture?.newCardId();
    if (capture === undefined || id === undefined) return;
    if (this.app.content.isWriting(id)) this.app.content.finishWriting(id);
    else this.app.content.finishContent(id, capture.newCardText());
  }

  pick(match: TitleMatch): void {
    const capture = this.need().capture;
    if (this.replacing !== undefined) {
      capture.replaceWithTitle(this.replacing, match);
      this.close();
      return;
    }
    capture.newCardToTitle(match);
    this.update();
  }

  private filesChosen(): void {
    const files = [...(this.fileInput.files ?? [])];
    this.fileInput.value = "";
    if (files.length === 0) return;
    if (!files.some((file) => mediaKindOfName(file.name) !== undefined)) {
      const text = unusableFilesText(files.map((file) => file.name));
      if (this.hooks.notify) this.hooks.notify(text);
      else this.hooks.flashHint(text);
      return;
    }
    this.need().capture.newCardToFiles(files);
  }

  /** Keeps the row with its card on every frame; ends a new card that lost the selection. */
  update(): void {
    const capture = this.source?.capture;
    if (this.replacing !== undefined && this.app.selectedId !== this.replacing)
      this.replacing = undefined;
    const fresh = capture?.newCardId();
    if (this.replacing === undefined && capture !== undefined && fresh !== undefined) {
      const away = this.app.selectedId !== fresh && !this.app.content.isWriting(fresh);
      // Keys held for it end its writing themselves, once they have all come.
      if (away && !this.app.content.holdsTypingFor(fresh)) {
        this.app.content.finishContent(fresh, capture.newCardText());
      }
    }
    const id = this.activeId();
    if (id !== this.shownId) {
      this.shownId = id;
      if (this.replacing === undefined) {
        this.view = "write";
        this.picker.clear();
      }
    }
    const card = id === undefined ? undefined : this.app.scene.cards.get(id);
    if (card === undefined || !detailAtLeast(this.app.view.detailLevelOf(card.id), "mid")) {
      this.row.hidden = true;
      this.search.hidden = true;
      return;
    }
    const key = `${card.id}|${this.replacing !== undefined}`;
    if (key !== this.rowKey) {
      this.rowKey = key;
      this.build(card);
    }
    this.views?.set(this.view);
    this.row.hidden = false;
    this.search.hidden = this.view === "write";
    this.place(card);
  }

  private place(card: Card): void {
    const screen = worldRectToScreen(this.app.camera, this.app.viewport, card.rect);
    const width = this.root.clientWidth;
    const height = this.root.clientHeight;
    const centre = screen.x + screen.w / 2;
    const x = (w: number) => clamp(centre - w / 2, edgePx, width - w - edgePx);
    const rowTop = Math.max(edgePx, screen.y - this.row.offsetHeight - rowGapPx);
    this.row.style.transform = `translate(${Math.round(x(this.row.offsetWidth))}px, ${Math.round(rowTop)}px)`;
    if (this.search.hidden) return;
    const top = rowTop + this.row.offsetHeight + panelGapPx;
    this.search.style.maxHeight = `${Math.max(0, height - top - edgePx)}px`;
    this.search.style.transform = `translate(${Math.round(x(this.search.offsetWidth))}px, ${Math.round(top)}px)`;
  }

  /** The keys the search takes: none to browse or add where no service looks titles up. */
  private showHint(): void {
    const lookingUp = this.replacing !== undefined;
    const online = this.picker.canLookUp;
    this.hint.textContent = lookingUp
      ? online
        ? replaceHint
        : replaceOfflineHint
      : online
        ? newCardHint
        : newCardOfflineHint;
  }

  build(card: Card): void {
    const lookingUp = this.replacing !== undefined;
    const choices = rowModes
      .filter((mode) => !lookingUp || mode.value !== "write")
      .map((mode) => ({
        value: mode.value,
        label: mode.label,
        icon: mode.icon,
        title: mode.tooltip,
      }));
    this.views = SwitchControl<RowMode>({
      name: "Make the card from",
      size: "card",
      choices,
      value: this.view,
      onChoose: (mode) => this.setView(mode),
    });
    this.showHint();
    if (lookingUp) {
      this.heading.hidden = false;
      this.heading.textContent = replaceHeading(card.title);
      this.picker.setNoMatches(replaceNoMatches);
      this.picker.setNoService(noTitleServiceText);
      const cancel = createKeyButton({
        label: "Cancel",
        title: "Cancel (Esc)",
        size: "card",
        onClick: () => this.close(),
      });
      this.row.replaceChildren(this.views.element, cancel);
      return;
    }
    this.heading.hidden = true;
    this.picker.setNoMatches(newCardNoMatches);
    this.picker.setNoService(newCardNoService);
    const file = createKeyButton({
      label: "File…",
      title: "Create a card from a file",
      icon: "file",
      size: "card",
      onClick: () => this.fileInput.click(),
    });
    const finish = createKeyButton({
      label: "Finish",
      title: "Finish (Esc)",
      icon: "check",
      kind: "primary",
      size: "card",
      onClick: () => this.finish(),
    });
    finish.classList.add("new-card-finish");
    this.row.replaceChildren(this.views.element, file, finish);
  }
}
