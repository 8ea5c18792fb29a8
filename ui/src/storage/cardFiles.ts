// A card's files move together: into the trash or the archive and back, out of a draft into
// its named place, and into another canvas when the card is pasted there.
import { attachmentPaths } from "../model/attachments";
import type { Card } from "../model/card";
import { cardFilePaths, rebaseCardPaths, relocateCardFiles } from "../model/cardPaths";
import { normaliseCard } from "../model/cardRecord";
import { newId } from "../model/ids";
import type { DataStore } from "./dataStore";
import { byCodeUnits, type FileStore } from "./fileStore";
import { readJsonTolerantly } from "./jsonFiles";
import {
  archiveFolder,
  cardFilePath,
  inCanvas,
  isVisiblePath,
  textCopyPath,
  trashFolder,
} from "./layout";
import { fileNameFromTitle } from "./names";
import { baseName, parentPath } from "./paths";

/** How long a deleted card stays in the trash before a canvas opening empties it: 7 days. */
export const trashAgeLimitMs = 604800000;

const trashMarkerName = "deleted.json";
const archiveMarkerName = "archived.json";
const attachmentsPrefix = "Attachments/";

/** What the moves need of the data store. */
export type CardFileStore = Pick<DataStore, "fs" | "freePath" | "freeFilePath" | "saveCard">;

export interface ArchiveEntry {
  card: Card;
  archivedAt: string;
  group?: string;
}

/**
 * A restoration that stopped part way. `card` names every file where the restoration put it
 * or meant to put it, so the canvas never keeps a path whose file was moved elsewhere or that
 * another card's file has taken meanwhile; what was not moved back stays in the stash.
 */
export class RestoreIncomplete extends Error {
  constructor(
    readonly card: Card,
    readonly reason: unknown,
  ) {
    super(reason instanceof Error ? reason.message : String(reason));
    this.name = "RestoreIncomplete";
  }
}

// Single entries, on paths relative to the data-folder root ----------------------------------

/** Copies a file as bytes, else as text; answers whether anything was there to copy. */
export async function copyEntry(fs: FileStore, from: string, to: string): Promise<boolean> {
  const bytes = await fs.readBytes(from);
  if (bytes !== undefined) {
    await fs.writeBytes(to, bytes);
    return true;
  }
  const text = await fs.readText(from);
  if (text === undefined) return false;
  await fs.writeText(to, text);
  return true;
}

/**
 * Moves the entry at `from` to `to` where the store moves entries itself, unread: a card's
 * recording of gigabytes goes to the trash and back as it is, never through the page. What
 * stood at `to` (left by a move cut short) gives way, as a copy over it would. Answers false
 * where the store cannot move, and does nothing when there is nothing at `from`.
 */
async function movedUnread(fs: FileStore, from: string, to: string): Promise<boolean> {
  if (fs.move === undefined) return false;
  if (!(await fs.exists(from))) return true;
  if (await fs.exists(to)) await fs.remove(to);
  await fs.move(from, to);
  return true;
}

export async function moveFile(fs: FileStore, from: string, to: string): Promise<void> {
  if (await movedUnread(fs, from, to)) return;
  if (await copyEntry(fs, from, to)) await fs.remove(from);
}

/** Copies the folder's direct entries; answers the names that were not files. */
async function copyFolder(fs: FileStore, from: string, to: string): Promise<string[]> {
  const skipped: string[] = [];
  for (const name of await fs.list(from)) {
    if (!(await copyEntry(fs, `${from}/${name}`, `${to}/${name}`))) skipped.push(name);
  }
  return skipped;
}

async function moveFolder(fs: FileStore, from: string, to: string): Promise<void> {
  if (await movedUnread(fs, from, to)) return;
  const skipped = await copyFolder(fs, from, to);
  // Removing the source would take along what could not be copied.
  if (skipped.length > 0)
    throw new Error(`${from} holds a folder (${skipped[0]}) and was not moved`);
  await fs.remove(from);
}

// What a card owns ---------------------------------------------------------------------------

/** The folder of a link card's captured page, when the page lies in a folder of its own. */
function pageFolderOf(card: Card): string | undefined {
  if (card.source.kind !== "link" || card.source.pagePath === undefined) return undefined;
  const folder = parentPath(card.source.pagePath);
  return folder === "" ? undefined : folder;
}

/** The card's own files in moving order: its record, its text copy, then its file paths. */
function ownFiles(card: Card): string[] {
  const page = pageFolderOf(card);
  const files = cardFilePaths(card).filter((path) => path !== page);
  return [cardFilePath(card.id), textCopyPath(card.id), ...files];
}

function attachmentFolders(card: Card): string[] {
  const folders = attachmentPaths(card)
    .map(parentPath)
    .filter((folder) => folder.startsWith(attachmentsPrefix));
  return [...new Set(folders)];
}

// Stashes ------------------------------------------------------------------------------------

function trashStash(cardId: string): string {
  return `${trashFolder}/${cardId}`;
}

function archiveStash(cardId: string): string {
  return `${archiveFolder}/${cardId}`;
}

