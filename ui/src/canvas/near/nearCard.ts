// A close-up card: the page element laid over a card drawn large on the canvas, showing
// its text, progress and done mark, and, at the `near` level, a working surface with the
// text preview, the progress tracker, a parts editor and an in-place writer.
import { ProgressTracker } from "../../tracking/tracker/progressTracker";
import { loadMarkdownEditor, MarkdownField } from "../../import/markdown/field";
import { parseMarkdownOffThread } from "../../import/markdown/parseOffThread";
import { MarkdownPreview } from "../../import/markdown/preview";
import type { Card, DisplayKind } from "../../model/card";
import { displayKind, isDerivedEstimate, isMarkdownCard } from "../../model/card";
import { cardReadablePath, cardTextFile } from "../../model/cardOpen";
import {
  cardDetailLine,
  cardFailureReason,
  cardHoursText,
  cardStatus,
} from "../../model/cardTexts";
import { createIcon } from "../../model/icons";
import { kindIcons, kindLabels } from "../../model/kinds";
import { formatHours } from "../../model/labels";
import { cardProgress, isCardDone, trackerModeOf } from "../../model/progress";
import type { Rect } from "../../model/rect";
import { toggleTaskOrKeep } from "../../model/taskBoxes";
import { textHead, type TextHead } from "../../model/textHead";
import { formatUnitLines, unitsSummary } from "../../model/units";
import { UnitsHelp } from "../../model/unitsHelp";
import { attachmentCount } from "../../model/attachments";
import { doneMarkPlacement } from "../motion";
import type { DoneMarkState } from "../motion";
import { cardCornerRadius } from "../view/metrics";
import { ContentUrlSource } from "./contentUrls";
import type { NearController } from "./nearController";
import { buildNearParts } from "./nearElements";
import type { NearParts } from "./nearElements";
import {
  attachedText,
  contentKeyOf,
  cutAwayPath,
  doneMarkKey,
  faceTextBytesFor,
  isAtFloor,
  nearMetrics,
  pageTextOf,
  textFloorPx,
} from "./nearText";
import type { TypedAhead } from "./typeAhead";
import { WaveformStrip } from "./waveformStrip";

export const previewPlaceholder = "Nothing written yet.";
export const writerPlaceholder = "Write in Markdown. The first line becomes the card title.";

export { faceTextBytes } from "./nearText";

/** The resting done mark is this many times the card's font size. */
const doneMarkOfFont = 1.5;

interface Placed {
  widthPx: number;
  heightPx: number;
  fontPx: number;
  padPx: number;
}

export class NearCard {
  card: Card;
  readonly element: HTMLDivElement;
  readonly tracker: ProgressTracker;
  readonly help: UnitsHelp;
  placed: Placed = { widthPx: 0, heightPx: 0, fontPx: 0, padPx: 0 };
  /** While the view zooms: how the face as laid out is scaled onto its card. */
  scale: { x: number; y: number } | null = null;
  shownMark = "";
  summary = false;
  inNow = false;
  out = false;
  cut = "";
  kindShown: DisplayKind | null = null;
  writer: MarkdownField | null = null;
  writerOpening = false;
  contentPreview: MarkdownPreview | null = null;
  contentText: string | null = null;
  /** Whether the text shown is all of the card's text, not only its start. */
  contentWhole = true;
  contentLoads = 0;
  /** How much of the text the newest load read; all of it once the text was whole. */
  contentBytes = 0;
  waveform: WaveformStrip | null = null;
  contentKey = "";
  private readonly parts: NearParts;
  private stack: number | null = null;
  private editorOpen = false;
  private resizing = false;
  /** Whether the writer had the keyboard when a resize began. */
  private writerHadFocus = false;
  /** Whether the card is sliding or growing into a new rect: its text waits until it rests. */
  private moving = false;
  /** Whether a load of the text waits for the card to rest. */
  private loadWaiting = false;
  private disposed = false;

  constructor(
    card: Card,
    private readonly controller: NearController,
    private readonly invalidate: () => void,
  ) {
    this.card = card;
    this.tracker = new ProgressTracker(controller, () =>
      controller.content.openCard(card.id, "content"),
    );
    this.parts = buildNearParts(card.id, this.tracker.element);
    this.element = this.parts.element;
    this.help = new UnitsHelp(this.parts.help);
    this.element.style.setProperty("--card-text-floor", `${textFloorPx}px`);
    this.wireEditor();
    this.setCard(card);
  }

