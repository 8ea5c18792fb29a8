// The one rule for a relative path that must stay inside the folder it is read against: a
// card's files inside its canvas, an image or file a card's Markdown names beside it, a path
// in a pasted card. The host splits paths at "/" and skips empty and "." names, comparing the
// rest exactly (case counts), so the page does the same.

/** NUL ends a path in the host's system calls: what follows it would be cut off unseen. */
const nulCharacter = "\0";

/** A drive ("C:") or a backslash makes a path absolute or climb out on Windows. */
const drivePrefix = /^[A-Za-z]:/;

/** A Markdown address with a scheme ("https:", "file:", "data:") is not a file beside it. */
const schemePrefix = /^[a-z][a-z0-9+.-]*:/i;

/**
 * The path made plain ("/" between names, no empty or "." names) when it names something
 * inside its folder; nothing for an absolute path, a drive, a backslash, a NUL, a ".." name
 * anywhere, or a path that names the folder itself ("", ".", "./").
 */
export function containedPath(path: string): string | undefined {
  if (path.startsWith("/") || drivePrefix.test(path)) return undefined;
  if (path.includes("\\") || path.includes(nulCharacter)) return undefined;
  const names = path.split("/").filter((name) => name !== "" && name !== ".");
  if (names.length === 0 || names.includes("..")) return undefined;
  return names.join("/");
}

export function isContainedPath(path: string): boolean {
  return containedPath(path) !== undefined;
}

function decoded(reference: string): string | undefined {
  try {
    return decodeURIComponent(reference);
  } catch {
    return undefined;
  }
}

/**
 * The plain folder-relative path a Markdown reference names, its percent-escapes decoded
 * first so that an escaped "..", "/" or NUL is judged as the file system will see it; nothing
 * for an address with a scheme, a folder ("images/") or a path that leaves the folder.
 */
export function referencedPath(reference: string): string | undefined {
  const name = decoded(reference);
  if (name === undefined || schemePrefix.test(name) || name.endsWith("/")) return undefined;
  return containedPath(name);
}
