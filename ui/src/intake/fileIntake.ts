// Files becoming cards and attachments on the open canvas: files dropped, pasted or chosen
// are copied into the canvas's folder (by the host, from the file itself, for files the user
// offered the desktop app; else from the bytes the page holds), attachments are listed on their
// card before their copies land (a copy the disk does not take waits and is made again),
// attachments become cards of their own (copied by the host within the data folder), and copies
// an earlier run left unfinished are settled. It also keeps in view the new material under way,
// pasted notes included, so that a close waits for it in one place.
import type { CanvasController } from "../canvas/controller";
import {
  cardFailureText,
  filePreview,
  measureStoredFile,
  resolveFile,
  resolveRecordingFile,
  storedPdfPreview,
} from "../capture";
import type { Attachment, Card, FileType } from "../model/card";
import {
  createFileAttachment,
  createLinkAttachment,
  isCopying,
  removeCardAttachment,
  withCopying,
  withPreview,
} from "../model/attachments";
import { cardGapTogether } from "../model/groupOutline";
import { mediaKindOfName, type IncomingFile, type IncomingFiles } from "../model/files";
import { rectCenteredAt, type Point, type Rect } from "../model/rect";
import { createFileCard, createLinkCard, type Resolution } from "../model/resolution";
import { markRoute } from "../services/usageMarks";
import { hostMeasures, isOfferRefusal } from "../shell";
import type { DataStore } from "../storage/dataStore";
import { filesFolder, inCanvas, previewFilePath } from "../storage/layout";
import { namedInNotice, unsavedKey, type UnsavedWrites } from "../storage/unsavedWrites";
import { productName } from "../model/identity";
import type { Placement } from "./placing";
import { checkFileSize, isRecording, maxDocumentBytes } from "./fileBounds";
import { fileNotCopiedText } from "./resumePending";
import { MeasuringRecord } from "./measuringRecord";

export { filesFolder };

export const skippedFilesText = " file(s) of an unsupported type were skipped";
export const skippedFoldersText = " folder(s) were skipped";
/** Names a notice of skipped files lists at most: a long drop's would crowd it past reading. */
export const maxNamedSkippedFiles = 5;
export const missingAttachmentText = "The attached file is missing: ";
/** Follows the file's name when its copy can never be made: the attachment is taken off again. */
export const notAttachedText = " could not be attached: ";
export const storedBytesText = "The file is copied within the data folder, not read by the page";
/** Follows the file's name when an earlier run ended before its copy landed. */
export const leftUnattachedText = ` was not copied before ${productName} closed, so it is no longer attached`;

/** A file listed on its card that is not attached after all; the user is told. */
export class NotAttached extends Error {
  constructor(message: string) {
    super(message);
    this.name = "NotAttached";
  }
}

/** Files (or folders) brought to the canvas that nothing is made of, named for the user to be told. */
export class SkippedFiles extends Error {
  constructor(
    readonly names: readonly string[],
    what = skippedFilesText,
  ) {
    const shown = names.slice(0, maxNamedSkippedFiles).join(", ");
    const more = names.length - maxNamedSkippedFiles;
    super(`${names.length}${what}: ${shown}${more > 0 ? ` and ${more} more` : ""}`);
    this.name = "SkippedFiles";
  }
}

/** What file intake needs of the data store. */
export type FileIntakeStore = Pick<
  DataStore,
  | "freeFilePath"
  | "writeAsset"
  | "readAsset"
  | "removeAsset"
  | "saveCard"
  | "readCard"
  | "cardExists"
  | "attachmentFolderFor"
  | "assetExists"
  | "storedRecording"
  | "importOffered"
  | "copyAsset"
  | "purges"
  | "readMeasuring"
  | "saveMeasuring"
>;

/** What file intake needs of the capture controller that lands and measures its cards. */
export interface FileIntakeHost {
  readonly app: CanvasController;
  readonly store: FileIntakeStore;
  currentCanvasId(): string;
  reportError(error: unknown): void;
  /** Where a copy that failed waits to be made again. */
  readonly unsaved: UnsavedWrites;
  /** Packs the cards around the point (or the placement's spot) and adds them as one step. */
  land(canvasId: string, cards: readonly Card[], point: Point, placement?: Placement): Card[];
  /** Waits for the card's resolution and applies it, or the failure, to the card. */
  finish(card: Card, canvasId: string, work: Promise<Resolution>): Promise<void>;
  /** Applies a change to the card as it is now, on the open canvas or in its file. */
  apply(card: Card, canvasId: string, change: (card: Card) => Card): Promise<void>;
  /**
   * Writes the files of cards of the open canvas now; resolves once they were tried (or a
   * stalled write has been waited for long enough).
   */
  writtenFirst(canvasId: string, cards: readonly Card[]): Promise<void>;
  fromUrls(urls: readonly string[], point: Point): void;
}

