// Attachments of a card: notes written in the program, images and files dropped on
// it, and web links. The files are stored by the data store under paths the caller makes.
import type { Attachment, Card } from "./card";
import { fileExtension, mediaKindOfName } from "./files";
import { newId } from "./ids";

/** Makes the stored path of a new attachment from its id and lower-case extension. */
export type AttachmentPathMaker = (id: string, extension: string) => string;

const imageExtensions = new Set(["png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "svg"]);

/** How the full view shows an attachment. */
export type AttachmentTile = "note" | "image" | "icon" | "page" | "audio" | "video";

const noteExtension = "md";

/** An image or file attachment for a dropped file, stored where the path maker says. */
export function createFileAttachment(
  name: string,
  makePath: AttachmentPathMaker,
  now: Date = new Date(),
): Attachment {
  const id = newId(now.getTime());
  const extension = fileExtension(name);
  const path = makePath(id, extension);
  const addedAt = now.toISOString();
  return imageExtensions.has(extension)
    ? { id, kind: "image", name, path, addedAt }
    : { id, kind: "file", name, path, addedAt };
}

/** Whether the attachment's file is still being copied in (or was when the app last ended). */
export function isCopying(attachment: Attachment): boolean {
  return (attachment.kind === "file" || attachment.kind === "image") && attachment.copying === true;
}

/** The attachment marked as being copied in, or as copied. */
export function withCopying(attachment: Attachment, copying: boolean): Attachment {
  if (attachment.kind !== "file" && attachment.kind !== "image") return attachment;
  if (copying) return { ...attachment, copying: true };
  if (attachment.copying === undefined) return attachment;
  const settled = { ...attachment };
  delete settled.copying;
  return settled;
}

export function withPreview(attachment: Attachment, preview: string): Attachment {
  if (attachment.kind !== "file" || attachment.preview === preview) return attachment;
  return { ...attachment, preview };
}

export function attachmentPreview(attachment: Attachment): string | undefined {
  return attachment.kind === "file" ? attachment.preview : undefined;
}

/** A link attachment titled by its address without scheme, "www." and a final "/". */
export function createLinkAttachment(address: string, now: Date = new Date()): Attachment {
  const title = address
    .replace(/^[a-z][a-z\d+.-]*:\/\//i, "")
    .replace(/^www\./i, "")
    .replace(/\/$/, "");
  return {
    id: newId(now.getTime()),
    kind: "link",
    url: address,
    title,
    addedAt: now.toISOString(),
  };
}

export function createNoteAttachment(
  makePath: AttachmentPathMaker,
  now: Date = new Date(),
): Attachment {
  const id = newId(now.getTime());
  return { id, kind: "note", path: makePath(id, noteExtension), addedAt: now.toISOString() };
}

export function attachmentTitle(attachment: Attachment): string {
  switch (attachment.kind) {
    case "note":
      return "Note";
    case "link":
      return attachment.title;
    default:
      return attachment.name;
  }
}

/** Notes first, then images, then files and links in their stored order. */
const displayRank: Record<Attachment["kind"], number> = { note: 0, image: 1, file: 2, link: 2 };

export function sortedAttachments(card: Card): Attachment[] {
  return [...(card.attachments ?? [])].sort((a, b) => displayRank[a.kind] - displayRank[b.kind]);
}

export function attachmentTile(attachment: Attachment): AttachmentTile {
  switch (attachment.kind) {
    case "note":
    case "image":
      return attachment.kind;
    case "link":
      return "icon";
    case "file": {
      if (attachment.preview !== undefined) return "page";
      const type = mediaKindOfName(attachment.name);
      return type === "audio" || type === "video" ? type : "icon";
    }
  }
}

/** True for attachments that can become cards of their own. */
export function isMediaOrLinkAttachment(attachment: Attachment): boolean {
  if (attachment.kind === "link") return true;
  if (attachment.kind === "note") return false;
  return mediaKindOfName(attachment.name) !== undefined;
}

export function attachmentCount(card: Card): number {
  return card.attachments?.length ?? 0;
}

export function findAttachment(card: Card, id: string): Attachment | undefined {
  return card.attachments?.find((attachment) => attachment.id === id);
}

/** The files the attachments own: each path, then a file's preview. */
export function attachmentPaths(card: Card): string[] {
  return (card.attachments ?? []).flatMap((attachment) => {
    if (attachment.kind === "link") return [];
    const preview = attachmentPreview(attachment);
    return preview === undefined ? [attachment.path] : [attachment.path, preview];
  });
}

function countText(count: number, singular: string, plural: string): string[] {
  return count === 0 ? [] : [`${count} ${count === 1 ? singular : plural}`];
}

const countOf = (card: Card, kinds: readonly Attachment["kind"][]) =>
  (card.attachments ?? []).filter((attachment) => kinds.includes(attachment.kind)).length;

/** "2 notes · 1 attachment". */
export function attachmentsSummary(card: Card): string {
  return [
    ...countText(countOf(card, ["note"]), "note", "notes"),
    ...countText(countOf(card, ["image", "file", "link"]), "attachment", "attachments"),
  ].join(" · ");
}

/** "1 image · 3 links". */
export function attachmentKindsSummary(card: Card): string {
  return [
    ...countText(countOf(card, ["image"]), "image", "images"),
    ...countText(countOf(card, ["file"]), "file", "files"),
    ...countText(countOf(card, ["link"]), "link", "links"),
  ].join(" · ");
}

/** The card with the attachments appended; the caller stamps it. */
export function addAttachments(card: Card, attachments: readonly Attachment[]): Card {
  if (attachments.length === 0) return card;
  return { ...card, attachments: [...(card.attachments ?? []), ...attachments] };
}

/** The card without one attachment, and without the field when none remain. */
export function removeCardAttachment(card: Card, id: string): Card {
  const remaining = card.attachments?.filter((attachment) => attachment.id !== id);
  if (!remaining || remaining.length === card.attachments?.length) return card;
  const next = { ...card };
  if (remaining.length > 0) next.attachments = remaining;
  else delete next.attachments;
  return next;
}
