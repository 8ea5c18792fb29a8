// The one object that decides what is written where in the data folder: the manifest,
// canvases, cards, groups, the Focus list, ink, texts, pages, assets and progress logs.
import { textHead, type TextHead } from "../model/textHead";
import type { CanvasMeta, Card, Group } from "../model/card";
import { cardReadablePath } from "../model/cardOpen";
import { isCanvasMeta, isGroup, normaliseCard } from "../model/cardRecord";
import { isInkEmpty, parseInk, type Ink } from "../model/ink";
import { idTime } from "../model/ids";
import { isFiniteNumber } from "../model/read";
import type { Settings } from "../model/settings";
import { createScene, type Scene } from "../model/scene";
import { StashedCards } from "./canvasCards";
import type { CardRef } from "./cardRefs";
import {
  archiveCard,
  attachmentFolderFor,
  copyCard,
  countArchive,
  deleteCard,
  emptyOldTrash,
  listArchive,
  moveContent,
  purgeArchive,
  purgeTakenOff,
  purgeTrash,
  restoreCard,
  unarchiveCard,
  type ArchiveEntry,
} from "./cardFiles";
import { contentReferencePath } from "./contentReference";
import { storedRecording, type StoredRecording } from "./storedRecording";
import {
  byCodeUnits,
  noHeldArticlesText,
  type FileLocation,
  offeredFilesText,
  type FileStore,
  type FolderText,
  type ServedFile,
} from "./fileStore";
import {
  listTolerantly,
  parseJsonFile,
  readJsonTolerantly,
  readTextsTolerantly,
  readTextTolerantly,
  writeJson,
} from "./jsonFiles";
import {
  canvasesFolder,
  canvasMetaPath,
  cardFilePath,
  cardsFolder,
  groupFilePath,
  groupsFolder,
  hiddenFolder,
  inCanvas,
  inkPath,
  logFileName,
  logFolder,
  measuringPath,
  nowPath,
  pagesFolder,
  textCopyPath,
} from "./layout";
import {
  freshManifest,
  ManifestUnreadable,
  manifestPath,
  canvasesRefusal,
  olderFormatRefusal,
  olderManifestPath,
  parseManifest,
  type Manifest,
} from "./manifest";
import { fileNameFromTitle, freeName, splitFileName } from "./names";
import type { HeldListings } from "./ownFiles";
import { PendingLandings } from "./pendingLandings";
import { PendingPurges } from "./pendingPurges";
import { childPath } from "./paths";

/** Card and group files read in one call to the host and handed over at once. */
export const loadBatchSize = 64;
/**
 * Batches asked of the host before the first of them is handed over. While a large canvas
 * draws the cards it has, the batches after them keep arriving: with 20,000 cards, 16 ahead
 * loaded in 2.7 s where 4 took 4.4 s.
 */
export const loadBatchesAhead = 16;

/** Name stem under which an unreadable manifest is kept before a new one replaces it. */
const unreadableManifestStem = "pellory.unreadable";

/**
 * The most of a canvas.json that is read: the record holds a title, a date and a camera, so a
 * larger file is not one, and is not read whole.
 */
export const maxCanvasMetaBytes = 1024 * 1024;

/** Name under which a canvas.json that could not be read is kept, beside where it was. */
export const damagedMetaName = "canvas.json.damaged";

/** A canvas whose canvas.json could not be read: kept aside under `keptAs`, and made again. */
export interface DamagedCanvas {
  canvas: string;
  /** Where the damaged file now is, relative to the canvas's folder. */
  keptAs: string;
}

export type Camera = NonNullable<CanvasMeta["camera"]>;

/**
 * A captured page: its Markdown and the images it refers to by name; or, for an article the
 * host captured, the id under which the host keeps its Markdown and each image's name.
 */
export type CapturedPageFiles = { images: { name: string; bytes: Uint8Array }[] } & (
  { markdown: string } | { capture: string; names: string[] }
);

/** What the store needs of a progress line: the time that files it under its month. */
export interface LoggedLine {
  at: string;
}

/** Whether the card's numbers survive JSON: NaN or Infinity would be written as null. */
function hasFiniteShape(card: Card): boolean {
  const { x, y, w, h } = card.rect;
  return [card.hours, card.progress, x, y, w, h].every(isFiniteNumber);
}

