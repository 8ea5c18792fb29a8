// The one object of the main window that turns material into cards: links, picked titles,
// pasted text, files and new cards the user writes. It places pending cards without covering
// others, writes their files through the data store, starts their resolution and applies each
// result, repacking the cards that landed together as their sizes arrive.
import { visibleWorldRect } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { changeLabel } from "../canvas/stepLabels";
import {
  cardFailureText,
  imageExtension,
  resolveLink,
  titleCard,
  type StoredPageFiles,
  type TitleMatch,
} from "../capture";
import type { Card, FileType } from "../model/card";
import { cardReadablePath } from "../model/cardOpen";
import { cardFilePaths } from "../model/cardPaths";
import type { IncomingFile, IncomingFiles } from "../model/files";
import { singleUrl, classifyLink } from "../model/links";
import { titleFromText, untitled } from "../model/markdownText";
import { noteFilePath } from "../model/paths";
import type { ReadingRates } from "../model/rates";
import { boundsOf, rectCenter, rectContainsRect, type Point, type Rect } from "../model/rect";
import {
  applyResolution,
  createLinkCard,
  markEstimateFailed,
  markUnsized,
  mergeSourceFacts,
  UnsizedError,
  type Resolution,
  type ResolutionFacts,
} from "../model/resolution";
import { applyTextEstimateWithTitle, createNoteCard, createTextCard } from "../model/textCards";
import { markRoute } from "../services/usageMarks";
import { webFetcher, type Fetcher } from "../services/webFetcher";
import type { DataStore } from "../storage/dataStore";
import { coverFilePath, notesFolder } from "../storage/layout";
import { namedInNotice, unsavedKey, UnsavedWrites } from "../storage/unsavedWrites";
import { fileNameFromTitle } from "../storage/names";
import {
  clusterBounds,
  packed,
  repacked,
  settledRect,
  spotFor,
  type Cluster,
  type Placement,
  type Spacing,
} from "./placing";
import { fillDetails, refreshYouTube } from "./refresh";
import { FileIntake, type FileIntakeStore, type UnheardDrops } from "./fileIntake";
import { measureAgain } from "./resumePending";

/** Card moves of the controller slide over this time. */
export const cardMoveMs = 450;
/** Share of the fitted bounds kept free around them when the view follows new cards. */
export const fitMargin = 0.3;
export { notesFolder };
/**
 * The longest a lookup waits for its card's file to be written first: a card write takes
 * moments, and one held up far longer (a stalled disk) must not hold the lookup up for good.
 */
export const writtenFirstLimitMs = 5000;

/** What the controller needs of the data store. */
export type CaptureStore = FileIntakeStore &
  Pick<
    DataStore,
    | "freePath"
    | "writeContent"
    | "writeText"
    | "writePage"
    | "pageFolder"
    | "writePageInto"
    | "landings"
  >;

export interface CaptureOptions {
  app: CanvasController;
  store: CaptureStore;
  currentCanvasId(): string;
  rates(): ReadingRates;
  reportError(error: unknown): void;
  /**
   * Puts a finished note card on the canvas it was made for, also when another canvas opened
   * meanwhile (its file is already written); onto the open canvas only, unless given.
   */
  place?(canvasId: string, card: Card): Promise<void>;
  /** Makes the shared fetch function; the web fetcher unless given. */
  makeFetcher?(): Promise<Fetcher>;
  /**
   * The files as the desktop app holds them, where the user offered them to it (dropped from
   * another application or chosen in its dialog): those the host copies. As given, unless given.
   */
  offered?(files: readonly IncomingFile[]): Promise<readonly IncomingFile[]>;
  /** Takes the drops the desktop app recorded that the page has not heard of. */
  unheardDrops?(): Promise<UnheardDrops>;
  /** Where material whose write failed waits to be written again; a list of its own unless given. */
  unsaved?: UnsavedWrites;
  /**
   * Writes the files of cards just landed and resolves once they were tried: a lookup that can
   * take the application down with it (a page's capture) starts only after, so that the card
   * is there at the next start. Nothing is waited for unless given.
   */
  written?(canvasId: string, cards: readonly Card[]): Promise<void>;
}