/** A drop the desktop app recorded that the page had not heard of yet. */
export interface UnheardDrop {
  /** Where on the window it was let go, in its client coordinates. */
  at: Point;
  files: readonly IncomingFile[];
}

/** What the desktop app's record holds that the page has not heard of yet. */
export interface UnheardDrops {
  drops: readonly UnheardDrop[];
  /** A drag that brings files is over the window: its drop, if it comes, is on its way. */
  dragOver: boolean;
}

/** Where the files of the desktop app's record of a drop or a choice come from. */
export interface OfferedSources {
  /** The files as the desktop app holds them, where the user offered them to it. */
  offered(files: readonly IncomingFile[]): Promise<readonly IncomingFile[]>;
  /** Takes the drops the page has not heard of yet; none outside the desktop app. */
  unheard?(): Promise<UnheardDrops>;
}

/**
 * How long a close waits for a drop on its way (the button let go as the end was asked for):
 * moments even on a busy machine. A drag held over the window longer is not waited for, so that
 * the close's other writes still land within its bound.
 */
export const dropOnItsWayMs = 2000;
/** How often a close asks whether the drop on its way has come. */
export const dropOnItsWayPollMs = 50;

/** An attachment listed on its card while its file is copied in. */
interface Copy {
  file: IncomingFile;
  record: Attachment & { path: string };
}

/** Attachments listed on their card while their files are copied in. */
interface Copies {
  canvasId: string;
  cardId: string;
  pending: Copy[];
}

export class FileIntake {
  private readonly app: CanvasController;
  private readonly store: FileIntakeStore;
  private readonly reportError: (error: unknown) => void;
  /** Writes of new material under way: a close waits for them (see `settled`). */
  private readonly writing = new Set<Promise<unknown>>();
  /** New material not yet on its canvas: a close waits for it first (see `recorded`). */
  private readonly arriving = new Set<Promise<unknown>>();
  /** Attachments whose files this session is copying in, or waits to copy again. */
  private readonly copying = new Set<string>();
  /** Attachments whose copy failed and waits to be made again, by id. */
  private readonly waiting = new Map<string, { canvasId: string; cardId: string }>();
  /** Where a drop the page had not heard of goes; the page that binds drops says. */
  private routeDrop: (drop: UnheardDrop) => void;
  /** The cards whose files are being measured, on disk, for a page that ends meanwhile. */
  readonly measuring: MeasuringRecord;

  constructor(
    private readonly host: FileIntakeHost,
    private readonly sources: OfferedSources,
  ) {
    this.app = host.app;
    this.store = host.store;
    this.reportError = (error) => host.reportError(error);
    this.measuring = new MeasuringRecord(host.store);
    this.routeDrop = (drop) => void this.fromFiles(drop.files, this.app.placementPoint);
    this.app.onCardChange((card) => {
      if (this.waiting.size > 0) this.takenOff(card);
    });
  }

  /** Hands the drops the page had not heard of to the page's own rules of a drop. */
  routeUnheardDrops(route: (drop: UnheardDrop) => void): void {
    this.routeDrop = route;
  }

  private isOpen(canvasId: string): boolean {
    return this.host.currentCanvasId() === canvasId;
  }

  private onCanvas(canvasId: string, cardId: string): Card | undefined {
    return this.isOpen(canvasId) ? this.app.scene.cards.get(cardId) : undefined;
  }

  /**
   * Pending file cards for the files of a known type, each copied into the canvas and measured.
   * Resolves once the cards are on the canvas; their copies and measuring go on.
   */
  fromFiles(files: IncomingFiles, point: Point, placement?: Placement): Promise<void> {
    return this.arrive(this.landFiles(files, point, placement));
  }