/**
 * Hands the items to `read` a batch at a time and each batch's results to `done`, in order.
 * Several batches are asked for ahead of the one handed over, so that the trips to the host
 * overlap each other and the work their receiver does (drawing the cards already handed over).
 */
async function inBatches<T, R>(
  items: readonly T[],
  read: (batch: readonly T[]) => Promise<R[]>,
  done: (results: R[]) => void,
): Promise<void> {
  const pending: Promise<R[]>[] = [];
  let next = 0;
  const askMore = () => {
    while (pending.length < loadBatchesAhead && next < items.length) {
      const batch = read(items.slice(next, next + loadBatchSize));
      // A failure surfaces when its batch's turn comes; the batches after it are let go.
      batch.catch(() => undefined);
      pending.push(batch);
      next += loadBatchSize;
    }
  };
  askMore();
  while (pending.length > 0) {
    const results = await pending.shift()!;
    askMore();
    done(results);
  }
}

export class DataStore {
  private manifestState: Manifest | undefined;
  /** Lower-cased paths handed out as free names; kept for the store's whole life. */
  private readonly reserved = new Set<string>();
  /** The text of a manifest that could not be read, kept beside it before the first write. */
  private unreadableManifest: string | undefined;
  private keepingManifest: Promise<void> | undefined;
  /** Where this run kept a manifest it could not read, for telling the user once. */
  private keptManifestAs: string | undefined;
  private readonly manifestKeptListeners: ((name: string) => void)[] = [];
  /** Folder names of canvases whose canvas.json was there but unreadable at the last listing. */
  unreadableCanvases: readonly string[] = [];
  /** Folder names of canvases whose missing canvas.json the last listing made again. */
  rebuiltCanvases: readonly string[] = [];
  /** Canvases whose unreadable canvas.json the last listing set aside and made again. */
  damagedCanvases: readonly DamagedCanvas[] = [];
  /** Settles once `open` has read the manifest (true) or failed to (false); none before. */
  private manifestRead: Promise<boolean> | undefined;
  /** Rebuilt canvas records listed before the manifest was read, written once it has been. */
  private readonly unwrittenCanvases: CanvasMeta[] = [];
  /**
   * Folder reads started before the first canvas opens, by folder path. The first scene load
   * takes its own and drops the rest, so that no later load sees a read older than its writes.
   */
  private readonly readsAhead = new Map<string, Promise<FolderText[]>>();

  /** Files taken off their cards, recorded until no card lists them and they are removed. */
  readonly purges: PendingPurges;
  /** Cards recorded before files are written for them, until their own files list those. */
  readonly landings: PendingLandings;

  /**
   * What the session holds of a canvas's cards beyond their records (set by the session): a
   * card's file moves to the trash only when no other card lists it, in memory or on disk.
   */
  heldListings?: HeldListings;

  /** The cards in each canvas's trash and archive, read once and kept as the moves go. */
  readonly stashedCards: StashedCards;

  constructor(readonly fs: FileStore) {
    this.purges = new PendingPurges(fs);
    this.stashedCards = new StashedCards(fs);
    this.landings = new PendingLandings(fs);
  }

  get manifest(): Manifest {
    if (this.manifestState === undefined) throw new Error("DataStore.open() has not completed");
    return this.manifestState;
  }

  // Manifest ------------------------------------------------------------------------------

  async open(now: Date = new Date()): Promise<void> {
    const reading = this.readManifest(now);
    this.manifestRead = reading.then(
      () => true,
      () => false,
    );
    await reading;
  }

  private async readManifest(now: Date): Promise<void> {
    let text: string | undefined;
    try {
      text = await this.fs.readText(manifestPath);
    } catch (error) {
      throw new ManifestUnreadable(error instanceof Error ? error.message : String(error));
    }
    const value = parseJsonFile(text, manifestPath);
    const usable = Boolean(value);
    if (!usable && (await this.fs.exists(olderManifestPath))) throw olderFormatRefusal();
    const parsed = parseManifest(value);
    if (parsed === undefined && text !== undefined && text.trim() !== "") {
      this.unreadableManifest = text;
    }
    this.manifestState = parsed ?? freshManifest(now);
    const rebuilt = this.unwrittenCanvases.splice(0);
    if (!usable) await this.saveManifest();
    for (const meta of rebuilt) await this.writeRebuiltCanvas(meta);
  }

