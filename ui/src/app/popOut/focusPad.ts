// The main window's side of the Focus pad: the Focus list in a small window of its own. The
// main window stays the owner of the list; the pad shows the model it is sent and sends the
// user's actions back, which run here as the same actions on the main window's Focus page.
import type { FocusIntents } from "../../focusProgress/focusPage";
import type { FocusModel } from "../../focusProgress/focusModel";
import type { FocusPadLink } from "../../focusProgress/focusCorner";
import {
  focusPadAddress,
  focusPadLabel,
  parseFocusPadRecord,
  windowEvents,
  type FocusPadRecord,
} from "../../model/identity";
import type { ThemeSettings } from "../../model/settings";
import type { CardRef } from "../../storage/cardRefs";
import {
  appLocalFile,
  createWindow,
  emitTo,
  getWindow,
  listen,
  onWindowDestroyed,
  type AppLocalFile,
  type ShellEvent,
  type ShellWindow,
} from "../../shell";
import { windowGroundOption } from "../../theme";

export const focusPadFileName = "focus-pad.json";
/** The Focus page's width and the pad's side padding. */
export const focusPadWidthPx = 312 + 36;
export const focusPadHeightPx = 560;

export type FocusPadAction =
  | { kind: "ready" }
  | { kind: "go"; key: CardRef }
  | { kind: "remove"; key: CardRef }
  | { kind: "move"; key: CardRef; toIndex: number }
  | { kind: "replace"; key: CardRef }
  | { kind: "endAsk" }
  | { kind: "openSettings" }
  | { kind: "putBack" }
  | { kind: "pin"; pinned: boolean }
  | { kind: "moved"; x: number; y: number };

export interface FocusPadModelMessage {
  model: FocusModel;
  pinned: boolean;
}

/** What the controller needs of the Focus corner. */
export interface FocusPadPage {
  readonly intents: FocusIntents;
  setDetached(out: boolean): void;
  resend(): void;
  show(): void;
}

export interface FocusPadHooks {
  showMain(): Promise<void> | void;
  showCanvas(): void;
  themeSettings(): ThemeSettings;
  /** After a put-back: shows the main window when it is hidden and nothing else is out. */
  cameBack(): Promise<void> | void;
}

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readRef(value: unknown): CardRef | undefined {
  if (!isObject(value)) return undefined;
  const { canvasId, cardId } = value;
  return typeof canvasId === "string" && typeof cardId === "string"
    ? { canvasId, cardId }
    : undefined;
}

/** The action in a "focus-pad:action" payload, or undefined when it is not a valid one. */
export function readFocusPadAction(payload: unknown): FocusPadAction | undefined {
  if (!isObject(payload)) return undefined;
  const key = readRef(payload.key);
  switch (payload.kind) {
    case "ready":
    case "endAsk":
    case "openSettings":
    case "putBack":
      return { kind: payload.kind };
    case "go":
    case "remove":
    case "replace":
      return key && { kind: payload.kind, key };
    case "move":
      return key && Number.isInteger(payload.toIndex)
        ? { kind: "move", key, toIndex: payload.toIndex as number }
        : undefined;
    case "pin":
      return typeof payload.pinned === "boolean"
        ? { kind: "pin", pinned: payload.pinned }
        : undefined;
    case "moved":
      return Number.isInteger(payload.x) && Number.isInteger(payload.y)
        ? { kind: "moved", x: payload.x as number, y: payload.y as number }
        : undefined;
    default:
      return undefined;
  }
}

function logFailure(what: string): (error: unknown) => void {
  return (error) => console.error(what, error);
}

export class FocusPadController implements FocusPadLink {
  private record: FocusPadRecord = parseFocusPadRecord(undefined);
  private window: ShellWindow | null = null;
  private started = false;

  constructor(
    private readonly page: FocusPadPage,
    private readonly hooks: FocusPadHooks,
    private readonly file: AppLocalFile = appLocalFile(focusPadFileName),
  ) {}

  get isOut(): boolean {
    return this.record.out;
  }

  get isStarted(): boolean {
    return this.started;
  }