/** The new card the user is writing: at most one exists. */
interface FreshCard {
  id: string;
  canvasId: string;
  text: string;
  drawn: boolean;
  placement: Placement;
  /** The hours and size it was added with: any other were set by the user while writing. */
  hours: number;
  w: number;
  h: number;
}

export interface ApplyOptions {
  animate?: boolean;
  withCluster?: boolean;
}

export type { IncomingFile, IncomingFiles } from "../model/files";

export class CaptureController {
  readonly app: CanvasController;
  readonly store: CaptureStore;
  readonly currentCanvasId: () => string;
  readonly rates: () => ReadingRates;
  readonly reportError: (error: unknown) => void;
  /** Material whose write failed, waiting to be written again. */
  readonly unsaved: UnsavedWrites;
  private readonly written: (canvasId: string, cards: readonly Card[]) => Promise<void>;
  private fetcherPromise: Promise<Fetcher> | undefined;
  private readonly makeFetcher: () => Promise<Fetcher>;
  private readonly place: (canvasId: string, card: Card) => Promise<void>;
  private readonly clusters = new Map<string, Cluster>();
  private fresh: FreshCard | undefined;
  /** The new card being made (its file written before it lands), settled once it has landed. */
  private making: Promise<unknown> = Promise.resolve();
  private readonly placements = new Map<string, Placement>();
  /** Cards whose resolution runs in this session: a canvas opened again does not restart them. */
  private readonly resolving = new Set<string>();
  /** Dropped, pasted and chosen files, attachments, and the wait of a close for new material. */
  readonly files: FileIntake;

  constructor(options: CaptureOptions) {
    this.app = options.app;
    this.store = options.store;
    this.currentCanvasId = options.currentCanvasId;
    this.rates = options.rates;
    this.reportError = options.reportError;
    this.unsaved = options.unsaved ?? new UnsavedWrites();
    this.written = options.written ?? (async () => undefined);
    this.makeFetcher = options.makeFetcher ?? webFetcher;
    this.files = new FileIntake(this, {
      offered: options.offered ?? (async (files) => files),
      unheard: options.unheardDrops,
    });
    this.place =
      options.place ??
      (async (canvasId, card) => {
        if (this.isOpen(canvasId)) this.app.model.addCard(card);
      });
    this.app.onContentChange((card, text) => this.freshTyped(card.id, text));
  }

  /** The shared fetch function, made once. */
  fetcher(): Promise<Fetcher> {
    this.fetcherPromise ??= this.makeFetcher().catch((error: unknown) => {
      this.fetcherPromise = undefined;
      throw error;
    });
    return this.fetcherPromise;
  }

  private isOpen(canvasId: string): boolean {
    return this.currentCanvasId() === canvasId;
  }

  private onCanvas(canvasId: string, cardId: string): Card | undefined {
    return this.isOpen(canvasId) ? this.app.scene.cards.get(cardId) : undefined;
  }

  // Placing ---------------------------------------------------------------------------------

  /** A placement at the centre; without one, beside the one selected card or near the view's centre. */
  newPlacement(centre?: Point): { placement: Placement; centre: Point } {
    if (centre !== undefined) return { placement: { kind: "near", spacing: "together" }, centre };
    const selected = this.app.selectedIds;
    const only = selected.size === 1 ? this.app.scene.cards.get([...selected][0]) : undefined;
    if (only !== undefined)
      return { placement: { kind: "beside", hostId: only.id }, centre: rectCenter(only.rect) };
    const view = visibleWorldRect(this.app.camera, this.app.viewport);
    return { placement: { kind: "near", spacing: "apart" }, centre: rectCenter(view) };
  }

