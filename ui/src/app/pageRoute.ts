// Which page a window is, read from its address: a popped-out card, the Focus pad or the main
// window. The card and pad pages need native windows; elsewhere their addresses start the main page.
import { cardAddressRef, isFocusPadAddress, type CardWindowRef } from "../model/identity";
import { shellCan } from "../shell";

export type PageRoute = { page: "card"; ref: CardWindowRef } | { page: "pad" } | { page: "main" };

export function pageRoute(address: string): PageRoute {
  const ref = cardAddressRef(address);
  if (ref !== undefined && shellCan("windows")) return { page: "card", ref };
  if (isFocusPadAddress(address) && shellCan("windows")) return { page: "pad" };
  return { page: "main" };
}
