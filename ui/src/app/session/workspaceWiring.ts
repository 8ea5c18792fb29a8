// How the canvas session connects the canvas controller to the store: the settings the
// controller reads, the loaders of covers, texts, media and files, and every change passed
// on to the autosave of the moment.
import type { CoverPicture } from "../../canvas/controllerView";
import { makeCoverThumbnail } from "../../canvas/view/coverCache";
import type { Card } from "../../model/card";
import { textHead } from "../../model/textHead";
import { inCanvas } from "../../storage/layout";
import type { Workspace } from "./workspace";

/** Loaders wait until the autosave's file moves have settled, so no file is read mid-move. */
async function settled(workspace: Workspace): Promise<void> {
  await workspace.autosave?.settled();
}

function installLoaders(workspace: Workspace): void {
  const { app, store } = workspace;
  const canvasId = () => workspace.current.id;
  app.view.setCoverLoader(async (card: Card) => {
    await settled(workspace);
    if (card.cover === undefined) return undefined;
    const bytes = await store.readAsset(canvasId(), card.cover);
    if (bytes === undefined) return undefined;
    return (await makeCoverThumbnail(bytes)) as CoverPicture | undefined;
  });
  // A text not yet written (typed a moment ago, or waiting after a failed write) is the newest.
  const unwritten = (kind: "content" | "note", id: string) =>
    workspace.unwrittenText(canvasId(), kind, id);
  app.content.setTextLoader({
    async content(card) {
      await settled(workspace);
      return unwritten("content", card.id) ?? store.readContent(canvasId(), card);
    },
    async contentHead(card, maxBytes) {
      await settled(workspace);
      const text = unwritten("content", card.id);
      if (text !== undefined) return textHead(text, maxBytes);
      return store.readContentHead(canvasId(), card, maxBytes);
    },
    async note(_card, path) {
      await settled(workspace);
      return unwritten("note", path) ?? store.readNote(canvasId(), path);
    },
    async file(card, name) {
      await settled(workspace);
      const found = await store.contentFile(canvasId(), card, name ?? "");
      if (found === undefined) return undefined;
      return "bytes" in found ? { bytes: found.bytes } : { url: found.url };
    },
  });
  app.content.setMediaLoader(async (path) => {
    await settled(workspace);
    return store.playablePath(canvasId(), path);
  });
  app.content.setFileServer(async (path) => {
    await settled(workspace);
    return (await store.serveFile(canvasId(), path))?.url;
  });
  app.content.setDocumentServer(async (path) => {
    await settled(workspace);
    const id = canvasId();
    const served = await store.serveFile(id, path);
    return served === undefined ? undefined : { url: served.url, dataPath: inCanvas(id, path) };
  });
}

function passChangesToAutosave(workspace: Workspace): void {
  const { app } = workspace;
  const save = () => workspace.autosave;
  app.onCardChange((card) => save()?.cardChanged(card));
  app.onCardRemove((card, where) => {
    if (where.to === "archive") save()?.cardArchived(card, where.group);
    else save()?.cardRemoved(card);
  });
  app.onCardRestore((card, origin) => {
    if (origin === "archive") save()?.cardUnarchived(card);
    else save()?.cardRestored(card);
  });
  app.onCardPurge((id) => save()?.cardPurged(id));
  const purges = workspace.store.purges;
  const canvasId = () => workspace.current.id;
  app.onAttachmentPurge((paths) => {
    const autosave = save();
    if (autosave === undefined) return;
    autosave.attachmentsPurged(paths);
    purges.purged(canvasId(), paths).catch(workspace.reportError);
  });
  // Recorded on disk at once: a file only the history lists is removed at the next start.
  app.onAttachmentUnlist((paths) => {
    purges.unlisted(canvasId(), paths).catch(workspace.reportError);
  });
  app.onContentChange((card, text) => save()?.contentChanged(card, text));
  app.onNoteChange((path, text) => save()?.noteChanged(path, text));
  app.onGroupsChange((changed, removed) => {
    for (const group of changed) save()?.groupChanged(group);
    for (const id of removed) save()?.groupRemoved(id);
  });
  app.onNowChange((ids, keep) => {
    if (keep) save()?.nowChanged(ids);
  });
  app.onInkChange((ink) => save()?.inkChanged(ink));
  app.onCameraChange((camera) => save()?.cameraChanged(camera));
  app.onProgress((line) => workspace.progressLogged(line));
}

export function wireController(workspace: Workspace): void {
  const { app } = workspace;
  app.model.setRates(() => workspace.settings.rates);
  app.model.setNowLimit(() => workspace.settings.nowLimit);
  installLoaders(workspace);
  passChangesToAutosave(workspace);
}
