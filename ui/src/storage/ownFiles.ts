// Which of the paths a card's record names are the card's own: the files the program put in the
// canvas's folder for that card, each where the program puts such a file. Only these go with the
// card into its trash or archive stash, come back with it, and are removed when the stash is
// purged. A record may name anything (damaged, edited by hand, written by another version): a
// user's folder, the whole Notes folder, another card's file, a file outside the canvas. What is
// not the card's own stays where it is, and so does an own-looking file that another card lists.
import type { Card } from "../model/card";
import { cardFilePaths } from "../model/cardPaths";
import { containedPath } from "../model/containedPath";
import { productName } from "../model/identity";
import type { FileStore } from "./fileStore";
import { storedCards, type StashedCards } from "./canvasCards";
import {
  attachmentsFolder,
  cardFilePath,
  filesFolder,
  hiddenFolder,
  inCanvas,
  notesFolder,
  pagesFolder,
  textCopyPath,
} from "./layout";

/** Where an older version kept a card's one note, named after the card. */
const legacyNotesFolder = "notes";

export interface OwnFiles {
  /**
   * The card's own plain files, in moving order: its record, its text copy, its source's file,
   * its cover, then each attachment's file followed by its preview.
   */
  files: string[];
  /** The folder of its captured page, which goes whole: the page and its pictures. */
  pageFolder?: string;
  /** What the record names that is not the card's own: it stays where it is. */
  foreign: string[];
}

/** The names of a plain canvas-relative path; nothing for any other (see `containedPath`). */
function namesOf(path: string): string[] | undefined {
  return containedPath(path) === path ? path.split("/") : undefined;
}

/** A file of its own directly inside one of the canvas's folders: `Files/<name>`. */
function isDirectlyIn(names: readonly string[], folder: string): boolean {
  return names.length === 2 && names[0] === folder;
}

/** A file the program keeps in its hidden folder for one card: `.pellory/<folder>/<name>`. */
function isHiddenFileOf(names: readonly string[], folder: string, named: (n: string) => boolean) {
  return names.length === 3 && names[0] === hiddenFolder && names[1] === folder && named(names[2]!);
}

const startsWith = (prefix: string) => (name: string) =>
  name.startsWith(prefix) && name.length > prefix.length;

/** A card's file in its attachment folder: `Attachments/<folder>/<name>`. */
function isAttachmentFile(names: readonly string[]): boolean {
  return names.length === 3 && names[0] === attachmentsFolder;
}

/** Where the program puts each kind of a card's file, by the card's id. */
const places = {
  sourceFile: (names: readonly string[]) => isDirectlyIn(names, filesFolder),
  noteText: (names: readonly string[], id: string) =>
    isDirectlyIn(names, notesFolder) ||
    isHiddenFileOf(names, "drafts", (name) => name === `${id}.md`),
  cover: (names: readonly string[], id: string) =>
    isHiddenFileOf(names, "covers", startsWith(`${id}.`)),
  attachment: (names: readonly string[], id: string) =>
    isAttachmentFile(names) ||
    isHiddenFileOf(names, "drafts", startsWith(`${id}-`)) ||
    (names.length === 2 && names[0] === legacyNotesFolder && names[1] === `${id}.md`),
  preview: (names: readonly string[], id: string) =>
    names.length === 4 && names[0] === hiddenFolder && names[1] === "previews" && names[2] === id,
};

type Place = (names: readonly string[], id: string) => boolean;

/** The card's files by where each must lie to be its own. */
function namedFiles(card: Card): [string, Place][] {
  const named: [string, Place][] = [];
  if (card.source.kind === "file") named.push([card.source.assetPath, places.sourceFile]);
  if (card.source.kind === "markdown") named.push([card.source.path, places.noteText]);
  if (card.cover !== undefined) named.push([card.cover, places.cover]);
  for (const attachment of card.attachments ?? []) {
    if (attachment.kind === "link") continue;
    named.push([attachment.path, places.attachment]);
    if (attachment.kind === "file" && attachment.preview !== undefined) {
      named.push([attachment.preview, places.preview]);
    }
  }
  return named;
}

/** The record and the text copy, which are the card's own by their names. */
function recordFiles(cardId: string): string[] {
  return [cardFilePath(cardId), textCopyPath(cardId)].filter((path) => namesOf(path) !== undefined);
}

/** The card's own files and page folder, and what else its record names. */
export function ownFiles(card: Card): OwnFiles {
  const own: OwnFiles = { files: recordFiles(card.id), foreign: [] };
  for (const [path, place] of namedFiles(card)) {
    const names = namesOf(path);
    if (names !== undefined && place(names, card.id)) own.files.push(path);
    else own.foreign.push(path);
  }
  if (card.source.kind === "link" && card.source.pagePath !== undefined) {
    // `Pages/<folder>/page.md`: the folder is the card's, made for its page alone.
    const names = namesOf(card.source.pagePath);
    if (names?.length === 3 && names[0] === pagesFolder) {
      own.pageFolder = names.slice(0, 2).join("/");
    } else {
      own.foreign.push(card.source.pagePath);
    }
  }
  return own;
}

/**
 * Whether the path lies where the program puts some card's attachment, its preview or its
 * draft: the only files a removal of what was taken off a card may take.
 */