  /**
   * Calls back once with the name a manifest that could not be read was kept under: at once
   * when that has happened already, else when it happens (at the first manifest change).
   */
  onManifestKept(listener: (name: string) => void): void {
    if (this.keptManifestAs !== undefined) listener(this.keptManifestAs);
    else this.manifestKeptListeners.push(listener);
  }

  async saveManifest(): Promise<void> {
    await this.keepUnreadableManifest();
    await writeJson(this.fs, manifestPath, this.manifest);
  }

  async setSettings(settings: Settings): Promise<void> {
    this.manifest.settings = settings;
    await this.saveManifest();
  }

  async setFocusOrder(order: CardRef[]): Promise<void> {
    if (order.length === 0) delete this.manifest.focusOrder;
    else this.manifest.focusOrder = order.map((ref) => ({ ...ref }));
    await this.saveManifest();
  }

  async setLastOpenedCanvas(canvasId: string): Promise<void> {
    if (this.manifest.lastOpenedCanvasId === canvasId) return;
    this.manifest.lastOpenedCanvasId = canvasId;
    await this.saveManifest();
  }

  /** Keeps a manifest that could not be read under a free name before it is replaced. */
  private keepUnreadableManifest(): Promise<void> {
    const text = this.unreadableManifest;
    if (text === undefined) return Promise.resolve();
    this.keepingManifest ??= (async () => {
      const name = await this.freeIn("", unreadableManifestStem, ".json");
      await this.fs.writeText(name, text);
      console.warn(`The unreadable ${manifestPath} was kept as ${name}`);
      this.keptManifestAs = name;
      for (const listener of this.manifestKeptListeners.splice(0)) listener(name);
      this.unreadableManifest = undefined;
    })().finally(() => {
      this.keepingManifest = undefined;
    });
    return this.keepingManifest;
  }

  // Canvases ------------------------------------------------------------------------------

  /**
   * The canvases whose canvas.json reads. A missing canvas.json is made again from the cards; one
   * that is there but cannot be read is first set aside under a name that says so. A folder
   * whose damaged canvas.json cannot be set aside is skipped and its name kept in
   * `unreadableCanvases`, so the user can be told.
   */
  async listCanvases(): Promise<CanvasMeta[]> {
    const canvases: CanvasMeta[] = [];
    const unreadable: string[] = [];
    const rebuilt: string[] = [];
    const damaged: DamagedCanvas[] = [];
    for (const name of await this.listCanvasFolders()) {
      const read = await this.readCanvasMeta(name);
      if (typeof read === "object") {
        canvases.push(read);
        continue;
      }
      if (read === "missing") {
        const found = await this.rebuildCanvasMeta(name, false);
        if (found !== undefined) {
          canvases.push(found);
          rebuilt.push(name);
          continue;
        }
      } else {
        const keptAs = await this.setDamagedMetaAside(name);
        const found = keptAs === undefined ? undefined : await this.rebuildCanvasMeta(name, true);
        if (keptAs !== undefined && found !== undefined) {
          canvases.push(found);
          damaged.push({ canvas: name, keptAs });
          continue;
        }
        unreadable.push(name);
      }
      console.warn("Skipping canvas folder without a readable canvas.json: " + name);
    }
    this.unreadableCanvases = unreadable;
    this.rebuiltCanvases = rebuilt;
    this.damagedCanvases = damaged;
    return canvases.sort((a, b) => byCodeUnits(a.createdAt, b.createdAt));
  }

  /**
   * The canvas's record with its folder's name as its id; "missing" when no canvas.json is
   * there; "damaged" when one is there that is no record: not JSON (an empty file, say), not a
   * file at all (a folder or a pipe, which is never waited on), or larger than a record is.
   */
  private async readCanvasMeta(name: string): Promise<CanvasMeta | "missing" | "damaged"> {
    const path = inCanvas(name, canvasMetaPath);
    let text: string | undefined;
    try {
      text = await this.readCanvasMetaText(path);
    } catch (error) {
      console.warn(`Could not read ${path}: ${String(error)}`);
      // A path below a file (a stray file among the canvases) fails to read as well: only a
      // canvas.json that is there is damaged.
      return (await this.fs.exists(path).catch(() => true)) ? "damaged" : "missing";
    }
    if (text === undefined) return "missing";
    const meta = parseJsonFile(text, path);
    return isCanvasMeta(meta) ? { ...meta, id: name } : "damaged";
  }