  private async landFiles(
    files: IncomingFiles,
    point: Point,
    placement?: Placement,
  ): Promise<void> {
    markRoute("file");
    const canvasId = this.host.currentCanvasId();
    const given = await this.offeredOf(await files);
    const kept = given.filter((file) => mediaKindOfName(file.name) !== undefined);
    const skipped = given.filter((file) => mediaKindOfName(file.name) === undefined);
    if (skipped.length > 0) this.reportError(new SkippedFiles(skipped.map((file) => file.name)));
    const cards: Card[] = [];
    try {
      const now = new Date();
      for (const file of kept) {
        const type = mediaKindOfName(file.name);
        if (type === undefined) continue;
        const path = await this.store.freeFilePath(canvasId, filesFolder, file.name);
        cards.push(createFileCard(file.name, type, path, point, now));
      }
    } catch (error) {
      this.reportError(error);
      return;
    }
    if (!this.isOpen(canvasId)) return;
    const landed = this.host.land(canvasId, cards, point, placement);
    // The cards are on disk before any copy starts: a page that ends in between leaves a card
    // the next start measures again, never a copy that no card lists.
    const written = this.host.writtenFirst(canvasId, landed);
    landed.forEach((card, i) => {
      void this.host.finish(card, canvasId, this.copyAndResolve(canvasId, card, kept[i], written));
    });
  }

  /** The files as the desktop app holds them, without the folders, which the user is told of. */
  private async offeredOf(files: readonly IncomingFile[]): Promise<readonly IncomingFile[]> {
    const given = await this.heldOf(files);
    const folders = given.filter((file) => file.folder === true);
    if (folders.length === 0) return given;
    this.reportError(
      new SkippedFiles(
        folders.map((folder) => folder.name),
        skippedFoldersText,
      ),
    );
    return given.filter((file) => file.folder !== true);
  }

  /** The files as the desktop app holds them; as given when it cannot say. */
  private async heldOf(files: readonly IncomingFile[]): Promise<readonly IncomingFile[]> {
    // Files taken from its record already, or the canvas's own: asking would take another drop's.
    const known = (file: IncomingFile) =>
      file.offeredId !== undefined || file.storedPath !== undefined;
    if (files.length > 0 && files.every(known)) return files;
    try {
      return await this.sources.offered(files);
    } catch (error) {
      this.reportError(error);
      return files;
    }
  }

  /**
   * Copies a file card's file in once `before` has settled (its card's write), and measures it.
   * A copy made again after a failure (`late`) puts the card back to pending, written, before
   * it is measured: the failure it showed is over, and a measuring cut short by the end of the
   * run is made again at the next start.
   */
  private async copyAndResolve(
    canvasId: string,
    card: Card,
    file: IncomingFile,
    before: Promise<unknown> = Promise.resolve(),
    late = false,
  ): Promise<Resolution> {
    if (card.source.kind !== "file") throw new Error("not a file card");
    const { assetPath, type } = card.source;
    const { offeredId, storedPath } = file;
    const pageHolds = offeredId === undefined && storedPath === undefined;
    checkFileSize(file.size, type, !pageHolds);
    if (pageHolds) {
      const bytes = await this.track(
        this.copyOrWait(canvasId, card, file, async () => {
          await before;
          const read = new Uint8Array(await file.arrayBuffer());
          await this.store.writeAsset(canvasId, assetPath, read);
          if (late) await this.pendingAgain(canvasId, card).catch(this.reportError);
          return read;
        }),
      );
      // Written to the data folder already: the host measures it from there.
      if (hostMeasures(type)) return this.measureStored(canvasId, card.id, assetPath, type);
      return this.measuring.measure(canvasId, card.id, () => resolveFile(bytes, type));
    }
    // The card's spinner shows how much is copied while its canvas is open.
    const shown = (share: number) => {
      if (this.isOpen(canvasId)) this.app.view.setCopyShare(card.id, share);
    };
    const copy = async () => {
      await before;
      await (offeredId !== undefined
        ? this.store.importOffered(canvasId, assetPath, offeredId, shown)
        : this.store.copyAsset(canvasId, storedPath ?? "", assetPath, shown));
    };
    let copied = false;
    try {
      await this.track(this.copyOrWait(canvasId, card, file, copy));
      copied = true;
    } finally {
      this.app.view.setCopyShare(card.id, undefined);
      if (storedPath !== undefined) {
        this.store.purges.letGo(canvasId, storedPath, copied).catch(this.reportError);
      }
    }
    // A card deleted while its file was copied leaves no copy behind.
    if (this.onCanvas(canvasId, card.id) === undefined) {
      if (!(await this.store.cardExists(canvasId, card.id))) {
        await this.store.removeAsset(canvasId, assetPath).catch(this.reportError);
        throw new Error(fileNotCopiedText);
      }
    }
    if (late) await this.track(this.pendingAgain(canvasId, card)).catch(this.reportError);
    return this.measureStored(canvasId, card.id, assetPath, type);
  }

