// Which file a card's Markdown may refer to: only files at or below the folder of the
// card's readable file.
import { childPath, parentPath } from "./paths";

const schemePrefix = /^[a-z][a-z0-9+.-]*:/i;

function decoded(reference: string): string | undefined {
  try {
    return decodeURIComponent(reference);
  } catch {
    return undefined;
  }
}

/**
 * The canvas-relative path of the file a reference names beside the card's readable file;
 * nothing for an address with a scheme, an absolute path, or a path with an empty, "." or
 * ".." part.
 */
export function contentReferencePath(readablePath: string, reference: string): string | undefined {
  const name = decoded(reference);
  if (name === undefined || schemePrefix.test(name) || name.startsWith("/")) return undefined;
  if (name.split("/").some((part) => part === "" || part === "." || part === "..")) {
    return undefined;
  }
  return childPath(parentPath(readablePath), name);
}