  /** The text of a canvas.json, read only up to the size of a record where the store can. */
  private async readCanvasMetaText(path: string): Promise<string | undefined> {
    if (this.fs.readTextHead === undefined) return this.fs.readText(path);
    const head = await this.fs.readTextHead(path, maxCanvasMetaBytes);
    if (head !== undefined && !head.whole) {
      throw new Error(`the file is larger than ${maxCanvasMetaBytes} bytes`);
    }
    return head?.text;
  }

  /**
   * Moves a damaged canvas.json aside, unread, to a free name beside it, and answers where to
   * (relative to the canvas's folder); nothing when it stays where it is. Nothing is written
   * into a data folder before its manifest has been read, nor by a store that never reads it.
   */
  private async setDamagedMetaAside(name: string): Promise<string | undefined> {
    const move = this.fs.move?.bind(this.fs);
    if (move === undefined || this.manifestRead === undefined || !(await this.manifestRead)) {
      return undefined;
    }
    const hidden = inCanvas(name, hiddenFolder);
    try {
      const kept = await this.freeIn(hidden, damagedMetaName, "");
      await move(inCanvas(name, canvasMetaPath), `${hidden}/${kept}`);
      console.warn(`The damaged canvas.json of canvas folder ${name} was kept as ${kept}`);
      return `${hiddenFolder}/${kept}`;
    } catch (error) {
      console.warn(`Could not set the damaged canvas.json of ${name} aside: ${String(error)}`);
      return undefined;
    }
  }

  /**
   * The record of a canvas whose canvas.json is gone while its cards are still there, made
   * again and written: its title is the folder's name (which was made from the title) and its
   * creation time that of its oldest card, whose identifier carries it. The cards hold their own
   * places, so the canvas shows as it was, instead of a new canvas being made beside it.
   * A folder without cards is not taken for a canvas, unless it `surely` is one (its damaged
   * canvas.json says so), and then dates from now.
   */
  private async rebuildCanvasMeta(name: string, surely: boolean): Promise<CanvasMeta | undefined> {
    const cardFiles = await this.fs.list(inCanvas(name, cardsFolder)).catch(() => []);
    const first = cardFiles.find((file) => file.endsWith(".json"));
    if (first === undefined && !surely) return undefined;
    const oldest =
      (first === undefined ? undefined : idTime(first.slice(0, -".json".length))) ?? Date.now();
    const meta: CanvasMeta = { id: name, title: name, createdAt: new Date(oldest).toISOString() };
    console.warn("Rebuilding the canvas.json of canvas folder " + name);
    // Nothing is written into a data folder before its manifest has been read: one that is
    // refused stays as it was.
    if (this.manifestState === undefined) this.unwrittenCanvases.push(meta);
    else await this.writeRebuiltCanvas(meta);
    return meta;
  }

  /** Writes a rebuilt canvas.json; one left unwritten (a read-only folder) is made again later. */
  private async writeRebuiltCanvas(meta: CanvasMeta): Promise<void> {
    await this.saveCanvasMeta(meta).catch((error: unknown) => {
      console.warn("Could not write the rebuilt canvas.json of " + meta.id, error);
    });
  }

  /**
   * The canvas folders' names. A canvases folder that is there but cannot be listed refuses
   * the data folder: making a first canvas inside it would only fail with the system's text.
   */
  private async listCanvasFolders(): Promise<string[]> {
    try {
      return await this.fs.list(canvasesFolder);
    } catch (error) {
      if (!(await this.fs.exists(canvasesFolder).catch(() => true))) return [];
      throw canvasesRefusal(error);
    }
  }

  async createCanvas(title: string, now: Date = new Date()): Promise<CanvasMeta> {
    const meta = await this.newCanvasMeta(title, now);
    await this.saveCanvasMeta(meta);
    return meta;
  }

  /** The record of a new canvas under a free folder name, not yet written. */
  async newCanvasMeta(title: string, now: Date = new Date()): Promise<CanvasMeta> {
    const id = await this.freeIn(canvasesFolder, fileNameFromTitle(title, "Canvas"), "");
    return { id, title, createdAt: now.toISOString() };
  }

  saveCanvasMeta(meta: CanvasMeta): Promise<void> {
    return writeJson(this.fs, inCanvas(meta.id, canvasMetaPath), meta);
  }

  async saveCanvasCamera(meta: CanvasMeta, camera: Camera): Promise<CanvasMeta> {
    const saved = { ...meta, camera };
    await this.saveCanvasMeta(saved);
    return saved;
  }

  // Scene ---------------------------------------------------------------------------------