  /** Packs the cards around the point (or the placement's spot) and adds them as one undo step. */
  land(canvasId: string, cards: readonly Card[], point: Point, placement?: Placement): Card[] {
    if (cards.length === 0) return [];
    const centre =
      placement === undefined
        ? point
        : rectCenter(spotFor(cards[0].rect, point, placement, this.app.allCards));
    const landed = packed(cards, centre);
    this.app.model.addCards(landed);
    this.startCluster(canvasId, landed, "together");
    if (placement !== undefined) {
      if (landed.length === 1) this.placements.set(landed[0].id, placement);
      this.app.view.setSelection(landed.map((card) => card.id));
      const bounds = boundsOf(landed.map((card) => card.rect));
      if (bounds !== undefined) this.app.motion.fitRect(bounds, fitMargin);
    }
    return landed;
  }

  // Adding cards ----------------------------------------------------------------------------

  fromUrls(urls: readonly string[], point: Point, placement?: Placement): void {
    markRoute("link");
    const canvasId = this.currentCanvasId();
    const now = new Date();
    const cards = urls.map((url) => createLinkCard(url, point, now));
    const landed = this.land(canvasId, cards, point, placement);
    const written = this.writtenFirst(canvasId, landed);
    for (const card of landed) {
      const url = card.source.kind === "link" ? card.source.url : "";
      void this.finish(
        card,
        canvasId,
        written.then(async () => resolveLink(url, classifyLink(url), await this.fetcher())),
      );
    }
  }

  /**
   * Resolves once the files of the cards just landed were written (or their write failed and
   * waits): their lookups start only then.
   */
  writtenFirst(canvasId: string, cards: readonly Card[]): Promise<void> {
    if (cards.length === 0) return Promise.resolve();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((done) => (timer = setTimeout(done, writtenFirstLimitMs)));
    return Promise.race([this.written(canvasId, cards).catch(() => undefined), limit]).finally(() =>
      clearTimeout(timer),
    );
  }

  addTitle(match: TitleMatch, point: Point, placement?: Placement): void {
    const canvasId = this.currentCanvasId();
    const [card] = this.land(
      canvasId,
      [titleCard(match.item, point, new Date())],
      point,
      placement,
    );
    if (card !== undefined)
      void this.finish(
        card,
        canvasId,
        this.writtenFirst(canvasId, [card]).then(async () => match.resolve(await this.fetcher())),
      );
  }

  /** Re-points a card on the open canvas to a picked title, as one undo step, and resolves it. */
  replaceWithTitle(cardId: string, match: TitleMatch): void {
    const canvasId = this.currentCanvasId();
    const before = this.app.scene.cards.get(cardId);
    if (before === undefined) return;
    const made = titleCard(match.item, rectCenter(before.rect), new Date());
    const next: Card = {
      ...before,
      type: made.type,
      source: made.source,
      estimate: { kind: "pending" },
    };
    delete next.cover;
    this.app.model.replaceCard(next);
    const after = this.app.scene.cards.get(cardId) ?? next;
    this.app.steps.recordStep(changeLabel("replace", [before]), [{ id: cardId, before, after }]);
    void this.finish(
      after,
      canvasId,
      this.writtenFirst(canvasId, [after]).then(async () => match.resolve(await this.fetcher())),
    );
  }

  /** A free Markdown path in the canvas's notes folder, named after the text's title. */
  notePath(canvasId: string, text: string): Promise<string> {
    return this.store.freePath(
      canvasId,
      notesFolder,
      fileNameFromTitle(titleFromText(text), untitled),
      ".md",
    );
  }

  /** A note card of the text centred on the point; one undo step. A failure adds nothing. */
  addMarkdown(text: string, point: Point): Promise<void> {
    return this.track(this.writeMarkdown(text, point));
  }

  private async writeMarkdown(text: string, point: Point): Promise<void> {
    markRoute("text");
    const canvasId = this.currentCanvasId();
    try {
      const path = await this.notePath(canvasId, text);
      const made = createTextCard(text, point, { rates: this.rates(), contentPath: () => path });
      const [card] = packed([made], point);
      // Its text lands before the card does: the card is recorded before either.
      await this.store.landings.ahead(canvasId, card, [path]);
      await this.writeOrKeep(canvasId, card, text);
      await this.place(canvasId, card);
    } catch (error) {
      this.reportError(error);
    }
  }

