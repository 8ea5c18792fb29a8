// A card's files move together: into the trash or the archive and back, out of a draft into
// its named place, and into another canvas when the card is pasted there.
import { attachmentPaths } from "../model/attachments";
import type { Card } from "../model/card";
import { cardFilePaths, rebaseCardPaths, relocateCardFiles } from "../model/cardPaths";
import { normaliseCard } from "../model/cardRecord";
import { productName } from "../model/identity";
import { newId } from "../model/ids";
import type { DataStore } from "./dataStore";
import { byCodeUnits, isLeftInPlace, type FileStore, type MovedEntry } from "./fileStore";
import { readJsonTolerantly } from "./jsonFiles";
import {
  archiveFolder,
  attachmentsFolder,
  cardFilePath,
  inCanvas,
  isVisiblePath,
  textCopyPath,
  trashFolder,
} from "./layout";
import { fileNameFromTitle } from "./names";
import {
  isAttachmentPlace,
  ownAttachmentFolders,
  ownFiles,
  ownFilesOfId,
  OtherCards,
  warnOfForeign,
  type OwnFiles,
} from "./ownFiles";
import { baseName, parentPath } from "./paths";

/** How long a deleted card stays in the trash before a canvas opening empties it: 7 days. */
export const trashAgeLimitMs = 604800000;

const trashMarkerName = "deleted.json";
const archiveMarkerName = "archived.json";
const attachmentsPrefix = `${attachmentsFolder}/`;

/** What the moves need of the data store: its files, free names, and who lists what. */
export type CardFileStore = Pick<DataStore, "fs" | "freePath" | "freeFilePath" | "saveCard"> &
  Partial<Pick<DataStore, "heldListings" | "stashedCards">>;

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
 * recording of gigabytes goes to the trash and back as it is, never through the page. Only an
 * entry of the kind named moves: the store leaves any other in place and refuses it. What
 * stood at `to` (left by a move cut short) gives way, as a copy over it would. Answers false
 * where the store cannot move, and does nothing when there is nothing at `from`.
 */
async function movedUnread(
  fs: FileStore,
  from: string,
  to: string,
  entry: MovedEntry,
): Promise<boolean> {
  if (fs.move === undefined) return false;
  if (!(await fs.exists(from))) return true;
  if (await fs.exists(to)) await fs.remove(to);
  await fs.move(from, to, entry);
  return true;
}

