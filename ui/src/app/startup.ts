// Front-end start-up: decides from the page address which page this window is and builds it.
import { guardContextMenu, startTooltips } from "../controls";
import { inDesktopShell } from "../shell";
import { cardAddressRef, isFocusPadAddress, type CardWindowRef } from "../model/identity";
import { startMainPage } from "./mainPage";

/** The popped-out card page is built by its own module; until then such a window stays empty. */
async function startCardWindowPage(_root: HTMLElement, _ref: CardWindowRef): Promise<void> {}

/** The Focus pad page is built by its own module; until then such a window stays empty. */
async function startFocusPadWindowPage(_root: HTMLElement): Promise<void> {}

async function startPage(root: HTMLElement, address: string): Promise<void> {
  const ref = cardAddressRef(address);
  if (ref !== undefined && inDesktopShell()) return startCardWindowPage(root, ref);
  if (isFocusPadAddress(address) && inDesktopShell()) return startFocusPadWindowPage(root);
  await startMainPage(root, address);
}

export async function startApp(): Promise<void> {
  const root = document.getElementById("app");
  if (!root) throw new Error("#app is missing from index.html");
  startTooltips();
  guardContextMenu();
  try {
    await startPage(root, location.search);
  } finally {
    // Whole-app tests wait for this mark: start-up has finished or shows the failure screen.
    document.documentElement.dataset.ready = "1";
  }
}