  /**
   * Starts reading a canvas's cards and groups while the page is still busy building itself;
   * the first `loadScene` uses what was read. Only where the store reads whole folders at once.
   */
  readSceneAhead(canvasId: string): void {
    const readFolder = this.fs.readFolderTexts?.bind(this.fs);
    if (readFolder === undefined) return;
    for (const folder of [cardsFolder, groupsFolder]) {
      const from = inCanvas(canvasId, folder);
      const read = readFolder(from, ".json");
      // A failure is reported by the load that takes this read.
      read.catch(() => undefined);
      this.readsAhead.set(from, read);
    }
  }

  async loadScene(canvasId: string, onBatch?: (cards: Card[]) => void): Promise<Scene> {
    try {
      return await this.readScene(canvasId, onBatch);
    } finally {
      this.readsAhead.clear();
    }
  }

  private async readScene(canvasId: string, onBatch?: (cards: Card[]) => void): Promise<Scene> {
    const cards: Card[] = [];
    await this.readRecords(canvasId, cardsFolder, "card", normaliseCard, (batch) => {
      cards.push(...batch);
      onBatch?.(batch);
    });
    const groups: Group[] = [];
    const readGroup = (value: unknown) => (isGroup(value) ? value : undefined);
    await this.readRecords(canvasId, groupsFolder, "group", readGroup, (batch) => {
      groups.push(...batch);
    });
    const now = await this.readNow(canvasId);
    const ink = parseInk(await readJsonTolerantly(this.fs, inCanvas(canvasId, inkPath)));
    cards.sort((a, b) => byCodeUnits(a.createdAt, b.createdAt) || byCodeUnits(a.id, b.id));
    return createScene(cards, groups, now, ink);
  }

  /** Reads the ".json" files of a folder in batches, warning about each it cannot use. */
  private async readRecords<T>(
    canvasId: string,
    folder: string,
    what: string,
    accept: (value: unknown) => T | undefined,
    onBatch: (records: T[]) => void,
  ): Promise<void> {
    const from = inCanvas(canvasId, folder);
    if (this.fs.readFolderTexts !== undefined) {
      return this.readFolderRecords(from, what, accept, onBatch, this.fs.readFolderTexts);
    }
    const names = (await listTolerantly(this.fs, from)).filter((name) => name.endsWith(".json"));
    const read = async (batch: readonly string[]) => {
      const paths = batch.map((name) => `${from}/${name}`);
      const texts = await readTextsTolerantly(this.fs, paths);
      return paths.map((path, at) => {
        const record = accept(parseJsonFile(texts[at], path));
        if (record === undefined) console.warn(`Skipping unreadable ${what} file: ${path}`);
        return record;
      });
    };
    await inBatches(names, read, (records) => {
      onBatch(records.filter((record): record is T => record !== undefined));
    });
  }

  /**
   * The same records in one trip to the host, handed over in the same batches: one read of
   * the whole folder costs less than the listing and the batches' trips.
   */
  private async readFolderRecords<T>(
    from: string,
    what: string,
    accept: (value: unknown) => T | undefined,
    onBatch: (records: T[]) => void,
    readFolder: NonNullable<FileStore["readFolderTexts"]>,
  ): Promise<void> {
    let files: FolderText[];
    const ahead = this.readsAhead.get(from);
    this.readsAhead.delete(from);
    try {
      files = await (ahead ?? readFolder(from, ".json"));
    } catch (error) {
      console.warn(`Could not list ${from}: ${String(error)}`);
      return;
    }
    const records = files.map(({ name, text }) => {
      const path = `${from}/${name}`;
      if (text instanceof Error) console.warn(`Could not read ${path}: ${String(text)}`);
      const record = accept(parseJsonFile(text instanceof Error ? undefined : text, path));
      if (record === undefined) console.warn(`Skipping unreadable ${what} file: ${path}`);
      return record;
    });
    for (let at = 0; at < records.length; at += loadBatchSize) {
      const batch = records.slice(at, at + loadBatchSize);
      onBatch(batch.filter((record): record is T => record !== undefined));
    }
  }

  async readNow(canvasId: string): Promise<string[]> {
    const value = await readJsonTolerantly(this.fs, inCanvas(canvasId, nowPath));
    if (typeof value !== "object" || value === null) return [];
    const ids = (value as { cardIds?: unknown }).cardIds;
    return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
  }

