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
  /** What an earlier run kept aside has been read (or found missing). */
  keptAsideRead: "pellory:kept-aside-read",
  /** What an earlier run kept aside waits among what is not saved, beside the canvas's opening. */
  keptAsideTaken: "pellory:kept-aside-taken",
  scriptStart: "pellory:script-start",
  viewsBuilt: "pellory:views-built",
  storeOpen: "pellory:store-open",
  canvasOpen: "pellory:canvas-open",
  /** The first canvas opened has been drawn with all its cards, and that frame painted. */
  canvasShown: "pellory:canvas-shown",
} as const;

/**
 * Resolves once the page has drawn its next animation frame: the first turn after that frame
 * comes once the page has painted it. At once where there are no frames.
 */
export function nextFramePainted(): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return Promise.resolve();
  return new Promise((painted) => requestAnimationFrame(() => setTimeout(painted, 0)));
}

/** Marks `name` once the page has drawn and painted its next frame. Nothing outside a page. */
export function markAfterNextFrame(name: string): void {
  if (typeof requestAnimationFrame !== "function") return;
  void nextFramePainted().then(() => performance.mark(name));
}