export function isAttachmentPlace(path: string): boolean {
  const names = namesOf(path);
  if (names === undefined) return false;
  return (
    isAttachmentFile(names) ||
    isHiddenFileOf(names, "drafts", () => true) ||
    (names.length === 4 && names[0] === hiddenFolder && names[1] === "previews") ||
    (names.length === 2 && names[0] === legacyNotesFolder)
  );
}

/** The own files of a card whose record cannot be read: those named after its id. */
export function ownFilesOfId(cardId: string): OwnFiles {
  return { files: recordFiles(cardId), foreign: [] };
}

/** The card's own attachment folders, `Attachments/<folder>`, which a move may leave empty. */
export function ownAttachmentFolders(own: OwnFiles): string[] {
  const folders = own.files.flatMap((path) => {
    const names = path.split("/");
    return isAttachmentFile(names) ? [names.slice(0, 2).join("/")] : [];
  });
  return [...new Set(folders)];
}

/** Tells, once for each path that is there, that what the record names stays where it is. */
export async function warnOfForeign(
  fs: FileStore,
  canvasId: string,
  card: Card,
  foreign: readonly string[],
): Promise<void> {
  for (const path of new Set(foreign)) {
    // A path leaving the canvas is never looked at, only told of.
    const there =
      namesOf(path) === undefined || (await fs.exists(inCanvas(canvasId, path)).catch(() => true));
    if (!there) continue;
    console.warn(
      `${JSON.stringify(path)} is not a file ${productName} put there for the card ` +
        `${card.id}, so it stays where it is`,
    );
  }
}

// Files other cards list -----------------------------------------------------------------------

/** One file a card lists, by the card's id where it is known. */
export interface HeldListing {
  cardId?: string;
  path: string;
  /** Lower-cased, as the free names compare names. */
  key: string;
}

/**
 * What the running session holds of a canvas's cards beyond the disk: the cards on the canvas,
 * their earlier states an undo step may bring back, and what waits to be written. `whole` says
 * every card of the canvas's folder is among them (the canvas is open and loaded); otherwise the
 * cards' records are read from the disk as well.
 */
export type HeldListings = (canvasId: string) => { listed: HeldListing[]; whole: boolean };

/** One file a card lists, and the stash that card lies in, if any. */
interface Listing extends HeldListing {
  stash?: string;
}

/** Where other cards' listings are found: the disk, the session's cards, the stashes' index. */
export interface ListingSources {
  fs: FileStore;
  heldListings?: HeldListings;
  stashedCards?: StashedCards;
}

/**
 * The files the canvas's other cards list, read once, when first asked: the session's cards
 * and those on disk, in the trash and in the archive.
 */
export class OtherCards {
  private listings: Promise<Listing[]> | undefined;
  private readonly gone = new Set<string>();
  private readonly fs: FileStore;

  constructor(
    private readonly sources: ListingSources,
    private readonly canvasId: string,
  ) {
    this.fs = sources.fs;
  }

  /**
   * Whether a card other than `cardId` lists the file or folder at the path, or a file inside
   * it, as one in its place: a card on the canvas or waiting to be written, or one in a stash
   * that does not hold that file (its deletion stopped before the file moved).
   */
  async list(path: string, cardId: string): Promise<boolean> {
    const key = path.toLowerCase();
    for (const listing of await this.read()) {
      if (listing.cardId === cardId || (listing.cardId && this.gone.has(listing.cardId))) continue;
      if (listing.key !== key && !listing.key.startsWith(key + "/")) continue;
      if (listing.stash === undefined) return true;
      const kept = inCanvas(this.canvasId, `${listing.stash}/${listing.path}`);
      if (!(await this.fs.exists(kept).catch(() => true))) return true;
    }
    return false;
  }

  /** The card's stash is gone: what it listed is no one's any more. */
  forget(cardId: string): void {
    this.gone.add(cardId);
  }

  private read(): Promise<Listing[]> {
    this.listings ??= this.readListings();
    return this.listings;
  }

  private async readListings(): Promise<Listing[]> {
    const held = this.sources.heldListings?.(this.canvasId);
    const placed = held?.whole !== true;
    const stashed = this.sources.stashedCards;
    const read = await storedCards(this.fs, this.canvasId, {
      placed,
      stashed: stashed === undefined,
    });
    const onDisk = [...read.cards, ...((await stashed?.of(this.canvasId)) ?? [])];
    const listings: Listing[] = [...(held?.listed ?? [])];
    for (const { card, stash } of onDisk) {
      for (const listing of listingsOf(card)) listings.push({ ...listing, stash });
    }
    return listings;
  }
}

export function listingOf(path: string, cardId?: string): HeldListing {
  return { cardId, path, key: path.toLowerCase() };
}

/** Each state of a card, with the files it lists: a card is never changed in place. */
const listedByCard = new WeakMap<Card, HeldListing[]>();

/** The files the card lists, worked out once for each state of a card. */
export function listingsOf(card: Card): HeldListing[] {
  let listed = listedByCard.get(card);
  if (listed === undefined) {
    listed = cardFilePaths(card).map((path) => listingOf(path, card.id));
    listedByCard.set(card, listed);
  }
  return listed;
}