  /**
   * Writes the text of a new card; one the disk does not take waits to be written again (and
   * is what the card shows meanwhile), so that the card is made all the same.
   */
  private async writeOrKeep(canvasId: string, card: Card, text: string): Promise<void> {
    try {
      await this.store.writeContent(canvasId, card, text);
    } catch (error) {
      const record = { kind: "content" as const, card, text };
      this.unsaved.failed(
        unsavedKey("content", canvasId, card.id),
        { canvasId, cardId: card.id, record },
        error,
      );
      console.error(error);
    }
  }

  /**
   * Pending file cards for the files of a known type, each copied into the canvas and measured.
   * Resolves once the cards are on the canvas; their copies and measuring go on.
   */
  fromFiles(files: IncomingFiles, point: Point, placement?: Placement): Promise<void> {
    return this.files.fromFiles(files, point, placement);
  }

  /** Measures a card's file the data folder holds: a recording by its parts, anything else whole. */
  measureStored(
    canvasId: string,
    cardId: string,
    path: string,
    type: FileType,
  ): Promise<Resolution> {
    return this.files.measureStored(canvasId, cardId, path, type);
  }

  /** The files attached to a card of the open canvas, listed first and then copied in. */
  attachFiles(cardId: string, files: IncomingFiles): Promise<void> {
    return this.files.attachFiles(cardId, files);
  }

  attachUrls(cardId: string, urls: readonly string[]): void {
    this.files.attachUrls(cardId, urls);
  }

  /** Turns a link or file attachment of a card on the open canvas into a card beside it. */
  makeCard(cardId: string, attachmentId: string): Promise<void> {
    return this.files.makeCard(cardId, attachmentId);
  }

  // New cards the user writes ---------------------------------------------------------------

  /** A blank card to write into, placed where new cards go. */
  async addBlank(centre?: Point): Promise<Card | undefined> {
    const { placement, centre: at } = this.newPlacement(centre);
    const made = createTextCard("", at, { rates: this.rates(), contentPath: noteFilePath });
    const rect = spotFor(made.rect, at, placement, this.app.allCards);
    return this.addNew(this.currentCanvasId(), { ...made, rect }, false, placement);
  }

  /** A card of the drawn rectangle to write into. */
  async addDrawn(rect: Rect): Promise<Card | undefined> {
    markRoute("drawn");
    const card = createNoteCard(rect, { contentPath: noteFilePath });
    return this.addNew(this.currentCanvasId(), card, true, { kind: "near", spacing: "together" });
  }

  private addNew(
    canvasId: string,
    card: Card,
    drawn: boolean,
    placement: Placement,
  ): Promise<Card | undefined> {
    const made = this.landNew(canvasId, card, drawn, placement);
    this.making = made.catch(() => undefined);
    return made;
  }

  /**
   * Resolves once the new card being made, if any, is on its canvas: the end of the
   * application finishes it there with the keys typed into it meanwhile.
   */
  async newCardMade(): Promise<void> {
    await this.making;
  }

  private async landNew(
    canvasId: string,
    card: Card,
    drawn: boolean,
    placement: Placement,
  ): Promise<Card | undefined> {
    // A blank draft that no card lists is nothing lost, so the card's record and its draft are
    // written together; its text comes only once the card is on the canvas.
    await Promise.all([
      this.store.landings.ahead(canvasId, card, cardFilePaths(card)),
      this.writeOrKeep(canvasId, card, ""),
    ]);
    if (!this.isOpen(canvasId)) {
      this.unsaved.forgetCard(canvasId, card.id);
      return undefined;
    }
    this.app.model.addCard(card);
    const { w, h } = card.rect;
    this.fresh = { id: card.id, canvasId, text: "", drawn, placement, hours: card.hours, w, h };
    return card;
  }