  /** A card whose copy failed, its copy landed since: pending again, and written so. */
  private async pendingAgain(canvasId: string, card: Card): Promise<void> {
    await this.host.apply(card, canvasId, (now) =>
      now.estimate.kind === "failed"
        ? { ...now, estimate: { kind: "pending" }, updatedAt: new Date().toISOString() }
        : now,
    );
    await this.host.writtenFirst(canvasId, [card]);
  }

  /**
   * Runs a file card's copy. One that fails waits to be made again (its card shows why
   * meanwhile), and each new try copies and measures the card anew, until the copy lands or the
   * card is removed.
   */
  private async copyOrWait<T>(
    canvasId: string,
    card: Card,
    file: IncomingFile,
    copy: () => Promise<T>,
  ): Promise<T> {
    const key = unsavedKey("file", canvasId, card.id);
    try {
      const copied = await copy();
      this.host.unsaved.saved(key);
      return copied;
    } catch (error) {
      const removed = this.isOpen(canvasId) && !this.app.scene.cards.has(card.id);
      if (!removed) {
        this.host.unsaved.failed(
          key,
          {
            canvasId,
            cardId: card.id,
            what: `the file ${namedInNotice(file.name)}`,
            retry: () =>
              this.host.finish(
                card,
                canvasId,
                this.copyAndResolve(canvasId, card, file, Promise.resolve(), true),
              ),
          },
          error,
        );
      }
      throw error;
    }
  }

  /**
   * Measures a card's file the data folder holds: in the desktop app the host measures it in a
   * process of its own; outside it the page measures a recording by its parts and anything else
   * whole, the card on the measuring record meanwhile.
   */
  measureStored(
    canvasId: string,
    cardId: string,
    path: string,
    type: FileType,
  ): Promise<Resolution> {
    if (hostMeasures(type)) return this.measureOnHost(canvasId, path, type);
    return this.measuring.measure(canvasId, cardId, async () => {
      if (isRecording(type)) {
        const recording = await this.store.storedRecording(canvasId, path);
        if (recording === undefined) throw new Error(fileNotCopiedText);
        return resolveRecordingFile(recording, type);
      }
      const bytes = await this.store.readAsset(canvasId, path);
      if (bytes === undefined) throw new Error(fileNotCopiedText);
      return resolveFile(bytes, type);
    });
  }

  /**
   * A file measured by the host: a file that ends its measuring process ends no page, so it
   * takes no place on the measuring record.
   */
  private async measureOnHost(canvasId: string, path: string, type: FileType): Promise<Resolution> {
    if (!(await this.store.assetExists(canvasId, path))) throw new Error(fileNotCopiedText);
    return measureStoredFile(inCanvas(canvasId, path), type);
  }

  /**
   * The files attached to a card of the open canvas. Each is listed on the card first, marked
   * as being copied, and then copied in; a copy that fails waits to be made again.
   */
  async attachFiles(cardId: string, files: IncomingFiles): Promise<void> {
    const copies = await this.arrive(this.listAttachments(cardId, files));
    if (copies !== undefined) await this.copyAttachments(copies);
  }

  private async listAttachments(cardId: string, files: IncomingFiles): Promise<Copies | undefined> {
    const given = await this.offeredOf(await files);
    const canvasId = this.host.currentCanvasId();
    const card = this.onCanvas(canvasId, cardId);
    if (card === undefined || given.length === 0) return undefined;
    const folder = await this.store.attachmentFolderFor(canvasId, card);
    const pending: Copies["pending"] = [];
    for (const file of given) {
      // The page reads a file it holds to copy it; one the host copies it never reads whole
      // (a PDF's first page is drawn only within the document bound).
      try {
        if (file.offeredId === undefined) {
          checkFileSize(file.size, mediaKindOfName(file.name) ?? "document");
        }
      } catch (error) {
        this.reportError(error);
        continue;
      }
      const path = await this.store.freeFilePath(canvasId, folder, file.name);
      const record = withCopying(
        createFileAttachment(file.name, () => path),
        true,
      );
      pending.push({ file, record: { ...record, path } });
    }
    if (pending.length === 0 || this.onCanvas(canvasId, cardId) === undefined) return undefined;
    for (const { record } of pending) this.copying.add(record.id);
    this.app.content.attach(
      cardId,
      pending.map(({ record }) => record),
    );
    return { canvasId, cardId, pending };
  }