/** Moves every file of the card into the stash, each at its canvas-relative path. */
async function stashCard(store: CardFileStore, canvasId: string, card: Card, stash: string) {
  const { fs } = store;
  const at = (path: string) => inCanvas(canvasId, path);
  for (const path of ownFiles(card)) await moveFile(fs, at(path), at(`${stash}/${path}`));
  const page = pageFolderOf(card);
  if (page !== undefined) await moveFolder(fs, at(page), at(`${stash}/${page}`));
  for (const folder of attachmentFolders(card)) {
    if ((await fs.list(at(folder))).length === 0) await fs.remove(at(folder));
  }
}

interface PlannedMove {
  from: string;
  to: string;
  folder: boolean;
}

/**
 * Where each file the stash holds goes back to: its own place, or a free name beside it when
 * something else took that place meanwhile. A file the stash does not hold (never moved
 * there by a deletion that stopped part way, or gone) keeps its path untouched.
 */
async function planReturn(
  store: CardFileStore,
  canvasId: string,
  card: Card,
  stash: string,
): Promise<PlannedMove[]> {
  const { fs } = store;
  const page = pageFolderOf(card);
  const plan: PlannedMove[] = [];
  for (const path of cardFilePaths(card)) {
    if (!(await fs.exists(inCanvas(canvasId, `${stash}/${path}`)))) continue;
    const folder = path === page;
    let to = path;
    if (isVisiblePath(path) && (await fs.exists(inCanvas(canvasId, path)))) {
      const parent = parentPath(path);
      to = folder
        ? await store.freePath(canvasId, parent, baseName(path))
        : await store.freeFilePath(canvasId, parent, baseName(path));
    }
    plan.push({ from: path, to, folder });
  }
  return plan;
}

/** Moves the card's files back from the stash and saves the card with its paths as placed. */
async function unstashCard(
  store: CardFileStore,
  canvasId: string,
  card: Card,
  stash: string,
): Promise<Card> {
  const { fs } = store;
  const at = (path: string) => inCanvas(canvasId, path);
  for (const path of [cardFilePath(card.id), textCopyPath(card.id)]) {
    await moveFile(fs, at(`${stash}/${path}`), at(path));
  }
  const plan = await planReturn(store, canvasId, card, stash);
  const restored = plan.reduce((next, move) => rebaseCardPaths(next, move.from, move.to), card);
  try {
    for (const move of plan) {
      const from = at(`${stash}/${move.from}`);
      if (move.folder) await moveFolder(fs, from, at(move.to));
      else await moveFile(fs, from, at(move.to));
    }
    await fs.remove(at(stash));
    await store.saveCard(canvasId, restored);
  } catch (error) {
    await store.saveCard(canvasId, restored).catch(() => undefined);
    throw new RestoreIncomplete(restored, error);
  }
  return restored;
}

function compactMarker(value: Record<string, string>): string {
  return JSON.stringify(value);
}

// Trash --------------------------------------------------------------------------------------

export async function deleteCard(store: CardFileStore, canvasId: string, card: Card, now: Date) {
  const stash = trashStash(card.id);
  await stashCard(store, canvasId, card, stash);
  const marker = compactMarker({ deletedAt: now.toISOString() });
  await store.fs.writeText(inCanvas(canvasId, `${stash}/${trashMarkerName}`), marker);
}

export function restoreCard(store: CardFileStore, canvasId: string, card: Card): Promise<Card> {
  return unstashCard(store, canvasId, card, trashStash(card.id));
}

export function purgeTrash(store: CardFileStore, canvasId: string, cardId: string) {
  return store.fs.remove(inCanvas(canvasId, trashStash(cardId)));
}

/** The time a trash entry was deleted: the epoch without a marker, NaN when it does not parse. */
function deletionTime(marker: unknown): number {
  const deletedAt = (marker as { deletedAt?: unknown } | undefined)?.deletedAt;
  if (typeof deletedAt !== "string" || deletedAt === "") return 0;
  return Date.parse(deletedAt);
}

export async function emptyOldTrash(
  store: CardFileStore,
  canvasId: string,
  limitMs: number,
  now: Date,
) {
  const { fs } = store;
  for (const name of await fs.list(inCanvas(canvasId, trashFolder))) {
    const stash = inCanvas(canvasId, trashStash(name));
    const marker = await readJsonTolerantly(fs, `${stash}/${trashMarkerName}`);
    if (now.getTime() - deletionTime(marker) >= limitMs) await fs.remove(stash);
  }
}

// Archive ------------------------------------------------------------------------------------

export async function archiveCard(
  store: CardFileStore,
  canvasId: string,
  card: Card,
  group: string | undefined,
  now: Date,
) {
  const stash = archiveStash(card.id);
  await stashCard(store, canvasId, card, stash);
  const marker: Record<string, string> = { archivedAt: now.toISOString() };
  if (group) marker.group = group;
  await store.fs.writeText(
    inCanvas(canvasId, `${stash}/${archiveMarkerName}`),
    compactMarker(marker),
  );
}

export function unarchiveCard(store: CardFileStore, canvasId: string, card: Card): Promise<Card> {
  return unstashCard(store, canvasId, card, archiveStash(card.id));
}