  /** The id of the new card being written while it is on the open canvas. */
  newCardId(): string | undefined {
    const fresh = this.fresh;
    if (fresh === undefined) return undefined;
    if (!this.isOpen(fresh.canvasId) || !this.app.scene.cards.has(fresh.id)) {
      this.fresh = undefined;
      return undefined;
    }
    return fresh.id;
  }

  newCardText(): string {
    return this.fresh?.text ?? "";
  }

  isBlankNewCard(cardId: string): boolean {
    return this.fresh?.id === cardId && this.fresh.text.trim() === "";
  }

  private freshTyped(cardId: string, text: string): void {
    const fresh = this.fresh;
    if (fresh === undefined || fresh.id !== cardId) return;
    const wasBlank = fresh.text.trim() === "";
    fresh.text = text;
    const url = wasBlank ? singleUrl(text) : undefined;
    if (url === undefined) return;
    // Turned after the change is handled, so that the editor is not torn down under it.
    queueMicrotask(() => {
      if (this.fresh === fresh) this.newCardToLink(url);
    });
  }

  /** Takes the new card off the canvas; answers where it was and how it was placed. */
  private takeNewCard(): { centre: Point; placement: Placement } | undefined {
    const id = this.newCardId();
    const fresh = this.fresh;
    if (id === undefined || fresh === undefined) return undefined;
    const card = this.app.scene.cards.get(id) as Card;
    this.fresh = undefined;
    if (this.app.content.isWriting(id)) this.app.content.finishWriting(id);
    if (!this.app.steps.retractAdded(id)) this.app.model.removeCard(id);
    return { centre: rectCenter(card.rect), placement: fresh.placement };
  }

  newCardToLink(url: string): void {
    const taken = this.takeNewCard();
    if (taken !== undefined) this.fromUrls([url], taken.centre, taken.placement);
  }

  newCardToFiles(files: readonly IncomingFile[]): void {
    const taken = this.takeNewCard();
    if (taken !== undefined)
      this.fromFiles(files, taken.centre, taken.placement).catch(this.reportError);
  }

  newCardToTitle(match: TitleMatch): void {
    markRoute("title-search");
    const taken = this.takeNewCard();
    if (taken !== undefined) this.addTitle(match, taken.centre, taken.placement);
  }

  /** Whether the end of writing a card's text was the end of the new card, and dealt with. */
  endNewCard(card: Card, text: string): boolean {
    const fresh = this.fresh;
    if (fresh === undefined || fresh.id !== card.id) return false;
    const url = singleUrl(text);
    if (url !== undefined) {
      this.newCardToLink(url);
      return true;
    }
    this.fresh = undefined;
    if (text.trim() === "") return fresh.drawn ? false : this.app.steps.retractAdded(card.id);
    markRoute("written");
    this.app.steps.nameAdded(card.id, titleFromText(text));
    // A size the user gave the card (its grip, its hours) is theirs, as a drawn card's is.
    const sizedByHand =
      card.hours !== fresh.hours || card.rect.w !== fresh.w || card.rect.h !== fresh.h;
    if (fresh.drawn || sizedByHand) return false;
    const sized = applyTextEstimateWithTitle(card, text, this.rates(), new Date());
    const rect = settledRect(sized, fresh.placement, this.app.allCards);
    this.app.motion.animateCardTo({ ...sized, rect }, cardMoveMs);
    return true;
  }

  // Resolving and applying results ----------------------------------------------------------

  /** Waits for the card's resolution and applies it, or the failure, to the card. */
  async finish(card: Card, canvasId: string, work: Promise<Resolution>): Promise<void> {
    this.resolving.add(card.id);
    try {
      if (this.isOpen(canvasId)) this.app.view.setResolving(card.id, true);
      let resolution: Resolution;
      try {
        resolution = await work;
      } catch (failure) {
        this.app.view.setResolving(card.id, false);
        await this.failed(card, canvasId, failure);
        return;
      }
      this.app.view.setResolving(card.id, false);
      await this.resolved(card, canvasId, resolution);
    } finally {
      this.resolving.delete(card.id);
    }
  }

