// Opening the store and listing its canvases before the canvas session asks for them, so that
// the reads run while the page is still busy loading and building itself.
import type { CanvasMeta } from "../model/card";
import { DataStore } from "./dataStore";
import type { FileStore } from "./fileStore";

/** A data store opened and its canvases listed before the workspace is made. */
export interface OpenedStore {
  store: DataStore;
  canvases: CanvasMeta[];
}

/**
 * Opens the store and lists its canvases, and starts reading the cards of the canvas that will
 * open first: the page can do this while it still builds its views.
 */
export async function openStoreAhead(fileStore: FileStore): Promise<OpenedStore> {
  const store = new DataStore(fileStore);
  // Listing the canvases needs nothing from the manifest, so both are read at once: each read
  // waits a round trip through the host. A refused manifest is the failure to report. The
  // opening starts first: a listing that must write (a damaged canvas record set aside) waits
  // for the manifest to have been read.
  const opening = store.open();
  const listing = store.listCanvases();
  listing.catch(() => undefined);
  await opening;
  const canvases = await listing;
  const lastId = store.manifest.lastOpenedCanvasId;
  const first = canvases.find((c) => c.id === lastId) ?? canvases[0];
  if (first !== undefined) store.readSceneAhead(first.id);
  return { store, canvases };
}
