/**
 * Marks on the page's timeline where start-up passes its stages; the start-up benchmark
 * reads them to tell where the time before the loaded canvas goes.
 */
export const startupMarks = {
  /** The first reads of the data folder and its store have been asked for. */
  readsStart: "pellory:reads-start",
  /** The host's answer with the reads it made ahead has arrived. */
  readsHandedOver: "pellory:reads-handed-over",
  /** The store is open and its canvases listed, before the data phase takes it. */
  storeAhead: "pellory:store-ahead",
  scriptStart: "pellory:script-start",
  viewsBuilt: "pellory:views-built",
  storeOpen: "pellory:store-open",
  canvasOpen: "pellory:canvas-open",
} as const;
