// The page of a popped-out card's window: the card is the window (dragging it moves the
// window), with two small rows of keys that show while the pointer is over it. Everything the
// user does is sent to the main window, which owns the card and sends it back.
import type { CoverPicture } from "../../canvas/controllerView";
import { makeCoverThumbnail } from "../../canvas/view/coverCache";
import { createKeyButton, setKeyPressed } from "../../controls";
import { openerActions } from "../../input/openers";
import type { Card } from "../../model/card";
import { browserUrl, cardTextFile, openModeOf } from "../../model/cardOpen";
import { windowEvents, type CardWindowRef } from "../../model/identity";
import { popOutLayout } from "../../model/popOuts";
import type { Rect } from "../../model/rect";
import { nearMetrics, textFloorPx } from "../../canvas/near/nearText";
import { isCardDone } from "../../model/progress";
import type { ThemeSettings } from "../../model/settings";
import { emit, getCurrentWindow, listen, type ShellWindow } from "../../shell";
import { DataStore } from "../../storage/dataStore";
import {
  followPointerSetting,
  loadInterfaceFonts,
  onThemeChange,
  setThemeChoice,
  startTheme,
} from "../../theme";
import { openDataFolderStorage } from "../dataFolderStorage";
import { shellDataFolderAccess } from "../shellDataFolder";
import type { PopOutAction, PopOutCardMessage } from "./popOutActions";
import { PopOutCardView, type PopOutCardViewOptions } from "./popOutCardView";
import { PopupMenu, type PopupItem } from "./popupMenu";

/** A window move is reported this long after the last move event. */
export const moveReportDelayMs = 300;
/** The key rows sit this far inside the card box. */
const toolInsetPx = 6;
/** The least room between the two key rows, and between them and the kind row. */
const rowGapPx = 8;
/** The card's text starts this far below the key rows. */
const bandGapPx = 6;
/** The kind row stands between the key rows only where it has this much room. */
const minKindRoomPx = 72;
/**
 * The least a card's face holds in em of its font (near.css): a title line, the gap and the
 * done row; with the kind row too when it cannot stand between the keys.
 */
const faceEmsUnderKeys = 3.8;
const faceEmsWithKind = 5.4;
/** The menu opens this far below its key (or above it, where it fits only there). */
const menuDropPx = 4;
/**
 * The window opens hidden and shows with its card laid out, so that it is never seen empty (a
 * window without a compositor shows black until its page paints). One whose card has not come
 * by then shows anyway, so that no window is left out of sight.
 */
export const showWithoutCardMs = 5000;

const pinTitles = { off: "Keep on top", on: "Let windows cover it" } as const;

function logFailure(what: string): (error: unknown) => void {
  return (error) => console.error(what, error);
}

/** Reports the window's place once it stopped moving, in whole logical pixels. */
export function reportMovesAfterRest(
  window: Pick<ShellWindow, "onMoved">,
  report: (x: number, y: number) => void,
  delayMs = moveReportDelayMs,
): void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  void window.onMoved(({ x, y }) => {
    clearTimeout(timer);
    timer = setTimeout(() => report(Math.round(x), Math.round(y)), delayMs);
  });
}

class CardWindowPage {
  private readonly stage = document.createElement("div");
  private readonly view: PopOutCardView;
  private readonly menu: PopupMenu;
  private readonly window = getCurrentWindow();
  private readonly left = document.createElement("div");
  private readonly right = document.createElement("div");
  private readonly moreKey: HTMLButtonElement;
  private openKey: HTMLButtonElement | null = null;
  private readonly pinKey: HTMLButtonElement;
  private pinned = false;
  private opensInBrowser = false;
  private shown = false;
  private showAnyway: ReturnType<typeof setTimeout> | undefined;

  constructor(
    root: HTMLElement,
    private readonly ref: CardWindowRef,
    viewOptions: PopOutCardViewOptions,
  ) {
    this.stage.className = "stage is-pop-out";
    root.append(this.stage);
    this.view = new PopOutCardView(this.stage, (action) => this.send(action), viewOptions);
    onThemeChange(() => this.view.view.invalidate());
    void loadInterfaceFonts().then(() => this.view.view.invalidate());
    this.menu = new PopupMenu(this.stage);
    this.moreKey = this.key("More", "more", () => this.openMenu());
    this.pinKey = this.key(pinTitles.off, "pin", () => this.togglePinned());
    const putBack = this.key("Put back on the canvas", "close", () =>
      this.send({ kind: "putBack" }),
    );
    this.left.className = "pop-out-tools is-left";
    this.right.className = "pop-out-tools is-right";
    this.left.append(this.moreKey);
    this.right.append(this.pinKey, putBack);
    this.stage.append(this.left, this.right);
    this.view.view.canvasElement?.addEventListener("pointerdown", (event) => {
      if (event.button === 0) void this.window.startDragging().catch(logFailure("drag failed"));
    });
  }

