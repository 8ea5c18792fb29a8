// Which images a card's Markdown may show: only files inside the card's own canvas folder,
// named by relative paths, and shown only from addresses the app itself made.
import { assetOrigin } from "../../shell/plugins/asset";

/**
 * Addresses that loaders may answer: object URLs made from read bytes, and the host's asset
 * scheme, through which the desktop store serves the data folder's files.
 */
const allowedImageAddressPrefixes = ["blob:", `${assetOrigin}/`];

const schemePattern = /^[a-z][a-z0-9+.-]*:/i;

function decoded(path: string): string | undefined {
  try {
    return decodeURIComponent(path);
  } catch {
    return undefined;
  }
}

/**
 * Whether an image address from Markdown is a plain relative path that stays inside the
 * folder it is read against: no scheme, no leading slash, no ".." step, no backslash, no
 * NUL, also once percent-escapes are decoded.
 */
export function isContainedImagePath(path: string): boolean {
  const plain = decoded(path);
  if (plain === undefined || path.trim() === "") return false;
  for (const form of [path, plain]) {
    if (schemePattern.test(form) || form.startsWith("/")) return false;
    if (form.includes("\\") || form.includes("\0")) return false;
    if (form.split("/").some((step) => step.trim() === "..")) return false;
  }
  return true;
}

/** Whether a loader's answer is an address the app made (and so safe to show). */
export function isAllowedImageAddress(address: string): boolean {
  return allowedImageAddressPrefixes.some((prefix) => address.startsWith(prefix));
}
