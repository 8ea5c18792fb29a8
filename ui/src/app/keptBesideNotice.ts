// The notice of material an earlier run kept aside that was saved beside its file, as that file
// changed on disk since (or could not be read to tell): what it is, and where the kept version
// is now.
import { productName } from "../model/identity";
import type { KeptBeside } from "../storage/keptBack";

/** Copies the notice names at most; the rest are counted, so that it stays a few lines. */
export const maxNamedCopies = 3;

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function joined(items: readonly string[]): string {
  return items.length > 1 ? `${items.slice(0, -1).join(", ")} and ${items.at(-1)}` : items[0]!;
}

/** The notice: each copy with its place in the data folder, the first few named. */
export function keptBesideNotice(beside: readonly KeptBeside[]): string {
  const [only] = beside;
  if (beside.length === 1 && only !== undefined) {
    const happened =
      only.why === "changed"
        ? `changed on disk after ${productName} kept it aside`
        : `couldn't be read to tell whether it changed after ${productName} kept it aside`;
    return (
      `${capitalised(only.what)} ${happened}, so it stays as it is there; ` +
      `the version ${productName} kept is saved as \u201c${only.path}\u201d.`
    );
  }
  const named = beside
    .slice(0, maxNamedCopies)
    .map(({ what, path }) => `${what} as \u201c${path}\u201d`);
  const more = beside.length - named.length;
  const happened = beside.every(({ why }) => why === "changed")
    ? "changed on disk"
    : "changed on disk or couldn't be read";
  return (
    `${beside.length} files ${happened} after ${productName} kept them aside, so they stay ` +
    `as they are there; the versions ${productName} kept are saved beside them: ` +
    `${joined(more > 0 ? [...named, `${more} more`] : named)}.`
  );
}