  send(action: PopOutAction): void {
    const { canvasId, cardId } = this.ref;
    void emit(windowEvents.popOutAction, { canvasId, cardId, action }).catch(
      logFailure("The main window could not be told"),
    );
  }

  async start(): Promise<void> {
    this.showAnyway = setTimeout(() => this.showWindow(), showWithoutCardMs);
    this.openStore().catch(logFailure("The data folder could not be read"));
    await listen<PopOutCardMessage>(windowEvents.popOutCard, ({ payload }) => this.show(payload));
    await listen(windowEvents.popOutContent, () => {
      if (this.view.cardId !== null) this.view.content.reloadContent(this.view.cardId);
    });
    await listen(windowEvents.popOutGone, () => void this.window.destroy());
    await listen<ThemeSettings>(windowEvents.popOutTheme, ({ payload }) => {
      void setThemeChoice(payload);
    });
    reportMovesAfterRest(this.window, (x, y) => this.send({ kind: "moved", x, y }));
    await this.window.onCloseRequested((request) => {
      // The application ending lets the window go and keeps the card out for the next start.
      if (request.ending) return;
      request.preventDefault();
      this.send({ kind: "putBack" });
    });
    this.send({ kind: "ready" });
  }

  /** Shows the window, once, and gives it the focus as a window opened by the user gets. */
  private showWindow(): void {
    if (this.shown) return;
    this.shown = true;
    clearTimeout(this.showAnyway);
    void this.window
      .show()
      .then(() => this.window.setFocus())
      .catch(logFailure("The card's window could not show"));
  }

  private async openStore(): Promise<void> {
    const { fs } = await openDataFolderStorage(shellDataFolderAccess());
    const store = new DataStore(fs);
    const canvasId = this.ref.canvasId;
    this.view.view.setCoverLoader(async (card: Card) => {
      if (card.cover === undefined) return undefined;
      const bytes = await store.readAsset(canvasId, card.cover).catch(() => undefined);
      if (bytes === undefined) return undefined;
      return (await makeCoverThumbnail(bytes)) as CoverPicture | undefined;
    });
    this.view.content.setTextLoader({
      content: (card) => store.readContent(canvasId, card),
      contentHead: (card, maxBytes) => store.readContentHead(canvasId, card, maxBytes),
      note: (_card, path) => store.readNote(canvasId, path),
      file: async (card, name) => {
        const found = await store.contentFile(canvasId, card, name ?? "");
        if (found === undefined) return undefined;
        return "bytes" in found ? { bytes: found.bytes } : { url: found.url };
      },
    });
    if (this.view.cardId !== null) this.view.content.reloadContent(this.view.cardId);
  }

  private key(title: string, icon: Parameters<typeof createKeyButton>[0]["icon"], run: () => void) {
    return createKeyButton({ title, icon, size: "card", onClick: () => run() });
  }

  private show(message: PopOutCardMessage): void {
    if (typeof message !== "object" || message === null || message.card === undefined) return;
    this.view.show(message);
    this.layoutKeys(message.card);
    this.showWindow();
    if (message.pinned !== this.pinned) {
      this.pinned = message.pinned === true;
      setKeyPressed(this.pinKey, this.pinned);
    }
  }

  /**
   * Lays the key rows out for the card's shape: side by side, or as columns at the corners of
   * a card too narrow for that; the card's text then starts below them, its kind row between
   * them where there is room, and a short card's font is small enough for its title and its
   * progress to fit under them.
   */
  private fitFace(box: Rect): void {
    const stage = this.stage;
    stage.classList.remove("is-stacked");
    const left = this.left.offsetWidth;
    const right = this.right.offsetWidth;
    const sideBySide = left + right + rowGapPx <= box.w - 2 * toolInsetPx;
    stage.classList.toggle("is-stacked", !sideBySide);
    const rowHigh = Math.max(this.left.offsetHeight, this.right.offsetHeight);
    const band = toolInsetPx + rowHigh + bandGapPx;
    const kindLeft = toolInsetPx + left + rowGapPx;
    const kindRight = toolInsetPx + right + rowGapPx;
    const kindInBand = sideBySide && box.w - kindLeft - kindRight >= minKindRoomPx;
    stage.classList.toggle("has-kind-in-band", kindInBand);
    const faceRoom = box.h - band - nearMetrics(box.w).padPx;
    const fontCap = Math.max(
      textFloorPx,
      faceRoom / (kindInBand ? faceEmsUnderKeys : faceEmsWithKind),
    );
    const style = stage.style;
    style.setProperty("--pop-out-band", `${band}px`);
    style.setProperty("--pop-out-font-cap", `${fontCap}px`);
    style.setProperty("--pop-out-kind-middle", `${toolInsetPx + rowHigh / 2}px`);
    style.setProperty("--pop-out-kind-left", `${kindLeft}px`);
    style.setProperty("--pop-out-kind-right", `${kindRight}px`);
  }