  private wireEditor(): void {
    const { editorText, apply, cancel, help } = this.parts;
    editorText.addEventListener("input", () => this.summariseEditor());
    apply.addEventListener("click", () => this.applyEditor());
    cancel.addEventListener("click", () => this.toggleEditor(false));
    help.addEventListener("click", () => this.help.toggle());
  }

  get isWorkedOn(): boolean {
    return this.writer !== null || this.writerOpening || this.editorOpen;
  }

  get isWriting(): boolean {
    return this.writer !== null || this.writerOpening;
  }

  // Placing.

  stackAt(index: number): void {
    if (index === this.stack) return;
    this.stack = index;
    this.element.style.zIndex = String(index);
  }

  /** Cuts holes where later cards, drawn on the canvas beneath, cover this one. */
  cutAway(rect: Rect, covering: readonly Rect[]): void {
    const scale = this.scale;
    // A scaled face is cut in its own units, those of its layout.
    const path =
      scale === null
        ? cutAwayPath(rect, covering)
        : cutAwayPath(
            { x: rect.x, y: rect.y, w: this.placed.widthPx, h: this.placed.heightPx },
            covering.map((r) => ({
              x: rect.x + (r.x - rect.x) / scale.x,
              y: rect.y + (r.y - rect.y) / scale.y,
              w: r.w / scale.x,
              h: r.h / scale.y,
            })),
          );
    if (path === this.cut) return;
    this.cut = path;
    this.element.style.clipPath = path;
  }

  /**
   * Places the face over its card. A card grows into place over many frames: its text is read
   * and laid out once, at the size it comes to rest at, not again at each size it passes.
   * While the view zooms, a face already laid out keeps its layout and is scaled onto its card
   * (laying out a face full of text at every step of a zoom costs a long frame each time);
   * answers whether it was scaled, so that it is laid out again once the zoom has settled.
   */
  place(rect: Rect, moving = false, zooming = false): boolean {
    if (zooming && !moving && this.placeScaled(rect)) return true;
    this.scale = null;
    const style = this.element.style;
    style.transform = `translate(${rect.x}px, ${rect.y}px)`;
    const { fontPx, padPx } = nearMetrics(rect.w);
    const placed = this.placed;
    if (rect.w !== placed.widthPx) style.width = `${rect.w}px`;
    if (rect.h !== placed.heightPx) style.height = `${rect.h}px`;
    if (fontPx !== placed.fontPx) style.setProperty("--card-font", `${fontPx}px`);
    if (padPx !== placed.padPx) style.setProperty("--card-pad", `${padPx}px`);
    if (rect.w !== placed.widthPx || rect.h !== placed.heightPx) {
      style.setProperty("--card-radius", `${cardCornerRadius(rect.w, rect.h)}px`);
    }
    const heightChanged = rect.h !== placed.heightPx;
    this.placed = { widthPx: rect.w, heightPx: rect.h, fontPx, padPx };
    if (heightChanged) this.showFill();
    if (this.help.isOpen) this.help.follow();
    this.moving = moving;
    if (this.loadWaiting) {
      if (!moving) this.loadContent();
      return false;
    }
    // A face grown past the text it read reads more; a writer's own text is not read again.
    const short = this.faceBytes() > this.contentBytes;
    if (short && this.contentPreview !== null && !this.isWriting) this.loadContent();
    return false;
  }

  /**
   * Scales the face as laid out onto the rect; not a face never laid out, nor one being
   * edited, whose fields measure themselves.
   */
  private placeScaled(rect: Rect): boolean {
    const { widthPx, heightPx } = this.placed;
    if (!(widthPx > 0 && heightPx > 0) || this.isWorkedOn) return false;
    const scale = { x: rect.w / widthPx, y: rect.h / heightPx };
    this.scale = scale;
    this.element.style.transform = `translate(${rect.x}px, ${rect.y}px) scale(${scale.x}, ${scale.y})`;
    if (this.help.isOpen) this.help.follow();
    return true;
  }

