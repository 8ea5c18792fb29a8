// The files the session's cards of a canvas list beyond their records on disk: the cards on the
// open canvas, their earlier states an undo may bring back, and what waits to be written. A
// card's move to the trash never takes a file that one of them lists.
import type { UndoHistory } from "../../canvas/history";
import type { Card } from "../../model/card";
import { listingOf, listingsOf, type HeldListing } from "../../storage/ownFiles";
import { waitingPaths, type UnsavedEntry } from "../../storage/unsavedWrites";

export interface HeldCanvas {
  /** The cards on the canvas, when it is the open one; nothing for another canvas. */
  cards: readonly Card[] | undefined;
  history: UndoHistory | undefined;
  waiting: readonly UnsavedEntry[];
  /** Whether the canvas's records have all been loaded among its cards. */
  loaded: boolean;
}

export function heldListings(held: HeldCanvas): { listed: HeldListing[]; whole: boolean } {
  const cards = held.cards ?? [];
  const onCanvas = new Set(cards.map((card) => card.id));
  // A card off the canvas lies in its trash or its archive stash, whose record is read instead.
  const earlier = (held.history?.heldCards() ?? []).filter((card) => onCanvas.has(card.id));
  const waiting = held.waiting.flatMap((entry) =>
    waitingPaths(entry).map((path) => listingOf(path, entry.cardId)),
  );
  return {
    listed: [...cards, ...earlier].flatMap(listingsOf).concat(waiting),
    whole: held.cards !== undefined && held.loaded,
  };
}