  private layoutKeys(card: Card): void {
    const box = popOutLayout(card.rect).card;
    const top = `${box.y + toolInsetPx}px`;
    const side = `${box.x + toolInsetPx}px`;
    this.left.style.top = top;
    this.left.style.left = side;
    this.right.style.top = top;
    this.right.style.right = side;
    const mode = openModeOf(card);
    this.opensInBrowser = browserUrl(card) !== undefined;
    if (mode === undefined) {
      this.openKey?.remove();
      this.openKey = null;
    } else {
      const entry = openerActions[this.opensInBrowser ? "browser" : mode];
      if (this.openKey?.title !== entry.title) {
        this.openKey?.remove();
        this.openKey = this.key(entry.title, entry.icon, () =>
          this.send({ kind: this.opensInBrowser ? "openLink" : "open" }),
        );
      }
      this.left.append(this.openKey);
    }
    this.fitFace(box);
  }

  private togglePinned(): void {
    this.pinned = !this.pinned;
    setKeyPressed(this.pinKey, this.pinned);
    const title = this.pinned ? pinTitles.on : pinTitles.off;
    this.pinKey.title = title;
    this.pinKey.setAttribute("aria-label", title);
    void this.window.setAlwaysOnTop(this.pinned).catch(logFailure("keep on top failed"));
    this.send({ kind: "pin", pinned: this.pinned });
  }

  private openMenu(): void {
    const id = this.view.cardId;
    const card = id === null ? undefined : this.view.scene.cards.get(id);
    if (card === undefined) return;
    const key = this.moreKey.getBoundingClientRect();
    const stage = this.stage.getBoundingClientRect();
    this.menu.open(
      { x: key.left - stage.left, y: key.bottom - stage.top + menuDropPx },
      this.menuItems(card),
      key.top - stage.top - menuDropPx,
    );
  }

  private menuItems(card: Card): PopupItem[] {
    const done = isCardDone(card);
    const inNow = this.view.nowIds.includes(card.id);
    const items: PopupItem[] = [
      {
        label: done ? "Reopen" : "Mark as done",
        icon: done ? "rotate" : "check",
        run: () => this.view.model.setDone(card.id, !done),
      },
      {
        label: inNow ? "Remove from Focus" : "Add to Focus",
        icon: "star",
        run: () => this.view.model.setNow([card.id], !inNow),
      },
    ];
    if (browserUrl(card) !== undefined && openModeOf(card) === "reader") {
      const reader = openerActions.reader;
      items.push({
        label: reader.title,
        icon: reader.icon,
        run: () => this.send({ kind: "open" }),
      });
    }
    if (cardTextFile(card) !== undefined) {
      items.push({ label: "Edit", icon: "edit", run: () => this.showFace("content") });
    }
    items.push(
      { label: "Notes and attachments", icon: "paperclip", run: () => this.showFace("notes") },
      { label: "Show on the canvas", icon: "canvas", run: () => this.showFace("content") },
      {
        label: this.pinned ? pinTitles.on : pinTitles.off,
        icon: "pin",
        run: () => this.togglePinned(),
      },
      { label: "Put back", icon: "close", run: () => this.send({ kind: "putBack" }) },
    );
    return items;
  }

  private showFace(face: "content" | "notes"): void {
    this.send({ kind: "show", face });
  }
}

/** Starts the page of a popped-out card's window; tests pass their own drawing. */
export async function startPopOutCardPage(
  root: HTMLElement,
  ref: CardWindowRef,
  viewOptions: PopOutCardViewOptions = {},
): Promise<void> {
  void startTheme().catch(logFailure("the window's look could not be set"));
  followPointerSetting();
  document.documentElement.classList.add("pop-out");
  const page = new CardWindowPage(root, ref, viewOptions);
  await page.start();
}