export function purgeArchive(store: CardFileStore, canvasId: string, cardId: string) {
  return store.fs.remove(inCanvas(canvasId, archiveStash(cardId)));
}

export async function listArchive(store: CardFileStore, canvasId: string): Promise<ArchiveEntry[]> {
  const { fs } = store;
  const entries: ArchiveEntry[] = [];
  for (const name of await fs.list(inCanvas(canvasId, archiveFolder))) {
    const stash = inCanvas(canvasId, archiveStash(name));
    const card = normaliseCard(await readJsonTolerantly(fs, `${stash}/${cardFilePath(name)}`));
    if (card === undefined) {
      console.warn("Skipping archive folder without a readable card: " + name);
      continue;
    }
    const marker = (await readJsonTolerantly(fs, `${stash}/${archiveMarkerName}`)) as
      { archivedAt?: unknown; group?: unknown } | undefined;
    const entry: ArchiveEntry = {
      card,
      archivedAt: typeof marker?.archivedAt === "string" ? marker.archivedAt : card.updatedAt,
    };
    if (typeof marker?.group === "string" && marker.group !== "") entry.group = marker.group;
    entries.push(entry);
  }
  // A stable sort keeps entries of equal times in list order.
  return entries.sort((a, b) => byCodeUnits(b.archivedAt, a.archivedAt));
}

export async function countArchive(store: CardFileStore, canvasId: string): Promise<number> {
  return (await store.fs.list(inCanvas(canvasId, archiveFolder))).length;
}

// Attachments, drafts and copies -------------------------------------------------------------

export async function attachmentFolderFor(
  store: CardFileStore,
  canvasId: string,
  card: Card,
): Promise<string> {
  const first = attachmentPaths(card).find((path) => path.startsWith(attachmentsPrefix));
  if (first !== undefined) return parentPath(first);
  return store.freePath(canvasId, "Attachments", fileNameFromTitle(card.title, "Untitled"));
}

export function moveContent(store: CardFileStore, canvasId: string, from: string, to: string) {
  return moveFile(store.fs, inCanvas(canvasId, from), inCanvas(canvasId, to));
}

/** Chooses free places in the target canvas for the copy's visible files and folders. */
async function placeCopy(store: CardFileStore, copy: Card, targetId: string): Promise<Card> {
  const page = pageFolderOf(copy);
  const folders = new Map<string, string>();
  let placed = copy;
  for (const path of cardFilePaths(copy)) {
    if (!isVisiblePath(path)) continue;
    const parent = parentPath(path);
    let to: string;
    if (path === page) {
      to = await store.freePath(targetId, parent, baseName(path));
    } else if (parent.startsWith(attachmentsPrefix)) {
      let folder = folders.get(parent);
      if (folder === undefined) {
        folder = await store.freePath(targetId, "Attachments", baseName(parent));
        folders.set(parent, folder);
      }
      to = `${folder}/${baseName(path)}`;
    } else {
      to = await store.freeFilePath(targetId, parent, baseName(path));
    }
    placed = rebaseCardPaths(placed, path, to);
  }
  return placed;
}

/** One file of a card's copy, or a captured page's folder, as paths relative to their canvases. */
export interface CopiedFile {
  from: string;
  to: string;
  folder: boolean;
}

/**
 * A card's copy for the target canvas, its files given free names there, and the files to copy
 * for it from the source canvas (its text copy last); nothing is copied yet.
 */
export async function planCardCopy(
  store: CardFileStore,
  card: Card,
  targetId: string,
  point: { x: number; y: number },
  now: Date,
): Promise<{ card: Card; files: CopiedFile[] }> {
  const copy = await placeCopy(
    store,
    relocateCardFiles(card, point, newId(now.getTime()), now),
    targetId,
  );
  const sourcePaths = cardFilePaths(card);
  const copyPaths = cardFilePaths(copy);
  const page = pageFolderOf(card);
  const files: CopiedFile[] = [];
  for (let i = 0; i < Math.min(sourcePaths.length, copyPaths.length); i++) {
    files.push({ from: sourcePaths[i]!, to: copyPaths[i]!, folder: sourcePaths[i] === page });
  }
  files.push({ from: textCopyPath(card.id), to: textCopyPath(copy.id), folder: false });
  return { card: copy, files };
}

/** Copies one file (or folder) of a card's copy; one missing at the source is left out. */
export async function copyCardFile(
  fs: FileStore,
  sourceId: string,
  targetId: string,
  file: CopiedFile,
): Promise<void> {
  const from = inCanvas(sourceId, file.from);
  const to = inCanvas(targetId, file.to);
  if (file.folder) await copyFolder(fs, from, to);
  else await copyEntry(fs, from, to);
}

export async function copyCard(
  store: CardFileStore,
  card: Card,
  sourceId: string,
  targetId: string,
  point: { x: number; y: number },
  now: Date,
): Promise<Card> {
  const { card: copy, files } = await planCardCopy(store, card, targetId, point, now);
  for (const file of files) await copyCardFile(store.fs, sourceId, targetId, file);
  return copy;
}