  saveNow(canvasId: string, ids: string[]): Promise<void> {
    const path = inCanvas(canvasId, nowPath);
    if (ids.length === 0) return this.fs.remove(path);
    return writeJson(this.fs, path, { cardIds: ids });
  }

  /** The ids of the cards whose files were being measured, as last recorded. */
  async readMeasuring(canvasId: string): Promise<string[]> {
    const value = await readJsonTolerantly(this.fs, inCanvas(canvasId, measuringPath));
    if (typeof value !== "object" || value === null) return [];
    const ids = (value as { cardIds?: unknown }).cardIds;
    return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
  }

  saveMeasuring(canvasId: string, ids: readonly string[]): Promise<void> {
    const path = inCanvas(canvasId, measuringPath);
    if (ids.length === 0) return this.fs.remove(path);
    return writeJson(this.fs, path, { cardIds: ids });
  }

  saveInk(canvasId: string, ink: Ink): Promise<void> {
    const path = inCanvas(canvasId, inkPath);
    if (isInkEmpty(ink)) return this.fs.remove(path);
    return writeJson(this.fs, path, ink);
  }

  // Cards and groups ----------------------------------------------------------------------

  async saveCard(canvasId: string, card: Card): Promise<void> {
    if (!hasFiniteShape(card)) {
      // Written as null, such a number would make the card unreadable at the next start.
      throw new Error(`The card ${card.id} was not saved: its size or progress is not a number`);
    }
    const since = this.landings.mark();
    await writeJson(this.fs, inCanvas(canvasId, cardFilePath(card.id)), card);
    this.landings.landed(canvasId, card.id, since);
  }

  async readCard(canvasId: string, cardId: string): Promise<Card | undefined> {
    const text = await this.fs.readText(inCanvas(canvasId, cardFilePath(cardId)));
    return normaliseCard(parseJsonFile(text, inCanvas(canvasId, cardFilePath(cardId))));
  }

  cardExists(canvasId: string, cardId: string): Promise<boolean> {
    return this.fs.exists(inCanvas(canvasId, cardFilePath(cardId)));
  }

  saveGroup(canvasId: string, group: Group): Promise<void> {
    return writeJson(this.fs, inCanvas(canvasId, groupFilePath(group.id)), group);
  }

  deleteGroup(canvasId: string, groupId: string): Promise<void> {
    return this.fs.remove(inCanvas(canvasId, groupFilePath(groupId)));
  }

  // Texts of cards and notes --------------------------------------------------------------

  async readContent(canvasId: string, card: Card): Promise<string> {
    const path = cardReadablePath(card);
    if (path === undefined) return "";
    const full = inCanvas(canvasId, path);
    const text = await this.fs.readText(full);
    if (text !== undefined) return text;
    const bytes = await this.fs.readBytes(full);
    return bytes === undefined ? "" : new TextDecoder().decode(bytes);
  }

  /**
   * The start of the card's readable text, at most `maxBytes` bytes of it: a store that can
   * read only that much does, so that a view of a long page's start never holds all of it.
   */
  async readContentHead(canvasId: string, card: Card, maxBytes: number): Promise<TextHead> {
    const path = cardReadablePath(card);
    if (path === undefined) return { text: "", whole: true };
    const head = await this.fs.readTextHead?.(inCanvas(canvasId, path), maxBytes);
    return head ?? textHead(await this.readContent(canvasId, card), maxBytes);
  }

  async writeContent(canvasId: string, card: Card, text: string): Promise<void> {
    const path = cardReadablePath(card);
    if (path === undefined) throw new Error("The card has no markdown content to write");
    await this.fs.writeText(inCanvas(canvasId, path), text);
  }

  async readNote(canvasId: string, path: string): Promise<string> {
    return (await this.fs.readText(inCanvas(canvasId, path))) ?? "";
  }

  writeNote(canvasId: string, path: string, text: string): Promise<void> {
    return this.fs.writeText(inCanvas(canvasId, path), text);
  }

  /** The plain text found for a card; kept with the card, read by no view. */
  writeText(canvasId: string, cardId: string, text: string): Promise<void> {
    return this.fs.writeText(inCanvas(canvasId, textCopyPath(cardId)), text);
  }

  async writePage(canvasId: string, title: string, page: CapturedPageFiles): Promise<string> {
    return this.writePageInto(canvasId, await this.pageFolder(canvasId, title), page);
  }