/** Moves a plain file; a folder or anything else at `from` is left in place and refused. */
export async function moveFile(fs: FileStore, from: string, to: string): Promise<void> {
  if (await movedUnread(fs, from, to, "file")) return;
  // Copied only as a file's bytes or text: a folder is never copied, so never removed.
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
  if (await movedUnread(fs, from, to, "folder")) return;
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

/**
 * Moves one of the card's own entries, unless another card lists it where it is: a file the
 * user sees may be named by another card's record as well (one of them damaged or written by
 * hand), and then it is not this card's alone to take. One that is not of its kind (a folder
 * where the card's file was) stays where it is. Answers whether it moved.
 */
async function moveOwn(
  fs: FileStore,
  others: OtherCards | undefined,
  card: Card,
  paths: { canvasId: string; from: string; to: string },
  move: (fs: FileStore, from: string, to: string) => Promise<void>,
): Promise<boolean> {
  const from = inCanvas(paths.canvasId, paths.from);
  if (!(await fs.exists(from))) return false;
  if (others !== undefined && (await others.list(paths.from, card.id))) {
    console.warn(`${from} is listed by another card too, so it stays where it is`);
    return false;
  }
  try {
    await move(fs, from, inCanvas(paths.canvasId, paths.to));
    return true;
  } catch (error) {
    if (!isLeftInPlace(error)) throw error;
    console.warn(
      `${from} is not what ${productName} put there for the card ${card.id}, so it stays`,
    );
    return false;
  }
}

/** Removes a folder only when it is empty, where the store can tell; one holding anything stays. */
async function removeIfEmpty(fs: FileStore, folder: string): Promise<void> {
  if (fs.removeFile !== undefined) {
    await fs.removeFile(folder, true).catch(() => undefined);
  } else if ((await fs.list(folder)).length === 0) {
    await fs.remove(folder);
  }
}

// Stashes ------------------------------------------------------------------------------------

function trashStash(cardId: string): string {
  return `${trashFolder}/${cardId}`;
}

function archiveStash(cardId: string): string {
  return `${archiveFolder}/${cardId}`;
}

function markerOf(stash: string): string {
  return stash.startsWith(`${trashFolder}/`) ? trashMarkerName : archiveMarkerName;
}

/**
 * Moves the card's own files into the stash, each at its canvas-relative path; what its record
 * names besides stays where it is.
 */
async function stashCard(store: CardFileStore, canvasId: string, card: Card, stash: string) {
  const { fs } = store;
  const own = ownFiles(card);
  await warnOfForeign(fs, canvasId, card, own.foreign);
  const others = new OtherCards(store, canvasId);
  const claimed = (path: string) => (isVisiblePath(path) ? others : undefined);
  for (const path of own.files) {
    const paths = { canvasId, from: path, to: `${stash}/${path}` };
    await moveOwn(fs, claimed(path), card, paths, moveFile);
  }
  const page = own.pageFolder;
  if (page !== undefined) {
    const paths = { canvasId, from: page, to: `${stash}/${page}` };
    await moveOwn(fs, others, card, paths, moveFolder);
  }
  for (const folder of ownAttachmentFolders(own)) {
    await removeIfEmpty(fs, inCanvas(canvasId, folder));
  }
}

interface PlannedMove {
  from: string;
  to: string;
  folder: boolean;
}

/**
 * Where each of the card's own files the stash holds goes back to: its own place, or a free
 * name beside it when something else took that place meanwhile. A file the stash does not hold
 * (never moved there by a deletion that stopped part way, left in place as not the card's own,
 * or gone) keeps its path untouched.
 */
async function planReturn(
  store: CardFileStore,
  canvasId: string,
  card: Card,
  stash: string,
): Promise<PlannedMove[]> {
  const { fs } = store;
  const own = ownFiles(card);
  const files = new Set(own.files);
  const plan: PlannedMove[] = [];
  for (const path of cardFilePaths(card)) {
    const folder = path === own.pageFolder;
    if (!folder && !files.has(path)) continue;
    if (!(await fs.exists(inCanvas(canvasId, `${stash}/${path}`)))) continue;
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

/** The folders inside the stash that the card's own files and page folder make, deepest first. */
function stashFolders(stash: string, own: OwnFiles): string[] {
  const folders = new Set<string>();
  const parents = own.files.map(parentPath);
  if (own.pageFolder !== undefined) parents.push(own.pageFolder);
  for (const parent of parents) {
    for (let folder = parent; folder !== ""; folder = parentPath(folder)) {
      folders.add(`${stash}/${folder}`);
    }
  }
  const depth = (path: string) => path.split("/").length;
  return [...folders].sort((a, b) => depth(b) - depth(a));
}

/**
 * Removes one of the card's own files, only as a plain file: what is in its place (a folder, a
 * link) stays. A store that cannot tell a file from a folder removes nothing.
 */
async function removeOwnFile(fs: FileStore, path: string): Promise<void> {
  if (fs.removeFile === undefined) return;
  try {
    await fs.removeFile(path);
  } catch (error) {
    if (!isLeftInPlace(error)) throw error;
    console.warn(`${path} is not a file ${productName} put there, so it stays`);
  }
}

/**
 * Removes a stash left without the card's own files: its marker, the folders those files made
 * and the stash itself, each folder only when it is empty. Whatever else lies in it (what an
 * older version moved there that was not the card's) stays, and the stash with it.
 */
async function removeStash(
  fs: FileStore,
  canvasId: string,
  stash: string,
  own: OwnFiles,
): Promise<void> {
  const at = (path: string) => inCanvas(canvasId, path);
  await removeOwnFile(fs, at(`${stash}/${markerOf(stash)}`));
  for (const folder of stashFolders(stash, own)) await removeIfEmpty(fs, at(folder));
  await removeIfEmpty(fs, at(stash));
  if (await fs.exists(at(stash))) {
    console.warn(`${at(stash)} holds what is not the card's own, so it stays`);
  }
}

/** Moves the card's own files back from the stash and saves the card with its paths as placed. */
async function unstashCard(
  store: CardFileStore,
  canvasId: string,
  card: Card,
  stash: string,
): Promise<Card> {
  const { fs } = store;
  const at = (path: string) => inCanvas(canvasId, path);
  for (const path of ownFilesOfId(card.id).files) {
    await moveFile(fs, at(`${stash}/${path}`), at(path));
  }
  const plan = await planReturn(store, canvasId, card, stash);
  const restored = plan.reduce((next, move) => rebaseCardPaths(next, move.from, move.to), card);
  try {
    for (const move of plan) {
      const paths = { canvasId, from: `${stash}/${move.from}`, to: move.to };
      await moveOwn(fs, undefined, card, paths, move.folder ? moveFolder : moveFile);
    }
    await removeStash(fs, canvasId, stash, ownFiles(card));
    await store.saveCard(canvasId, restored);
  } catch (error) {
    await store.saveCard(canvasId, restored).catch(() => undefined);
    throw new RestoreIncomplete(restored, error);
  }
  return restored;
}

/**
 * Removes the card's stash with the card's own files in it, each only as a plain file, and the
 * folders they leave empty. What else lies in the stash stays. So does a file of the card that
 * another card lists while nothing is in its place in the canvas: an older version may have
 * taken it there from that card.
 */
async function purgeStash(
  store: CardFileStore,
  canvasId: string,
  stash: string,
  cardId: string,
  others: OtherCards = new OtherCards(store, canvasId),
): Promise<void> {
  const { fs } = store;
  const at = (path: string) => inCanvas(canvasId, path);
  const record = normaliseCard(
    await readJsonTolerantly(fs, at(`${stash}/${cardFilePath(cardId)}`)),
  );
  // The stash is named after its card: the files named after an id are that card's.
  const own = record === undefined ? ownFilesOfId(cardId) : ownFiles({ ...record, id: cardId });
  const kept = async (path: string) => {
    const missed =
      isVisiblePath(path) &&
      (await fs.exists(at(`${stash}/${path}`))) &&
      !(await fs.exists(at(path))) &&
      (await others.list(path, cardId));
    if (missed) console.warn(`${at(`${stash}/${path}`)} may be another card's, so it stays`);
    return missed;
  };
  for (const path of own.files) {
    if (!(await kept(path))) await removeOwnFile(fs, at(`${stash}/${path}`));
  }
  if (own.pageFolder !== undefined && !(await kept(own.pageFolder))) {
    const page = at(`${stash}/${own.pageFolder}`);
    for (const name of await fs.list(page)) await removeOwnFile(fs, `${page}/${name}`);
  }
  await removeStash(fs, canvasId, stash, own);
  others.forget(cardId);
}

function compactMarker(value: Record<string, string>): string {
  return JSON.stringify(value);
}

// Trash --------------------------------------------------------------------------------------

/** Runs a change of the stash, then has the stashes' index read its record again. */
async function changing<T>(
  store: CardFileStore,
  canvasId: string,
  stash: string,
  change: () => Promise<T>,
): Promise<T> {
  try {
    return await change();
  } finally {
    await store.stashedCards?.changed(canvasId, stash);
  }
}

export function deleteCard(store: CardFileStore, canvasId: string, card: Card, now: Date) {
  const stash = trashStash(card.id);
  return changing(store, canvasId, stash, async () => {
    await stashCard(store, canvasId, card, stash);
    const marker = compactMarker({ deletedAt: now.toISOString() });
    await store.fs.writeText(inCanvas(canvasId, `${stash}/${trashMarkerName}`), marker);
  });
}

export function restoreCard(store: CardFileStore, canvasId: string, card: Card): Promise<Card> {
  const stash = trashStash(card.id);
  return changing(store, canvasId, stash, () => unstashCard(store, canvasId, card, stash));
}

export function purgeTrash(store: CardFileStore, canvasId: string, cardId: string) {
  const stash = trashStash(cardId);
  return changing(store, canvasId, stash, () => purgeStash(store, canvasId, stash, cardId));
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
  // Read once for every entry the emptying purges.
  const others = new OtherCards(store, canvasId);
  for (const name of await fs.list(inCanvas(canvasId, trashFolder))) {
    const stash = trashStash(name);
    const marker = await readJsonTolerantly(fs, inCanvas(canvasId, `${stash}/${trashMarkerName}`));
    if (now.getTime() - deletionTime(marker) >= limitMs) {
      await changing(store, canvasId, stash, () =>
        purgeStash(store, canvasId, stash, name, others),
      );
    }
  }
}

// Archive ------------------------------------------------------------------------------------

export function archiveCard(
  store: CardFileStore,
  canvasId: string,
  card: Card,
  group: string | undefined,
  now: Date,
) {
  const stash = archiveStash(card.id);
  return changing(store, canvasId, stash, async () => {
    await stashCard(store, canvasId, card, stash);
    const marker: Record<string, string> = { archivedAt: now.toISOString() };
    if (group) marker.group = group;
    await store.fs.writeText(
      inCanvas(canvasId, `${stash}/${archiveMarkerName}`),
      compactMarker(marker),
    );
  });
}

export function unarchiveCard(store: CardFileStore, canvasId: string, card: Card): Promise<Card> {
  const stash = archiveStash(card.id);
  return changing(store, canvasId, stash, () => unstashCard(store, canvasId, card, stash));
}

export function purgeArchive(store: CardFileStore, canvasId: string, cardId: string) {
  const stash = archiveStash(cardId);
  return changing(store, canvasId, stash, () => purgeStash(store, canvasId, stash, cardId));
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
  return store.freePath(canvasId, attachmentsFolder, fileNameFromTitle(card.title, "Untitled"));
}

/**
 * Removes a file taken off its card that no card on the canvas or in its history names any
 * more: only a plain file where the program puts attachments, their previews and drafts, and
 * not one that a card in the trash or the archive lists in its place. Anything else stays.
 */
export async function purgeTakenOff(store: CardFileStore, canvasId: string, path: string) {
  const { fs } = store;
  if (!isAttachmentPlace(path)) {
    console.warn(`${JSON.stringify(path)} is not a file ${productName} put there, so it stays`);
    return;
  }
  const others = new OtherCards(store, canvasId);
  if (isVisiblePath(path) && (await others.list(path, ""))) {
    console.warn(`${inCanvas(canvasId, path)} is listed by another card, so it stays`);
    return;
  }
  await removeOwnFile(fs, inCanvas(canvasId, path));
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
        folder = await store.freePath(targetId, attachmentsFolder, baseName(parent));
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
