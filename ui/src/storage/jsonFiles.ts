// Reading and writing the store's JSON files.
import type { FileStore } from "./fileStore";

/** Two-space JSON followed by a newline: the form of every data file the user may open. */
export function jsonText(value: unknown): string {
  return JSON.stringify(value, null, 2) + "\n";
}

/** The parsed text; nothing when the file is missing or is not JSON (with a warning). */
export function parseJsonFile(text: string | undefined, path: string): unknown {
  if (text === undefined) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    console.warn("Not valid JSON: " + path);
    return undefined;
  }
}

/**
 * The file's text, for loads that go on past what they cannot read: a read that fails (a
 * folder named like the file, a file in place of a folder) is warned about and reads as
 * nothing, so one bad entry never stops a canvas from opening.
 */
export async function readTextTolerantly(fs: FileStore, path: string): Promise<string | undefined> {
  try {
    return await fs.readText(path);
  } catch (error) {
    console.warn(`Could not read ${path}: ${String(error)}`);
    return undefined;
  }
}

/** The parsed file, read with `readTextTolerantly`. */
export async function readJsonTolerantly(fs: FileStore, path: string): Promise<unknown> {
  return parseJsonFile(await readTextTolerantly(fs, path), path);
}

/**
 * The texts of several files, read together where the store can and warned about like
 * `readTextTolerantly` where a read fails.
 */
export async function readTextsTolerantly(
  fs: FileStore,
  paths: readonly string[],
): Promise<(string | undefined)[]> {
  if (fs.readTexts === undefined) {
    return Promise.all(paths.map((path) => readTextTolerantly(fs, path)));
  }
  let texts: (string | undefined | Error)[];
  try {
    texts = await fs.readTexts(paths);
  } catch (error) {
    // The batch itself was refused: each file still gets its own read.
    console.warn(`Could not read ${paths.length} files at once: ${String(error)}`);
    return Promise.all(paths.map((path) => readTextTolerantly(fs, path)));
  }
  return texts.map((text, at) => {
    if (!(text instanceof Error)) return text;
    console.warn(`Could not read ${paths[at]}: ${String(text)}`);
    return undefined;
  });
}

/** The folder's names; a folder that cannot be listed (a file in its place) is warned about. */
export async function listTolerantly(fs: FileStore, folder: string): Promise<string[]> {
  try {
    return await fs.list(folder);
  } catch (error) {
    console.warn(`Could not list ${folder}: ${String(error)}`);
    return [];
  }
}

export function writeJson(fs: FileStore, path: string, value: unknown): Promise<void> {
  return fs.writeText(path, jsonText(value));
}