  async start(): Promise<void> {
    const text = await this.file.read().catch((error: unknown) => {
      console.warn(`${focusPadFileName} could not be read:`, error);
      return null;
    });
    if (text !== null) {
      try {
        this.record = parseFocusPadRecord(JSON.parse(text));
      } catch {
        console.warn("Not valid JSON: " + focusPadFileName);
      }
    }
    await listen(windowEvents.focusPadAction, (message) => void this.received(message));
    await onWindowDestroyed((label) => {
      if (label === focusPadLabel) this.window = null;
    });
    this.started = true;
    if (this.record.out) await this.open();
  }

  popOut(): void {
    if (this.record.out) return;
    this.record = { ...this.record, out: true };
    void this.save();
    void this.open();
  }

  putBack(): void {
    void this.putBackNow();
  }

  async putBackNow(): Promise<void> {
    if (!this.record.out) return;
    this.record = { ...this.record, out: false };
    void this.save();
    this.page.setDetached(false);
    this.page.show();
    await this.close();
    await this.hooks.cameBack();
  }

  send(model: FocusModel): void {
    if (this.window === null) return;
    const message: FocusPadModelMessage = { model, pinned: this.record.pinned };
    void emitTo(focusPadLabel, windowEvents.focusPadModel, message).catch(
      logFailure("The Focus pad could not be sent the list"),
    );
  }

  focus(): void {
    void this.window?.setFocus().catch(logFailure("The Focus pad could not take the focus"));
  }

  themeChanged(): void {
    if (this.window === null) return;
    void emitTo(focusPadLabel, windowEvents.popOutTheme, this.hooks.themeSettings()).catch(
      logFailure("pop-out:theme failed"),
    );
  }

  save(): Promise<void> {
    return this.file
      .write(JSON.stringify(this.record, null, 2) + "\n")
      .catch(logFailure("The Focus pad's place could not be saved"));
  }

  private async open(): Promise<void> {
    if (this.window !== null) return;
    this.page.setDetached(true);
    const existing = await getWindow(focusPadLabel);
    if (existing) {
      this.window = existing;
      this.page.resend();
      return;
    }
    const { x, y } = this.record;
    try {
      this.window = await createWindow(focusPadLabel, {
        url: focusPadAddress,
        title: "Focus",
        width: focusPadWidthPx,
        height: focusPadHeightPx,
        ...(x !== undefined && y !== undefined ? { x, y } : {}),
        visible: false,
        decorations: false,
        transparent: true,
        shadow: false,
        resizable: false,
        maximizable: false,
        minimizable: false,
        alwaysOnTop: this.record.pinned,
        dragDropEnabled: false,
        skipTaskbar: true,
        // Shown until the list draws, and around it where no compositor makes it see-through.
        ...windowGroundOption(),
      });
    } catch (error) {
      // The record still says out, so the next start tries again; the list stays here.
      console.error("The Focus pad's window could not open", error);
      this.window = null;
      this.page.setDetached(false);
    }
  }

  private async close(): Promise<void> {
    const window = this.window;
    this.window = null;
    if (window === null) return;
    await emitTo(focusPadLabel, windowEvents.focusPadGone).catch(logFailure("focus-pad:gone"));
    await window.destroy().catch(logFailure("The Focus pad could not close"));
  }

  private async received(message: ShellEvent): Promise<void> {
    // Only the pad's own window speaks for the pad: the host names the sender.
    if (message.source !== focusPadLabel) return;
    const action = readFocusPadAction(message.payload);
    if (action === undefined || !this.record.out) return;
    await this.handle(action);
  }

  private async handle(action: FocusPadAction): Promise<void> {
    const intents = this.page.intents;
    switch (action.kind) {
      case "ready":
        await emitTo(focusPadLabel, windowEvents.popOutTheme, this.hooks.themeSettings());
        this.page.resend();
        return;
      case "go":
        await this.hooks.showMain();
        this.hooks.showCanvas();
        intents.go(action.key);
        return;
      case "remove":
        return intents.remove(action.key);
      case "move":
        return intents.move(action.key, action.toIndex);
      case "replace":
        return intents.replace(action.key);
      case "endAsk":
        return intents.endAsk();
      case "openSettings":
        await this.hooks.showMain();
        intents.openSettings?.();
        return;
      case "putBack":
        return this.putBackNow();
      case "pin":
        this.record = { ...this.record, pinned: action.pinned };
        return this.save();
      case "moved":
        this.record = { ...this.record, x: action.x, y: action.y };
        return this.save();
    }
  }
}
