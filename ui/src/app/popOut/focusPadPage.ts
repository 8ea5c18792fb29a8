// The page of the Focus pad's window: the same Focus page as in the main window, showing the
// model the main window sends, with every action sent back to it. The window sizes itself
// to the page and shows once it has content.
import { setKeyPressed } from "../../controls";
import type { Card } from "../../model/card";
import { createIconButton } from "../../model/icons";
import { windowEvents } from "../../model/identity";
import type { ThemeSettings } from "../../model/settings";
import { FocusPage } from "../../focusProgress/focusPage";
import { emit, getCurrentWindow, listen } from "../../shell";
import { DataStore } from "../../storage/dataStore";
import { followPointerSetting, setThemeChoice, startTheme } from "../../theme";
import { openDataFolderStorage } from "../dataFolderStorage";
import { shellDataFolderAccess } from "../shellDataFolder";
import { reportMovesAfterRest } from "./cardWindowPage";
import type { FocusPadAction, FocusPadModelMessage } from "./focusPad";

/** Room around the page inside the window: the sides, the top and the bottom (its shadow). */
const sidePx = 18;
const topPx = 12;
const bottomPx = 30;

const pinTitles = { off: "Keep on top", on: "Let windows cover it" } as const;

function logFailure(what: string): (error: unknown) => void {
  return (error) => console.error(what, error);
}

function send(action: FocusPadAction): void {
  void emit(windowEvents.focusPadAction, action).catch(
    logFailure("The main window could not be told"),
  );
}

async function openCoverReader(): Promise<
  (card: Card, canvasId: string) => Promise<Uint8Array | undefined>
> {
  const { fs } = await openDataFolderStorage(shellDataFolderAccess());
  const store = new DataStore(fs);
  return async (card, canvasId) =>
    card.cover === undefined
      ? undefined
      : store.readAsset(canvasId, card.cover).catch(() => undefined);
}

export async function startFocusPadPage(root: HTMLElement): Promise<void> {
  void startTheme().catch(logFailure("the window's look could not be set"));
  followPointerSetting();
  document.documentElement.classList.add("pop-out");
  const window = getCurrentWindow();
  const stage = document.createElement("div");
  stage.className = "focus-pad-stage";
  root.append(stage);

  const covers = openCoverReader().catch((error: unknown) => {
    logFailure("The data folder could not be read")(error);
    return async () => undefined;
  });

  let pinned = false;
  const pin = createIconButton(pinTitles.off, "pin", () => {
    pinned = !pinned;
    showPinned();
    void window.setAlwaysOnTop(pinned).catch(logFailure("keep on top failed"));
    send({ kind: "pin", pinned });
  });
  const showPinned = () => {
    const title = pinned ? pinTitles.on : pinTitles.off;
    pin.title = title;
    pin.setAttribute("aria-label", title);
    setKeyPressed(pin, pinned);
    pin.classList.toggle("is-active", pinned);
  };
  const close = createIconButton("Put back in the app", "close", () => send({ kind: "putBack" }));

  const page = new FocusPage(
    {
      coverBytes: async (card, canvasId) => (await covers)(card, canvasId),
      go: (key) => send({ kind: "go", key }),
      remove: (key) => send({ kind: "remove", key }),
      move: (key, toIndex) => send({ kind: "move", key, toIndex }),
      replace: (key) => send({ kind: "replace", key }),
      endAsk: () => send({ kind: "endAsk" }),
      openSettings: () => send({ kind: "openSettings" }),
    },
    [pin, close],
  );
  stage.append(page.element);

  // The head and the foot are the window's handle.
  page.element.addEventListener("pointerdown", (event) => {
    const target = event.target as Element;
    if (event.button !== 0 || target.closest("button, .now-list")) return;
    void window.startDragging().catch(logFailure("drag failed"));
  });

  // A hidden web view does no rendering work, so its size observer stays silent until the
  // window shows: the page is measured after each model as well.
  let hasModel = false;
  let shown = false;
  let lastSize = "";
  const fit = () => {
    const { width, height } = page.element.getBoundingClientRect();
    const size = [Math.ceil(width + 2 * sidePx), Math.ceil(height + topPx + bottomPx)] as const;
    const key = size.join("x");
    const sized = key === lastSize ? Promise.resolve() : window.setSize(...size);
    lastSize = key;
    if (!hasModel || shown) return;
    shown = true;
    void sized.then(() => window.show()).catch(logFailure("The Focus pad could not show"));
  };
  new ResizeObserver(fit).observe(page.element);

  let asking = false;
  await listen<FocusPadModelMessage>(windowEvents.focusPadModel, ({ payload }) => {
    if (typeof payload !== "object" || payload === null) return;
    hasModel = true;
    page.render(payload.model);
    fit();
    const nowAsking = payload.model.asking !== undefined;
    if (nowAsking && !asking) page.focusAsk();
    asking = nowAsking;
    if (payload.pinned !== pinned) {
      pinned = payload.pinned === true;
      showPinned();
    }
  });
  await listen(windowEvents.focusPadGone, () => void window.destroy());
  await listen<ThemeSettings>(windowEvents.popOutTheme, ({ payload }) => {
    void setThemeChoice(payload);
  });
  globalThis.addEventListener("blur", () => {
    if (asking) send({ kind: "endAsk" });
  });
  reportMovesAfterRest(window, (x, y) => send({ kind: "moved", x, y }));
  await window.onCloseRequested((request) => {
    // The application ending lets the pad go and keeps it out for the next start.
    if (request.ending) return;
    request.preventDefault();
    send({ kind: "putBack" });
  });
  send({ kind: "ready" });
}