  /**
   * Measures again the cards of a canvas just opened that are still pending with no
   * resolution under way here: what an earlier run left when it ended mid-lookup or mid-copy.
   */
  async resumePending(canvasId: string, cards: readonly Card[]): Promise<void> {
    const stoppedMeasuring = await this.files.measuring.takeLeft(canvasId);
    const left = cards.filter(
      (card) => card.estimate.kind === "pending" && !this.resolving.has(card.id),
    );
    const host = {
      fetcher: () => this.fetcher(),
      measureStored: (at: string, cardId: string, path: string, type: FileType) =>
        this.measureStored(at, cardId, path, type),
      stoppedMeasuring,
    };
    await Promise.all([
      ...left.map((card) => this.finish(card, canvasId, measureAgain(host, canvasId, card))),
      ...cards.map((card) => this.files.settleLeftCopies(canvasId, card)),
    ]);
  }

  /** Keeps a write of new material in view until it ends. */
  private track<T>(work: Promise<T>): Promise<T> {
    return this.files.track(work);
  }

  /**
   * Resolves once the material that has arrived is on its canvas: its cards placed and its
   * attachments listed, so that a flush then writes them.
   */
  recorded(): Promise<void> {
    return this.files.recorded();
  }

  /** Resolves once the writes of new material under way now (and any they start) have ended. */
  settled(): Promise<void> {
    return this.files.settled();
  }

  /** The page is closing cleanly: what it is measuring is measured again at the next start. */
  closing(): Promise<void> {
    return this.files.measuring.endCleanly();
  }

  /**
   * Marks the card failed, or unsized with what was found. It keeps the size it landed with;
   * one that landed in this session settles as a measured card does: clear of the cards
   * around it, its cluster repacked.
   */
  private async failed(card: Card, canvasId: string, failure: unknown): Promise<void> {
    const reason = cardFailureText(failure);
    const unsized = failure instanceof UnsizedError ? failure : undefined;
    const change =
      unsized === undefined
        ? (c: Card) => markEstimateFailed(c, reason, new Date())
        : (c: Card) => markUnsized(c, unsized.facts, reason, new Date());
    const landed = this.placements.has(card.id) || this.clusters.has(card.id);
    await this.apply(card, canvasId, change, landed ? { animate: true, withCluster: true } : {});
    // A card that was not changed (or not on the open canvas) still ends its placement.
    this.placements.delete(card.id);
    this.leaveCluster(card.id);
    if (unsized !== undefined) await this.setCover(card, canvasId, unsized.facts);
  }

  private async resolved(card: Card, canvasId: string, found: Resolution): Promise<void> {
    let resolution = found;
    if (resolution.page !== undefined) {
      const pagePath = await this.storePage(card, canvasId, resolution);
      if (pagePath !== undefined) resolution = { ...resolution, pagePath };
    } else if (resolution.text !== undefined && cardReadablePath(card) === undefined) {
      const text = resolution.text;
      await this.storeOrWait(
        card,
        canvasId,
        "text",
        `the text found for ${namedInNotice(card.title)}`,
        () => this.store.writeText(canvasId, card.id, text),
      );
    }
    const done = resolution;
    await this.apply(card, canvasId, (c) => applyResolution(c, done, this.rates(), new Date()), {
      animate: true,
      withCluster: true,
    });
    await this.setCover(card, canvasId, resolution);
    const now = this.onCanvas(canvasId, card.id);
    if (now !== undefined) await fillDetails(this, canvasId, [now]).catch(this.reportError);
  }

