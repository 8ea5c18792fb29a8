// The host's failure texts about files, and Pellory's sentences for them. The host words a
// failure for the console, with the whole path it refused as a developer needs it; the user is
// shown what went wrong without a path of the machine's. A refusal of a path (one that leads out
// of the data folder, or that no file of it can have) is told apart from a write that failed
// (a full disk): the host refuses that path every time, so it is no use trying it again.

/** A link (or a path) that leads outside the data folder, which the host never reads or writes. */
export const outsideDataFolderWords =
  "A link leads the file's folder outside the data folder, and Pellory reads and writes only inside it";
/** A path no file of the data folder can have: a NUL byte, a "..", not inside the folder's form. */
export const unusablePathWords = "The file's name or folder can't be used in the data folder";

/** The host's refusals of a path, each followed by the path refused, with Pellory's words. */
const pathRefusals: readonly (readonly [prefix: string, words: string])[] = [
  ["not in the data folder: ", outsideDataFolderWords],
  ["forbidden path: ", outsideDataFolderWords],
  ["not a path in the data folder: ", unusablePathWords],
  ["not a path relative to the data folder: ", unusablePathWords],
  ["the path holds a NUL byte: ", unusablePathWords],
  ['the path holds a ".." component: ', unusablePathWords],
  ["the path is not absolute: ", unusablePathWords],
];

/** The host's own sentences of a copy or read that failed, followed by why. */
const causeSentences = ["The file could not be read: ", "The file could not be copied: "];

/**
 * Texts of the host that reach a card in its words but as a line of the console (lowercase):
 * Pellory's sentence for each, by the text or, where a figure follows, its beginning.
 */
const hostSentences: readonly (readonly [start: string, words: string])[] = [
  [
    "the file was not dropped on or chosen in this window",
    "The file was not dropped on or chosen in this window",
  ],
  [
    "the file was copied once already from its drop or choice",
    "The file was copied once already; drop or choose it again",
  ],
  [
    "the file was dropped or chosen too long ago",
    "The file was dropped or chosen too long ago; drop or choose it again",
  ],
  ["a folder is not copied, only the files in it", "A folder is not copied, only the files in it"],
  [
    "not a regular file: pipes, devices and sockets are not read",
    "Pipes, devices and sockets are not read, only files",
  ],
  ["the file is too large to read at once: ", "The file is too large to read at once"],
  ["the application is shutting down", "Pellory was closing"],
];

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** The cause of a copy or read the host words as its own sentence; else the text itself. */
function causeOf(text: string): string {
  const sentence = causeSentences.find((start) => text.startsWith(start));
  return sentence === undefined ? text : text.slice(sentence.length);
}

function refusalWords(text: string): string | undefined {
  return pathRefusals.find(([prefix]) => text.startsWith(prefix))?.[1];
}

/**
 * Whether the failure is the host's refusal of the path: it refuses that path again however
 * often it is asked, where a failed write (a full disk, a folder gone read-only) may land later.
 */
export function isPathRefusal(failure: unknown): boolean {
  return refusalWords(causeOf(messageOf(failure))) !== undefined;
}

/**
 * Pellory's sentence (without its full stop) for a failure text of the host about a file; the
 * text as it is when it is none the host words so.
 */
export function hostFailureWords(text: string): string {
  const refused = refusalWords(causeOf(text));
  if (refused !== undefined) return refused;
  return hostSentences.find(([start]) => text.startsWith(start))?.[1] ?? text;
}
