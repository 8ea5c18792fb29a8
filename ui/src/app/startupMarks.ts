/**
 * Marks on the page's timeline where start-up passes its stages; the start-up benchmark
 * reads them to tell where the time before the loaded canvas goes.
 */
export const startupMarks = {
  /** The first reads of the data folder and its store have been asked for. */
  readsStart: "pellory:reads-start",
  scriptStart: "pellory:script-start",
  viewsBuilt: "pellory:views-built",
  storeOpen: "pellory:store-open",
  canvasOpen: "pellory:canvas-open",
} as const;