  private async copyAttachments({ canvasId, cardId, pending }: Copies): Promise<void> {
    // The card's list is on disk before any copy starts: a page that ends in between leaves
    // an attachment the next start takes off, never a copy that no card lists.
    const card = this.onCanvas(canvasId, cardId);
    const written = card === undefined ? undefined : this.host.writtenFirst(canvasId, [card]);
    await Promise.all(pending.map((copy) => this.copyAttachment(canvasId, cardId, copy, written)));
  }

  /**
   * Copies one attachment's file in, once `before` has settled, and settles it on its card; a
   * copy that fails waits.
   */
  private async copyAttachment(
    canvasId: string,
    cardId: string,
    copy: Copy,
    before?: Promise<unknown>,
  ): Promise<void> {
    const { file, record } = copy;
    let bytes: Uint8Array | undefined;
    try {
      bytes = await this.track(
        (async () => {
          await before;
          return this.copyIn(canvasId, record.path, file);
        })(),
      );
    } catch (error) {
      await this.copyFailed(canvasId, cardId, copy, error);
      return;
    }
    this.waiting.delete(record.id);
    this.host.unsaved.saved(unsavedKey("attachment", canvasId, record.id));
    try {
      const settled = await this.withFilePreview(canvasId, cardId, record, file, bytes);
      if (!(await this.hasAttachment(canvasId, cardId, record.id))) {
        // Taken off (or its card deleted) while the copy ran: no file without its card.
        for (const path of [record.path, settled.kind === "file" ? settled.preview : undefined]) {
          if (path !== undefined)
            await this.store.removeAsset(canvasId, path).catch(this.reportError);
        }
        return;
      }
      await this.changeAttachment(canvasId, cardId, record.id, () => settled);
    } catch (error) {
      this.reportError(error);
    } finally {
      this.copying.delete(record.id);
    }
  }

  /**
   * An attachment whose copy failed waits, named among what is not saved, and its copy is made
   * again until it lands or the user takes it (or its card) off. A file that can no longer be
   * copied (its offer refused) is taken off its card, and the user is told.
   */
  private async copyFailed(
    canvasId: string,
    cardId: string,
    copy: Copy,
    error: unknown,
  ): Promise<void> {
    const { file, record } = copy;
    const card = await this.cardNow(canvasId, cardId);
    const listed = card?.attachments?.some((attachment) => attachment.id === record.id) ?? false;
    if (card !== undefined && listed && !isOfferRefusal(error)) {
      this.waiting.set(record.id, { canvasId, cardId });
      this.host.unsaved.failed(
        unsavedKey("attachment", canvasId, record.id),
        {
          canvasId,
          cardId,
          what: `the file ${namedInNotice(file.name)} for ${namedInNotice(card.title)}`,
          retry: () => this.copyAgain(canvasId, cardId, copy),
        },
        error,
      );
      return;
    }
    this.stopWaiting(canvasId, record.id);
    if (!listed) return;
    this.reportError(new NotAttached(`${file.name}${notAttachedText}${cardFailureText(error)}`));
    await this.changeAttachment(canvasId, cardId, record.id, () => undefined);
  }

  private async copyAgain(canvasId: string, cardId: string, copy: Copy): Promise<void> {
    if (await this.hasAttachment(canvasId, cardId, copy.record.id)) {
      await this.copyAttachment(canvasId, cardId, copy);
    } else {
      this.stopWaiting(canvasId, copy.record.id);
    }
  }

  /** The attachment's copy is no longer under way, nor waited for. */
  private stopWaiting(canvasId: string, id: string): void {
    this.waiting.delete(id);
    this.copying.delete(id);
    this.host.unsaved.forget(unsavedKey("attachment", canvasId, id));
  }

  /** An attachment taken off its card while its copy waited is no longer waited for. */
  private takenOff(card: Card): void {
    for (const [id, where] of this.waiting) {
      if (where.cardId !== card.id || !this.isOpen(where.canvasId)) continue;
      if (!card.attachments?.some((attachment) => attachment.id === id)) {
        this.stopWaiting(where.canvasId, id);
      }
    }
  }

