// The files a card owns on disk, and rewriting their paths when the card moves or is copied.
import { attachmentPaths } from "./attachments";
import type { Attachment, Card, CardSource } from "./card";
import { ownedPath, parentFolder } from "./paths";
import { rectCenteredAt } from "./rect";
import type { Point } from "./rect";

/** The page folder of a captured link page, or the page itself when it sits at the top. */
function pageOwnedPath(pagePath: string): string | undefined {
  return ownedPath(parentFolder(pagePath)) ?? ownedPath(pagePath);
}

function sourceOwnedPath(source: CardSource): string | undefined {
  switch (source.kind) {
    case "file":
      return ownedPath(source.assetPath);
    case "markdown":
      return ownedPath(source.path);
    case "link":
      return source.pagePath === undefined ? undefined : pageOwnedPath(source.pagePath);
    default:
      return undefined;
  }
}

/**
 * The canvas-relative files and folders the card owns: its source's file, its cover, then
 * its attachments' files. Paths that would name the canvas folder itself are left out.
 */
export function cardFilePaths(card: Card): string[] {
  const candidates = [sourceOwnedPath(card.source), card.cover, ...attachmentPaths(card)];
  return candidates.flatMap((path) => {
    const owned = ownedPath(path);
    return owned === undefined ? [] : [owned];
  });
}

type PathRewrite = (path: string) => string;

function rewriteSource(source: CardSource, rewrite: PathRewrite): CardSource {
  switch (source.kind) {
    case "file": {
      const assetPath = rewrite(source.assetPath);
      return assetPath === source.assetPath ? source : { ...source, assetPath };
    }
    case "markdown": {
      const path = rewrite(source.path);
      return path === source.path ? source : { ...source, path };
    }
    case "link": {
      if (source.pagePath === undefined) return source;
      const pagePath = rewrite(source.pagePath);
      return pagePath === source.pagePath ? source : { ...source, pagePath };
    }
    default:
      return source;
  }
}

function rewriteAttachment(attachment: Attachment, rewrite: PathRewrite): Attachment {
  if (attachment.kind === "link") return attachment;
  const path = rewrite(attachment.path);
  const preview =
    attachment.kind === "file" && attachment.preview !== undefined
      ? rewrite(attachment.preview)
      : undefined;
  const previewChanged = attachment.kind === "file" && preview !== attachment.preview;
  if (path === attachment.path && !previewChanged) return attachment;
  return previewChanged ? { ...attachment, path, preview } : { ...attachment, path };
}

/** The card with every owned path rewritten; the very same card when none changed. */
function rewriteCardPaths(card: Card, rewrite: PathRewrite): Card {
  const source = rewriteSource(card.source, rewrite);
  const cover = card.cover === undefined ? undefined : rewrite(card.cover);
  const attachments = card.attachments?.map((a) => rewriteAttachment(a, rewrite));
  const attachmentsChanged = attachments?.some((a, i) => a !== card.attachments?.[i]) ?? false;
  if (source === card.source && cover === card.cover && !attachmentsChanged) return card;
  const next: Card = { ...card, source };
  if (cover !== undefined) next.cover = cover;
  if (attachmentsChanged) next.attachments = attachments;
  return next;
}

/**
 * The card with every path under the old folder moved under the new one. Nothing is
 * stamped: the files moved, the card did not change; callers tell by identity.
 */
export function rebaseCardPaths(card: Card, oldFolder: string, newFolder: string): Card {
  const prefix = `${oldFolder}/`;
  return rewriteCardPaths(card, (path) => {
    if (path === oldFolder) return newFolder;
    return path.startsWith(prefix) ? newFolder + path.slice(oldFolder.length) : path;
  });
}

function replaceFirst(text: string, search: string, replacement: string): string {
  const index = text.indexOf(search);
  return index < 0 ? text : text.slice(0, index) + replacement + text.slice(index + search.length);
}

/**
 * A copy of the card under a new id, centred on a point, with its paths and part ids
 * renamed from the old id to the new one. The caller copies the files themselves.
 */
export function relocateCardFiles(
  card: Card,
  point: Point,
  newId: string,
  now: Date = new Date(),
): Card {
  const rename: PathRewrite = (path) => replaceFirst(path, card.id, newId);
  const moved = rewriteCardPaths(card, rename);
  const stamp = now.toISOString();
  const copy: Card = {
    ...moved,
    id: newId,
    rect: rectCenteredAt(point, card.rect),
    createdAt: stamp,
    updatedAt: stamp,
  };
  if (card.units)
    copy.units = card.units.map((u) => ({ ...u, id: replaceFirst(u.id, card.id, newId) }));
  return copy;
}
