// Which file a card's Markdown may refer to: only files at or below the folder of the
// card's readable file.
import { referencedPath } from "../model/containedPath";
import { childPath, parentPath } from "./paths";

/**
 * The canvas-relative path of the file a reference names beside the card's readable file;
 * nothing for an address with a scheme or a path that leaves that folder.
 */
export function contentReferencePath(readablePath: string, reference: string): string | undefined {
  const name = referencedPath(reference);
  return name === undefined ? undefined : childPath(parentPath(readablePath), name);
}