  /** A free folder for a captured page of this title. */
  pageFolder(canvasId: string, title: string): Promise<string> {
    return this.freePath(canvasId, pagesFolder, fileNameFromTitle(title, "Page"));
  }

  /** Writes a captured page into its folder (again, after a write that failed); answers its path. */
  async writePageInto(canvasId: string, folder: string, page: CapturedPageFiles): Promise<string> {
    for (const image of page.images) {
      await this.fs.writeBytes(inCanvas(canvasId, `${folder}/${image.name}`), image.bytes);
    }
    const pagePath = `${folder}/page.md`;
    if ("markdown" in page) {
      await this.fs.writeText(inCanvas(canvasId, pagePath), page.markdown);
    } else if (this.fs.writeCapturedArticle) {
      await this.fs.writeCapturedArticle(inCanvas(canvasId, pagePath), page.capture, page.names);
    } else {
      throw new Error(noHeldArticlesText);
    }
    return pagePath;
  }

  // Files shown by the views --------------------------------------------------------------

  async contentFile(
    canvasId: string,
    card: Card,
    reference: string,
  ): Promise<FileLocation | { bytes: Uint8Array } | undefined> {
    const readable = cardReadablePath(card);
    if (readable === undefined) return undefined;
    const path = contentReferencePath(readable, reference);
    if (path === undefined) return undefined;
    const full = inCanvas(canvasId, path);
    const location = await this.fs.locate(full);
    if (location !== undefined) return location;
    const bytes = await this.fs.readBytes(full);
    return bytes === undefined ? undefined : { bytes };
  }

  async serveFile(canvasId: string, path: string): Promise<ServedFile | undefined> {
    const full = inCanvas(canvasId, path);
    const location = await this.fs.locate(full);
    if (location !== undefined) return { ...location, release: () => undefined };
    const bytes = await this.fs.readBytes(full);
    if (bytes === undefined) return undefined;
    const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
    return { url, release: () => URL.revokeObjectURL(url) };
  }

  /**
   * A recording of the canvas, served for playing with seeking where the store can do that,
   * else as any other file.
   */
  async playablePath(canvasId: string, path: string): Promise<ServedFile | undefined> {
    if (this.fs.serveMedia !== undefined) {
      const served = await this.fs.serveMedia(inCanvas(canvasId, path)).catch(() => undefined);
      if (served !== undefined) return served;
    }
    return this.serveFile(canvasId, path);
  }

  async filePathOf(canvasId: string, card: Card): Promise<string | undefined> {
    if (card.source.kind !== "file") return undefined;
    return (await this.fs.locate(inCanvas(canvasId, card.source.assetPath)))?.absolutePath;
  }

  writeAsset(canvasId: string, path: string, bytes: Uint8Array): Promise<void> {
    return this.fs.writeBytes(inCanvas(canvasId, path), bytes);
  }

  readAsset(canvasId: string, path: string): Promise<Uint8Array | undefined> {
    return this.fs.readBytes(inCanvas(canvasId, path));
  }

  /** Removes a file taken off its card that nothing names any more (see `purgeTakenOff`). */
  purgeTakenOff(canvasId: string, path: string): Promise<void> {
    return purgeTakenOff(this, canvasId, path);
  }

  removeAsset(canvasId: string, path: string): Promise<void> {
    return this.fs.remove(inCanvas(canvasId, path));
  }

  assetExists(canvasId: string, path: string): Promise<boolean> {
    return this.fs.exists(inCanvas(canvasId, path));
  }

  /** A recording of the canvas, read by its parts and played where it lies; nothing when missing. */
  storedRecording(canvasId: string, path: string): Promise<StoredRecording | undefined> {
    return storedRecording(this.fs, inCanvas(canvasId, path));
  }

  /**
   * Copies a file the user offered the desktop app, by the host's id, to the canvas path, which
   * must be free; `onProgress` hears the share copied.
   */
  importOffered(
    canvasId: string,
    path: string,
    offeredId: number,
    onProgress?: (share: number) => void,
  ): Promise<void> {
    if (this.fs.importOffered === undefined) return Promise.reject(new Error(offeredFilesText));
    return this.fs.importOffered(inCanvas(canvasId, path), offeredId, onProgress);
  }

