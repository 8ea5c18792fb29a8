// Files and addresses dropped or pasted on a card become its attachments: each file is copied
// into the card's attachment folder under a free name (a PDF also gets a first-page preview),
// and each address becomes a link.
import { filePreview } from "../../capture/dispatch";
import { createFileAttachment, createLinkAttachment, withPreview } from "../../model/attachments";
import type { Attachment } from "../../model/card";
import { mediaKindOfName } from "../../model/files";
import { previewFilePath } from "../../storage/layout";
import type { Workspace } from "./workspace";

type AttachHost = Pick<Workspace, "store" | "app" | "current" | "reportError">;

interface Written {
  attachment: Attachment;
  paths: string[];
}

async function previewOf(file: File, bytes: Uint8Array) {
  const type = mediaKindOfName(file.name);
  if (type === undefined) return undefined;
  try {
    return await filePreview(bytes, type);
  } catch {
    return undefined;
  }
}

/** Copies one file beside the card's other attachments; answers its record and what was written. */
async function writeAttachment(
  host: AttachHost,
  canvasId: string,
  cardId: string,
  folder: string,
  file: File,
  written: string[],
): Promise<Written> {
  const path = await host.store.freeFilePath(canvasId, folder, file.name);
  let attachment = createFileAttachment(file.name, () => path);
  const bytes = new Uint8Array(await file.arrayBuffer());
  await host.store.writeAsset(canvasId, path, bytes);
  written.push(path);
  const paths = [path];
  const preview = await previewOf(file, bytes);
  if (preview !== undefined) {
    const previewPath = previewFilePath(cardId, attachment.id, preview.extension);
    await host.store.writeAsset(canvasId, previewPath, preview.bytes);
    written.push(previewPath);
    paths.push(previewPath);
    attachment = withPreview(attachment, previewPath);
  }
  return { attachment, paths };
}

/** Removes what was written for attachments that never reached their card. */
async function removeWritten(host: AttachHost, canvasId: string, paths: string[]): Promise<void> {
  for (const path of paths) {
    await host.store.removeAsset(canvasId, path).catch(host.reportError);
  }
}

/**
 * Attaches dropped or pasted files to a card of the open canvas. A failure is reported and
 * attaches nothing; when the card or its canvas is gone by the end, the copies are removed.
 */
export async function attachFiles(host: AttachHost, cardId: string, files: File[]): Promise<void> {
  const canvasId = host.current.id;
  const card = host.app.scene.cards.get(cardId);
  if (card === undefined || files.length === 0) return;
  const written: string[] = [];
  let made: Written[];
  try {
    const folder = await host.store.attachmentFolderFor(canvasId, card);
    made = await Promise.all(
      files.map((file) => writeAttachment(host, canvasId, cardId, folder, file, written)),
    );
  } catch (error) {
    host.reportError(error);
    return;
  }
  if (host.current.id !== canvasId || !host.app.scene.cards.has(cardId)) {
    await removeWritten(host, canvasId, written);
    return;
  }
  host.app.attach(
    cardId,
    made.map((entry) => entry.attachment),
  );
}

/** Attaches a link per address to a card. */
export function attachUrls(host: AttachHost, cardId: string, urls: string[]): void {
  if (!host.app.scene.cards.has(cardId)) return;
  host.app.attach(
    cardId,
    urls.map((url) => createLinkAttachment(url)),
  );
}