  /**
   * Writes the captured page of a resolution; answers its path, or nothing when the write
   * failed: the card is measured without it then, and the page is written again until it
   * lands (and then given to the card) or the card is removed.
   */
  private async storePage(
    card: Card,
    canvasId: string,
    resolution: Resolution,
  ): Promise<string | undefined> {
    const title = resolution.title?.trim() || card.title;
    const page = resolution.page as StoredPageFiles;
    let folder: string;
    try {
      folder = await this.store.pageFolder(canvasId, title);
    } catch (error) {
      this.reportError(error);
      return undefined;
    }
    let pagePath: string | undefined;
    // Written again into the same folder: a page written part-way leaves no folder of its own.
    const write = async () => {
      pagePath = await this.store.writePageInto(canvasId, folder, page);
    };
    const given = async () => {
      await write();
      const path = pagePath!;
      await this.apply(card, canvasId, (c) => ({
        ...c,
        source: mergeSourceFacts(c.source, { pagePath: path }),
      }));
    };
    const what = `the page of ${namedInNotice(title)}`;
    return (await this.storeOrWait(card, canvasId, "page", what, write, given))
      ? pagePath
      : undefined;
  }

  /**
   * Runs a write of what a card's lookup found; one that fails waits and is made again (by
   * `again`, else the same write) until it lands or the card is removed. Answers whether it
   * landed now.
   */
  private async storeOrWait(
    card: Card,
    canvasId: string,
    kind: "page" | "text",
    what: string,
    write: () => Promise<unknown>,
    again: () => Promise<unknown> = write,
  ): Promise<boolean> {
    const key = unsavedKey(kind, canvasId, card.id);
    const tried = async (run: () => Promise<unknown>) => {
      try {
        await run();
        this.unsaved.saved(key);
        return true;
      } catch (error) {
        console.error(error);
        if (this.isOpen(canvasId) && !this.app.scene.cards.has(card.id)) return false;
        this.unsaved.failed(
          key,
          { canvasId, cardId: card.id, what, retry: () => tried(again) },
          error,
        );
        return false;
      }
    };
    return tried(write);
  }

  /** Stores a cover from the facts and gives it to the card; a failed cover is left out. */
  async setCover(card: Card, canvasId: string, facts: ResolutionFacts): Promise<void> {
    const path = await this.storeCover(card, canvasId, facts).catch(() => undefined);
    if (path === undefined) return;
    await this.apply(card, canvasId, (c) => (c.cover === path ? c : { ...c, cover: path }));
  }

  /** Writes the cover of the facts (their bytes, else a download) and answers its path. */
  async storeCover(
    card: Card,
    canvasId: string,
    facts: ResolutionFacts,
  ): Promise<string | undefined> {
    let bytes: Uint8Array | undefined;
    let extension = "jpg";
    if (facts.coverBytes !== undefined) {
      bytes = facts.coverBytes.bytes;
      extension = facts.coverBytes.extension;
    } else if (facts.coverUrl !== undefined && /^https?:\/\//i.test(facts.coverUrl)) {
      const answer = await (await this.fetcher())(facts.coverUrl);
      if (answer.status < 200 || answer.status > 299) return undefined;
      bytes = new Uint8Array(await answer.arrayBuffer());
      extension = imageExtension(answer.headers.get("content-type"), facts.coverUrl);
    }
    if (bytes === undefined || bytes.length === 0) return undefined;
    const path = coverFilePath(card.id, extension);
    await this.store.writeAsset(canvasId, path, bytes);
    return path;
  }

  /**
   * Applies a change to the card as it is now: on the open canvas (animated, with its cluster,
   * when asked), else to the card's file when it still exists; a card deleted meanwhile is left.
   */
  async apply(
    card: Card,
    canvasId: string,
    change: (card: Card) => Card,
    options: ApplyOptions = {},
  ): Promise<void> {
    const current = this.onCanvas(canvasId, card.id);
    if (current === undefined) {
      await this.applyInFile(card, canvasId, change);
      return;
    }
    const next = change(current);
    if (next === current) return;
    if (!options.animate) {
      this.app.model.replaceCard(next);
      return;
    }
    this.animateApplied(next, canvasId, options.withCluster === true);
  }

