// Which images a card's Markdown may show: only files inside the card's own canvas folder,
// named by relative paths, and shown only from addresses the app itself made.
import { referencedPath } from "../../model/containedPath";
import { assetOrigin } from "../../shell/plugins/asset";

/**
 * Addresses that loaders may answer: object URLs made from read bytes, and the host's asset
 * scheme, through which the desktop store serves the data folder's files.
 */
const allowedImageAddressPrefixes = ["blob:", `${assetOrigin}/`];

/**
 * Whether an image address from Markdown is a plain relative path that stays inside the
 * folder it is read against, also once percent-escapes are decoded.
 */
export function isContainedImagePath(path: string): boolean {
  return referencedPath(path) !== undefined;
}

/** Whether a loader's answer is an address the app made (and so safe to show). */
export function isAllowedImageAddress(address: string): boolean {
  return allowedImageAddressPrefixes.some((prefix) => address.startsWith(prefix));
}