  /** How much of its text the face reads at its present size. */
  faceBytes(): number {
    const { widthPx, heightPx, fontPx } = this.placed;
    return faceTextBytesFor(widthPx, heightPx, fontPx);
  }

  // Showing the card.

  setCard(card: Card): void {
    this.card = card;
    const p = this.parts;
    const kind = displayKind(card);
    if (kind !== this.kindShown) {
      this.kindShown = kind;
      p.kindIcon.replaceChildren(createIcon(kindIcons[kind]));
      p.kindLabel.textContent = kindLabels[kind];
    }
    p.hours.textContent = cardHoursText(card);
    const reason = cardFailureReason(card) ?? "";
    if (p.reason.textContent !== reason) {
      p.reason.textContent = reason;
      p.reason.hidden = reason === "";
      // The page's tooltip takes the title over; an empty one takes the tooltip away.
      p.hours.title = reason;
    }
    p.floor.hidden = !isAtFloor(card);
    const attachments = attachmentCount(card);
    p.clip.hidden = attachments === 0;
    p.clipCount.textContent = String(attachments);
    if (attachments > 0) p.clip.setAttribute("aria-label", `Attached: ${attachedText(card)}`);
    p.title.textContent = card.title;
    const byline = cardDetailLine(card);
    p.byline.textContent = byline;
    p.byline.hidden = byline === "";
    const progress = cardProgress(card);
    const classes = this.element.classList;
    classes.toggle("has-units", trackerModeOf(card) === "units");
    classes.toggle("is-manual", !isDerivedEstimate(card));
    classes.toggle("has-cover", card.cover !== undefined && cardReadablePath(card) === undefined);
    classes.toggle("has-progress", progress > 0 && progress < 1);
    classes.toggle("is-done", isCardDone(card));
    this.showFill();
    this.showStatus(card);
    this.tracker.setCard(card);
    this.mountPreview(card);
    this.showWaveform(card);
    this.layOutBody();
    const key = contentKeyOf(card);
    if (this.contentPreview !== null && key !== this.contentKey) {
      this.contentKey = key;
      this.loadContent();
    }
  }

  private showStatus(card: Card): void {
    const p = this.parts;
    const status = cardStatus(card);
    p.next.hidden = status.next === undefined;
    if (status.next !== undefined) {
      p.nextTitle.textContent = status.next.title;
      p.nextHours.textContent = formatHours(status.next.hours);
    }
    p.statusText.textContent = status.status;
    p.statusPercent.textContent = status.percent ?? "";
  }

  private showWaveform(card: Card): void {
    const bars = card.waveform ?? [];
    if (bars.length === 0) {
      this.waveform?.dispose();
      this.waveform?.element.remove();
      this.waveform = null;
      return;
    }
    if (this.waveform === null) {
      this.waveform = new WaveformStrip("near-wave");
      this.parts.text.prepend(this.waveform.element);
    }
    this.waveform.set(bars, cardProgress(card));
  }

  /** Summary mode is a read-only digest: no writing, no parts editor, no focus or input. */
  setSummary(summary: boolean): void {
    if (summary === this.summary) return;
    this.summary = summary;
    if (summary) {
      this.finishWriting();
      if (this.editorOpen) this.toggleEditor(false);
    }
    this.element.classList.toggle("is-summary", summary);
    this.element.inert = summary;
  }

  setInNow(inNow: boolean): void {
    if (inNow === this.inNow) return;
    this.inNow = inNow;
    this.element.classList.toggle("is-now", inNow);
    this.parts.now.hidden = !inNow;
  }

  setOut(out: boolean): void {
    if (out === this.out) return;
    this.out = out;
    this.element.classList.toggle("is-out", out);
    this.parts.out.hidden = !out;
  }

  setResizing(resizing: boolean): void {
    if (resizing === this.resizing) return;
    // The faces hide while the card is resized, which takes the keyboard from its writer: it
    // gets it back when the resize ends, so that writing goes on where it was.
    if (resizing) this.writerHadFocus = this.writer !== null && this.hasFocus();
    this.resizing = resizing;
    this.element.classList.toggle("is-resizing", resizing);
    if (!resizing && this.writerHadFocus) this.writer?.focus();
  }

  private hasFocus(): boolean {
    return this.element.contains(this.element.ownerDocument.activeElement);
  }