  /**
   * Applies a change to a card of a canvas that is not open, in its file: to the card as it
   * waits to be written when its last write failed, else as stored. The changed card takes the
   * place of what waits at once, so that a write of the card tried again writes it.
   */
  private async applyInFile(
    card: Card,
    canvasId: string,
    change: (card: Card) => Card,
  ): Promise<void> {
    const key = unsavedKey("card", canvasId, card.id);
    try {
      const next = await this.changedInFile(key, card, canvasId, change);
      if (next === undefined) return;
      const record = { kind: "card" as const, card: next };
      await this.unsaved.write(key, { canvasId, cardId: card.id, record }, () =>
        this.store.saveCard(canvasId, next),
      );
    } catch (error) {
      this.reportError(error);
    }
  }

  /** The card of a canvas not open, as it waits or is stored, changed; nothing when it is gone. */
  private async changedInFile(
    key: string,
    card: Card,
    canvasId: string,
    change: (card: Card) => Card,
  ): Promise<Card | undefined> {
    const waiting = this.unsaved.get(key)?.record;
    if (waiting?.kind === "card") return change(waiting.card);
    if (!(await this.store.cardExists(canvasId, card.id))) return undefined;
    return change((await this.store.readCard(canvasId, card.id)) ?? card);
  }

  private animateApplied(changed: Card, canvasId: string, withCluster: boolean): void {
    let next = changed;
    const placement = this.placements.get(next.id);
    this.placements.delete(next.id);
    if (placement !== undefined)
      next = { ...next, rect: settledRect(next, placement, this.app.allCards) };
    const cluster = withCluster ? this.clusterOf(next.id, canvasId) : undefined;
    if (cluster === undefined) {
      this.app.motion.animateCardTo(next, cardMoveMs);
      return;
    }
    const cards = this.app.scene.cards;
    const before = clusterBounds(cluster, (id) => cards.has(id));
    const view = visibleWorldRect(this.app.camera, this.app.viewport);
    const inView = before !== undefined && rectContainsRect(view, before);
    const moves = repacked(cluster, next, this.app.scene, this.app.camera.zoom);
    for (const [id, rect] of moves) {
      const card = id === next.id ? next : cards.get(id);
      if (card !== undefined) this.app.motion.animateCardTo({ ...card, rect }, cardMoveMs);
    }
    this.leaveCluster(next.id);
    const after = clusterBounds(cluster, (id) => cards.has(id));
    if (inView && after !== undefined) this.app.motion.fitRect(after, fitMargin);
  }

  // Clusters --------------------------------------------------------------------------------

  startCluster(canvasId: string, cards: readonly Card[], spacing: Spacing, inOrder = false): void {
    const waiting = new Set(
      cards.filter((card) => card.estimate.kind === "pending").map((card) => card.id),
    );
    if (waiting.size === 0) return;
    const cluster: Cluster = {
      canvasId,
      ids: cards.map((card) => card.id),
      rects: new Map(cards.map((card) => [card.id, card.rect])),
      spacing,
      inOrder,
      waiting,
    };
    for (const card of cards) this.clusters.set(card.id, cluster);
  }

  private clusterOf(cardId: string, canvasId: string): Cluster | undefined {
    const cluster = this.clusters.get(cardId);
    return cluster !== undefined && cluster.canvasId === canvasId && this.isOpen(canvasId)
      ? cluster
      : undefined;
  }

  private leaveCluster(cardId: string): void {
    const cluster = this.clusters.get(cardId);
    if (cluster === undefined) return;
    cluster.waiting.delete(cardId);
    if (cluster.waiting.size > 0) return;
    for (const id of cluster.ids) if (this.clusters.get(id) === cluster) this.clusters.delete(id);
  }

  // Background passes over a canvas's cards -------------------------------------------------

  fillDetails(canvasId: string, cards: readonly Card[]): Promise<void> {
    return fillDetails(this, canvasId, cards);
  }

  refreshYouTube(canvasId: string, cards: readonly Card[]): Promise<void> {
    return refreshYouTube(this, canvasId, cards);
  }
}
