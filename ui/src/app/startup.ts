// Front-end start-up: decides from the page address which page this window is and builds it.
import { guardContextMenu, startTooltips } from "../controls";
import { loadMarkdownEditor } from "../import/markdown/field";
import { startMainPage } from "./mainPage";
import { pageRoute } from "./pageRoute";
import { startPopOutCardPage } from "./popOut/cardWindowPage";
import { startFocusPadPage } from "./popOut/focusPadPage";

async function startPage(root: HTMLElement, address: string): Promise<void> {
  const route = pageRoute(address);
  if (route.page === "card") return startPopOutCardPage(root, route.ref);
  if (route.page === "pad") return startFocusPadPage(root);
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
  // The text editor's code comes after the page has started rather than before its first
  // frame; a field opened sooner waits for it.
  loadMarkdownEditor().catch((error: unknown) => {
    console.error("The text editor could not be loaded:", error);
  });
}