  /** Copies the file to the path: the host copies a file offered to it; the page writes its own. */
  private async copyIn(
    canvasId: string,
    path: string,
    file: IncomingFile,
  ): Promise<Uint8Array | undefined> {
    if (file.offeredId !== undefined) {
      await this.store.importOffered(canvasId, path, file.offeredId);
      return undefined;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    await this.store.writeAsset(canvasId, path, bytes);
    return bytes;
  }

  /** The attachment as copied, with the first-page preview of a PDF (none when it fails). */
  private async withFilePreview(
    canvasId: string,
    cardId: string,
    record: Attachment,
    file: IncomingFile,
    held: Uint8Array | undefined,
  ): Promise<Attachment> {
    const settled = withCopying(record, false);
    const type = mediaKindOfName(file.name);
    if (type !== "pdf" || record.kind === "note" || record.kind === "link") return settled;
    if (held === undefined && (file.size ?? 0) > maxDocumentBytes) return settled;
    const preview = hostMeasures(type)
      ? await storedPdfPreview(inCanvas(canvasId, record.path))
      : await this.pagePreview(canvasId, record.path, held);
    if (preview === undefined) return settled;
    const previewPath = previewFilePath(cardId, record.id, preview.extension);
    try {
      await this.store.writeAsset(canvasId, previewPath, preview.bytes);
    } catch (error) {
      this.reportError(error);
      return settled;
    }
    return withPreview(settled, previewPath);
  }

  /** A PDF's first-page picture drawn in the page, from the bytes it holds or reads. */
  private async pagePreview(canvasId: string, path: string, held: Uint8Array | undefined) {
    const bytes = held ?? (await this.store.readAsset(canvasId, path).catch(() => undefined));
    return bytes === undefined ? undefined : await filePreview(bytes, "pdf").catch(() => undefined);
  }

  /** Whether the card (open, waiting to be written or in its file) still lists the attachment. */
  private async hasAttachment(canvasId: string, cardId: string, id: string): Promise<boolean> {
    const card = await this.cardNow(canvasId, cardId);
    return card?.attachments?.some((attachment) => attachment.id === id) ?? false;
  }

  /**
   * The card as it is now: on the open canvas, else as it waits to be written (its file may
   * not hold the newest yet), else as stored.
   */
  private async cardNow(canvasId: string, cardId: string): Promise<Card | undefined> {
    if (this.isOpen(canvasId)) return this.app.scene.cards.get(cardId);
    const waiting = this.host.unsaved.get(unsavedKey("card", canvasId, cardId))?.record;
    if (waiting?.kind === "card") return waiting.card;
    return this.store.readCard(canvasId, cardId).catch(() => undefined);
  }

  /**
   * Replaces (or, for nothing, takes off) one attachment of a card, on the open canvas or in
   * the card's file; not an undo step, as a measured result is not.
   */
  private async changeAttachment(
    canvasId: string,
    cardId: string,
    id: string,
    change: (attachment: Attachment) => Attachment | undefined,
  ): Promise<void> {
    const edit = (card: Card): Card => {
      const attachment = card.attachments?.find((entry) => entry.id === id);
      if (attachment === undefined) return card;
      const next = change(attachment);
      if (next === undefined) return removeCardAttachment(card, id);
      if (next === attachment) return card;
      return { ...card, attachments: card.attachments?.map((a) => (a.id === id ? next : a)) };
    };
    const card = await this.cardNow(canvasId, cardId);
    if (card !== undefined) await this.host.apply(card, canvasId, edit);
  }

  attachUrls(cardId: string, urls: readonly string[]): void {
    if (this.app.scene.cards.has(cardId))
      this.app.content.attach(
        cardId,
        urls.map((url) => createLinkAttachment(url)),
      );
  }

  /** Turns a link or file attachment of a card on the open canvas into a card beside it. */
  async makeCard(cardId: string, attachmentId: string): Promise<void> {
    const canvasId = this.host.currentCanvasId();
    const card = this.onCanvas(canvasId, cardId);
    const attachment = card?.attachments?.find((a) => a.id === attachmentId);
    if (card === undefined || attachment === undefined) return;
    if (attachment.kind === "link") {
      const size = createLinkCard(attachment.url, { x: 0, y: 0 }).rect;
      this.app.content.removeAttachment(cardId, attachmentId);
      this.host.fromUrls([attachment.url], besidePoint(card.rect, size));
      return;
    }
    if (attachment.kind !== "file" && attachment.kind !== "image") return;
    const type = mediaKindOfName(attachment.name);
    if (type === undefined) return;
    if (!(await this.store.assetExists(canvasId, attachment.path).catch(() => false))) {
      this.reportError(new Error(missingAttachmentText + attachment.name));
      return;
    }
    // Copied within the canvas's folder, never through the page: a recording of any size. A
    // document's size is known first, for the reader reads it whole.
    const size = isRecording(type)
      ? undefined
      : (await this.store.storedRecording(canvasId, attachment.path).catch(() => undefined))?.size;
    if (this.onCanvas(canvasId, cardId) === undefined) return;
    // Taken off its card only once its copy is whole: a copy cut short by the end of the run
    // must find it at the next start.
    this.store.purges.hold(canvasId, attachment.path);
    this.app.content.removeAttachment(cardId, attachmentId);
    const rect = createFileCard(attachment.name, type, "", { x: 0, y: 0 }, new Date()).rect;
    const file: IncomingFile = {
      name: attachment.name,
      size,
      storedPath: attachment.path,
      arrayBuffer: () => Promise.reject(new Error(storedBytesText)),
    };
    await this.fromFiles([file], besidePoint(card.rect, rect));
  }
  /**
   * Attachments an earlier run listed but ended before their copies landed: one whose file is
   * there is settled; one whose file is not is taken off its card, and the user is told.
   */
  async settleLeftCopies(canvasId: string, card: Card): Promise<void> {
    const left = (card.attachments ?? []).filter(
      (attachment) => isCopying(attachment) && !this.copying.has(attachment.id),
    );
    for (const attachment of left) {
      if (attachment.kind !== "file" && attachment.kind !== "image") continue;
      const there = await this.store.assetExists(canvasId, attachment.path).catch(() => false);
      if (!there) this.reportError(new NotAttached(`${attachment.name}${leftUnattachedText}`));
      await this.changeAttachment(canvasId, card.id, attachment.id, (found) =>
        there ? withCopying(found, false) : undefined,
      );
    }
  }

  /** Keeps a write of new material in view until it ends. */
  track<T>(work: Promise<T>): Promise<T> {
    this.writing.add(work);
    const done = () => this.writing.delete(work);
    work.then(done, done);
    return work;
  }

  /** Keeps new material in view until it is on its canvas. */
  arrive<T>(work: Promise<T>): Promise<T> {
    this.arriving.add(work);
    const done = () => this.arriving.delete(work);
    work.then(done, done);
    return work;
  }

  /**
   * Resolves once the material that has arrived is on its canvas: its cards placed and its
   * attachments listed, so that a flush then writes them. A drop the desktop app recorded that
   * the page has not heard of yet counts as arrived: it is taken from the record at once and
   * handed on where it was let go, for news of it may come only after the page has closed.
   */
  async recorded(): Promise<void> {
    await this.takeUnheard();
    while (this.arriving.size > 0) await Promise.allSettled([...this.arriving]);
  }

  private async takeUnheard(): Promise<void> {
    const unheard = this.sources.unheard;
    if (unheard === undefined) return;
    const giveUpAt = Date.now() + dropOnItsWayMs;
    for (;;) {
      let taken: UnheardDrops;
      try {
        taken = await unheard();
      } catch (error) {
        this.reportError(error);
        return;
      }
      for (const drop of taken.drops) if (drop.files.length > 0) this.routeDrop(drop);
      if (!taken.dragOver || Date.now() >= giveUpAt) return;
      await new Promise((wait) => setTimeout(wait, dropOnItsWayPollMs));
    }
  }

  /** Resolves once the writes of new material under way now (and any they start) have ended. */
  async settled(): Promise<void> {
    while (this.writing.size > 0) await Promise.allSettled([...this.writing]);
  }
}

/** Where a card of that size goes right of the card, kept the "together" gap from it. */
export function besidePoint(rect: Rect, size: { w: number; h: number }): Point {
  const probe = rectCenteredAt({ x: 0, y: 0 }, size);
  const gap = cardGapTogether(rect, probe);
  return { x: rect.x + rect.w + gap + size.w / 2, y: rect.y + rect.h / 2 };
}
