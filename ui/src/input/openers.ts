// How each way of opening a card is offered, in the menu, the actions bar and the pop-out page.
import { productName } from "../model/identity";
import type { OpenMode } from "../model/cardOpen";
import type { IconName } from "../model/iconPaths";

export interface OpenerAction {
  title: string;
  label: string;
  icon: IconName;
}

export const openerActions: Readonly<Record<OpenMode, OpenerAction>> = {
  reader: { title: `Read in ${productName}`, label: "Open", icon: "book" },
  player: { title: `Play in ${productName}`, label: "Play", icon: "play" },
  browser: { title: "Open in browser", label: "Open", icon: "external" },
  system: { title: "Open in default app", label: "Open", icon: "file" },
};

/**
 * The views that carry out some card requests: the card reader opens cards in full view and
 * plays them, the new-card row looks titles up. Views offer these requests only when the page
 * has the view that answers them.
 */
export interface CardOffers {
  reader: boolean;
  lookUp: boolean;
}

export const noOffers: CardOffers = { reader: false, lookUp: false };

/** Whether the card's opener may be offered: the reader's modes need the reader, the system's the shell. */
export function offersOpener(
  mode: OpenMode | undefined,
  offers: CardOffers,
  inShell: boolean,
): boolean {
  if (mode === undefined) return false;
  if (mode === "reader" || mode === "player") return offers.reader;
  return mode === "browser" || inShell;
}