  showFill(): void {
    const fraction = Math.min(1, cardProgress(this.card));
    this.element.style.setProperty("--fill", `${fraction * 100}%`);
    this.element.style.setProperty("--fill-px", `${fraction * this.placed.heightPx}px`);
  }

  setDoneMark(state: DoneMarkState): void {
    if (!isCardDone(this.card)) return;
    const { widthPx, heightPx, fontPx, padPx } = this.placed;
    const layout = { sizePx: doneMarkOfFont * fontPx, insetPx: padPx };
    const placement = doneMarkPlacement(layout, widthPx, heightPx, state);
    const key = doneMarkKey(placement, state);
    if (key === this.shownMark) return;
    this.shownMark = key;
    const svg = this.parts.done;
    const size = placement.sizePx;
    svg.setAttribute("width", String(size));
    svg.setAttribute("height", String(size));
    const x = placement.centreXPx - size / 2;
    const y = placement.centreYPx - size / 2;
    svg.style.transform = `translate(${x}px, ${y}px)`;
    svg.style.opacity = String(state.shown);
    svg.style.setProperty("--tick-left", String(1 - state.tick));
  }

  // Text.

  /** Mounts the text preview once the card has readable text; boxes tick only in its own file. */
  mountPreview(card: Card): void {
    if (this.contentPreview !== null || cardReadablePath(card) === undefined) return;
    const id = card.id;
    const images = new ContentUrlSource((path) => this.controller.content.contentFile(id, path));
    const onTick = cardTextFile(card) === undefined ? undefined : (n: number) => this.tick(n);
    // The face parses in a worker: a face appears while the card grows and the view moves.
    this.contentPreview = new MarkdownPreview(
      previewPlaceholder,
      images,
      onTick,
      parseMarkdownOffThread,
    );
    this.parts.text.append(this.contentPreview.element);
  }

  /** Asks for the start of the card's text; only the newest load's answer is shown. */
  loadContent(): void {
    // Not yet placed, the face does not know how much of the text it shows.
    if (this.moving || this.placed.widthPx === 0) {
      this.loadWaiting = true;
      return;
    }
    this.loadWaiting = false;
    const load = ++this.contentLoads;
    const id = this.card.id;
    const maxBytes = this.faceBytes();
    this.contentBytes = maxBytes;
    this.controller.content.loadContentHead(id, maxBytes).then(
      (head) => {
        if (!this.disposed && load === this.contentLoads && this.card.id === id) {
          if (head.whole) this.contentBytes = Number.POSITIVE_INFINITY;
          this.showContent(head);
        }
      },
      () => undefined,
    );
  }

  showContent({ text, whole }: TextHead): void {
    this.contentText = text;
    this.contentWhole = whole;
    this.contentPreview?.setText(this.pageText(text));
  }

  pageText(text: string): string {
    return pageTextOf(this.card, text);
  }

  reload(): void {
    if (this.contentPreview !== null) this.loadContent();
  }

  /** Ticks the n-th task box at once, then in the stored file; a stale file shows as it is. */
  tick(n: number): void {
    const shown = this.contentText;
    if (shown === null) return;
    if (!this.contentWhole) {
      this.tickInWholeText(n);
      return;
    }
    const expected = toggleTaskOrKeep(shown, n);
    this.contentLoads++;
    this.contentText = expected;
    this.contentPreview?.adopt(this.pageText(expected));
    const id = this.card.id;
    this.controller.content.tickTask(id, n, shown).then(
      (stored) => {
        if (!this.disposed && this.card.id === id && stored !== expected) {
          this.showContent({ text: stored, whole: true });
        }
      },
      () => undefined,
    );
  }

  /**
   * A face that shows only the start of a long text ticks in the whole of it: the box is the
   * same n-th one, and the stored text must still be the one read just now.
   */
  private tickInWholeText(n: number): void {
    const load = ++this.contentLoads;
    const id = this.card.id;
    const content = this.controller.content;
    content
      .loadContent(id)
      .then((whole) => content.tickTask(id, n, whole))
      .then(
        (stored) => {
          if (!this.disposed && load === this.contentLoads && this.card.id === id) {
            this.showContent(textHead(stored, this.faceBytes()));
          }
        },
        () => undefined,
      );
  }

  // Body: showing, editing parts or writing.

