// Canvas-relative paths that a card owns.

/**
 * The path when it names something inside the canvas folder. An empty path, or one made
 * only of "." and "/", names the canvas folder itself (or above it): moving or deleting a
 * card's files through such a path would take the whole canvas with it.
 */
export function ownedPath(path: string | undefined): string | undefined {
  if (typeof path !== "string") return undefined;
  return /^[./]*$/.test(path) ? undefined : path;
}

/** The folder part of a path: the text before its last "/", or "" when it has none. */
export function parentFolder(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}
