// One rule turns any title into a safe file or folder name, and one picks a name that no
// other entry of the folder has, case ignored.

/** Longest name in code points, so names stay readable in a file manager. */
export const maxNameCodePoints = 80;

/**
 * Longest name in bytes of UTF-8: Linux file names are limited to 255 bytes, and a free
 * name may still get a counter and an extension added.
 */
export const maxNameBytes = 200;

/** Longest extension kept from a file's own name, for the same reason. */
export const maxExtensionLength = 16;

const forbiddenRun = /[<>:"/\\|?*\u0000-\u001f\u007f]+/g;
const whitespaceRun = /[\s\u0085\u2028\u2029]+/gu;
const edgeDotsAndSpace = /^[\s.]+|[\s.]+$/gu;
const reservedDeviceName = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

const encoder = new TextEncoder();

function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** The first code points of the text whose UTF-8 form fits the byte limit. */
function cutToBytes(text: string, limit: number): string {
  if (utf8Length(text) <= limit) return text;
  let bytes = 0;
  let kept = "";
  for (const char of text) {
    bytes += utf8Length(char);
    if (bytes > limit) break;
    kept += char;
  }
  return kept;
}

function trimDotsAndSpace(text: string): string {
  return text.replace(edgeDotsAndSpace, "");
}

/** A safe file or folder name made from a title; the fallback when nothing is left. */
export function fileNameFromTitle(title: string, fallback: string): string {
  const spaced = title.replace(forbiddenRun, " ").replace(whitespaceRun, " ");
  const first = Array.from(trimDotsAndSpace(spaced)).slice(0, maxNameCodePoints).join("");
  const name = trimDotsAndSpace(cutToBytes(first, maxNameBytes));
  if (name === "") return fallback;
  return reservedDeviceName.test(name) ? name + "_" : name;
}

/**
 * A name's stem followed by a suffix kept whole (" (kept aside …)", say): the stem is cut, by
 * whole characters, so that the two together keep within the limits of a name.
 */
export function stemWithSuffix(stem: string, suffix: string): string {
  const codePoints = maxNameCodePoints - Array.from(suffix).length;
  const bytes = maxNameBytes - utf8Length(suffix);
  const cut = Array.from(stem).slice(0, Math.max(0, codePoints)).join("");
  const kept = trimDotsAndSpace(cutToBytes(cut, Math.max(0, bytes)));
  return kept === "" ? suffix.trimStart() : kept + suffix;
}

export interface SplitName {
  stem: string;
  /** "" or "." followed by lower-case letters and digits. */
  extension: string;
}

/** A file name's stem made safe, and its extension cleaned. */
export function splitFileName(name: string, fallback: string): SplitName {
  const part = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = part.lastIndexOf(".");
  const hasExtension = dot > 0 && dot < part.length - 1;
  if (!hasExtension) return { stem: fileNameFromTitle(part, fallback), extension: "" };
  const letters = part
    .slice(dot + 1)
    .replace(/[^a-zA-Z0-9]/g, "")
    .toLowerCase()
    .slice(0, maxExtensionLength);
  return {
    stem: fileNameFromTitle(part.slice(0, dot), fallback),
    extension: letters === "" ? "" : "." + letters,
  };
}

/** The stem with the extension, else with " 2", " 3" and so on: the first not taken. */
export function freeName(
  stem: string,
  extension: string,
  isTaken: (name: string) => boolean,
): string {
  if (!isTaken(stem + extension)) return stem + extension;
  for (let n = 2; ; n++) {
    const candidate = `${stem} ${n}${extension}`;
    if (!isTaken(candidate)) return candidate;
  }
}
