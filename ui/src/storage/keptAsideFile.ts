// The application's own file that holds what waits to be saved, by data folder: named apart
// from its keeper, so that the page's first module can start reading it without loading more.

/** The application's own file that holds what waits, by data folder. */
export const keptAsideFileName = "unsaved.json";