  /**
   * Copies the canvas file `from` to the free canvas path `to`: within the data folder by the
   * host where the store can, the page never holding the bytes; else through the page.
   */
  async copyAsset(
    canvasId: string,
    from: string,
    to: string,
    onProgress?: (share: number) => void,
  ): Promise<void> {
    const source = inCanvas(canvasId, from);
    const target = inCanvas(canvasId, to);
    if (this.fs.copyWithin !== undefined) return this.fs.copyWithin(source, target, onProgress);
    const bytes = await this.fs.readBytes(source);
    if (bytes === undefined) throw new Error(`No file to copy at ${from}`);
    await this.fs.writeBytes(target, bytes);
  }

  // Progress log --------------------------------------------------------------------------

  appendProgress(canvasId: string, line: LoggedLine): Promise<void> {
    const path = inCanvas(canvasId, `${logFolder}/${logFileName(line.at)}`);
    return this.fs.appendText(path, JSON.stringify(line) + "\n");
  }

  /** Every line of the canvas's log, oldest month first; the lines are not checked further. */
  async readProgress(canvasId: string): Promise<unknown[]> {
    const folder = inCanvas(canvasId, logFolder);
    const lines: unknown[] = [];
    for (const name of await listTolerantly(this.fs, folder)) {
      const text = await readTextTolerantly(this.fs, `${folder}/${name}`);
      for (const line of (text ?? "").split("\n")) {
        if (line.trim() === "") continue;
        try {
          lines.push(JSON.parse(line));
        } catch {
          console.warn("Skipping unreadable progress line in " + name);
        }
      }
    }
    return lines;
  }

  // Free names ----------------------------------------------------------------------------

  /** A name inside the folder that no entry has and no earlier caller was given, case ignored. */
  async freeIn(folder: string, stem: string, extension: string): Promise<string> {
    const names = new Set((await this.fs.list(folder)).map((name) => name.toLowerCase()));
    const isTaken = (candidate: string) =>
      names.has(candidate.toLowerCase()) ||
      this.reserved.has(childPath(folder, candidate).toLowerCase());
    const name = freeName(stem, extension, isTaken);
    this.reserved.add(childPath(folder, name).toLowerCase());
    return name;
  }

  async freePath(canvasId: string, folder: string, stem: string, extension = ""): Promise<string> {
    return childPath(folder, await this.freeIn(inCanvas(canvasId, folder), stem, extension));
  }

  freeFilePath(canvasId: string, folder: string, fileName: string): Promise<string> {
    const { stem, extension } = splitFileName(fileName, "File");
    return this.freePath(canvasId, folder, stem, extension);
  }

  // Trash, archive and copies of a card's files --------------------------------------------

  async deleteCard(canvasId: string, card: Card, now: Date = new Date()): Promise<void> {
    const since = this.landings.mark();
    await deleteCard(this, canvasId, card, now);
    this.landings.landed(canvasId, card.id, since);
  }

  restoreCard(canvasId: string, card: Card): Promise<Card> {
    return restoreCard(this, canvasId, card);
  }

  purgeTrash(canvasId: string, cardId: string): Promise<void> {
    return purgeTrash(this, canvasId, cardId);
  }

  emptyOldTrash(canvasId: string, limitMs: number, now: Date = new Date()): Promise<void> {
    return emptyOldTrash(this, canvasId, limitMs, now);
  }

  async archiveCard(
    canvasId: string,
    card: Card,
    group?: string,
    now: Date = new Date(),
  ): Promise<void> {
    const since = this.landings.mark();
    await archiveCard(this, canvasId, card, group, now);
    this.landings.landed(canvasId, card.id, since);
  }

  unarchiveCard(canvasId: string, card: Card): Promise<Card> {
    return unarchiveCard(this, canvasId, card);
  }

  purgeArchive(canvasId: string, cardId: string): Promise<void> {
    return purgeArchive(this, canvasId, cardId);
  }

  listArchive(canvasId: string): Promise<ArchiveEntry[]> {
    return listArchive(this, canvasId);
  }

  countArchive(canvasId: string): Promise<number> {
    return countArchive(this, canvasId);
  }

  attachmentFolderFor(canvasId: string, card: Card): Promise<string> {
    return attachmentFolderFor(this, canvasId, card);
  }

  moveContent(canvasId: string, from: string, to: string): Promise<void> {
    return moveContent(this, canvasId, from, to);
  }

  copyCard(
    card: Card,
    sourceId: string,
    targetId: string,
    point: { x: number; y: number },
    now: Date = new Date(),
  ): Promise<Card> {
    return copyCard(this, card, sourceId, targetId, point, now);
  }
}
