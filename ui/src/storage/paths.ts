// Relative paths inside the data folder: "/" between parts, no leading "/", "" for the root.

/** The text before the last "/"; the empty text when there is none. */
export function parentPath(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

/** The text after the last "/"; the whole path when there is none. */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** A relative path joined to an absolute root with the root's own separator. */
export function joinPath(root: string, relative: string): string {
  if (relative === "") return root;
  const separator = root.includes("\\") ? "\\" : "/";
  const tail = separator === "\\" ? relative.replaceAll("/", "\\") : relative;
  return root.endsWith(separator) ? root + tail : root + separator + tail;
}

/** A path below a folder; the folder "" is the root, so the path is the name alone. */
export function childPath(folder: string, name: string): string {
  return folder === "" ? name : folder + "/" + name;
}