  layOutBody(): void {
    const p = this.parts;
    const writing = this.writer !== null;
    const editing = this.editorOpen || writing;
    p.writer.hidden = !writing;
    p.editor.hidden = !this.editorOpen;
    this.tracker.element.hidden = editing;
    const preview = this.contentPreview !== null && trackerModeOf(this.card) !== "units";
    const contentShown = !editing && (this.waveform !== null || preview);
    p.text.hidden = !contentShown;
    this.element.classList.toggle("is-page", isMarkdownCard(this.card) && contentShown);
  }

  toggleEditor(show = !this.editorOpen): void {
    this.editorOpen = show;
    this.layOutBody();
    this.invalidate();
    if (show) {
      this.parts.editorText.value = formatUnitLines(this.card.units ?? []);
      this.summariseEditor();
      this.parts.editorText.focus();
    } else {
      this.help.close();
    }
  }

  summariseEditor(): void {
    this.parts.editorSummary.textContent = unitsSummary(
      this.parts.editorText.value,
      this.card.hours,
    );
  }

  applyEditor(): void {
    this.controller.model.setUnits(this.card.id, this.parts.editorText.value);
    this.toggleEditor(false);
  }

  openEditor(): void {
    this.finishWriting();
    this.setSummary(false);
    this.toggleEditor(true);
  }

  /**
   * Opens the writer on the card's own text, once the text and the editor have loaded; `typed`
   * answers the keys typed for it meanwhile, which it then takes as typed.
   */
  openWriter(placeholder = writerPlaceholder, typed?: () => TypedAhead | undefined): void {
    if (this.writer !== null) {
      this.typeIn(typed?.());
      return;
    }
    if (cardTextFile(this.card) === undefined) {
      typed?.();
      return;
    }
    if (this.editorOpen) this.toggleEditor(false);
    this.writerOpening = true;
    this.setSummary(false);
    const id = this.card.id;
    Promise.all([this.controller.content.loadContent(id), loadMarkdownEditor()]).then(
      ([text]) => this.mountWriter(id, text, placeholder, typed),
      () => {
        this.writerOpening = false;
        typed?.();
      },
    );
  }

  private mountWriter(
    id: string,
    text: string,
    placeholder: string,
    typed: (() => TypedAhead | undefined) | undefined,
  ): void {
    if (this.disposed || !this.writerOpening || this.writer !== null || this.card.id !== id) {
      // Keys typed for a writer that is not opened go to the one already open, or nowhere.
      const ahead = typed?.();
      if (ahead !== undefined && this.card.id === id) this.typeIn(ahead);
      return;
    }
    this.writerOpening = false;
    const writer = new MarkdownField(
      {
        placeholder,
        onChange: (next) => this.controller.content.setContent(id, next),
        onFinish: () => this.finishWriting(),
      },
      text,
    );
    this.writer = writer;
    this.parts.writer.append(writer.element);
    this.element.classList.add("is-writing");
    this.layOutBody();
    this.invalidate();
    this.typeIn(typed?.());
  }

  /**
   * Gives the open writer the keyboard, after the keys typed ahead of it; the writing ends
   * there when they ended with Escape.
   */
  private typeIn(typed: TypedAhead | undefined): void {
    const writer = this.writer;
    if (writer === null) return;
    if (typed !== undefined && typed.text !== "") {
      writer.appendTyped(typed.text, typed.anchor, typed.head);
    }
    writer.focus();
    if (typed?.finished === true) this.finishWriting();
  }

  /**
   * Ends writing and hands the text over (to `handOver` when given, else as the end of the
   * card's writing); an opening writer is simply not opened.
   */
  finishWriting(handOver?: (text: string) => void): void {
    const writer = this.writer;
    if (writer === null) {
      this.writerOpening = false;
      return;
    }
    const text = writer.text();
    writer.destroy();
    this.writer = null;
    this.element.classList.remove("is-writing");
    this.layOutBody();
    this.invalidate();
    if (handOver !== undefined) handOver(text);
    else this.controller.content.finishContent(this.card.id, text);
    this.reload();
  }

  dispose(): void {
    this.finishWriting();
    this.help.close();
    this.tracker.dispose();
    this.waveform?.dispose();
    this.contentPreview?.dispose();
    this.element.remove();
    this.disposed = true;
  }
}
