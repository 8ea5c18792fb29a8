// Window operations: the current window, windows by label, new web-view windows, and the
// shell's notifications about them. Sizes and positions are logical pixels.
import { currentLabel, invoke, invokeByName } from "./bridge";
import type { CommandAnswer, CommandArgs, JsonCommandName } from "./commandTable";
import { listen, type Unlisten } from "./events";

/** Events the shell sends about windows. */
export const windowCreatedEvent = "shell:window-created";
export const windowDestroyedEvent = "shell:window-destroyed";
/** A window's page ended (a crash, out of memory, a kill) and was loaded again. */
export const pageReloadedEvent = "shell:page-reloaded";
export const closeRequestedEvent = "shell:close-requested";
/** The user pressed the quit key (in any window), once the pages had taken the keys before it. */
export const quitRequestedEvent = "shell:quit-requested";
export const movedEvent = "shell:moved";
export const scaleChangedEvent = "shell:scale-changed";
export const maximizedChangedEvent = "shell:maximized-changed";

export type { WindowTheme } from "./commandTable";
import type { WindowTheme } from "./commandTable";

/** The operations on one window, by the name after "window.". */
type WindowOperation = Exclude<
  JsonCommandName extends infer K ? (K extends `window.${infer Op}` ? Op : never) : never,
  "get_all_windows"
>;

export interface WindowOptions {
  /** The page's address: a path of the app-local origin such as "index.html?card=…". */
  url: string;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  resizable?: boolean;
  maximizable?: boolean;
  minimizable?: boolean;
  alwaysOnTop?: boolean;
  dragDropEnabled?: boolean;
  skipTaskbar?: boolean;
  visible?: boolean;
  focus?: boolean;
  /**
   * "#rrggbb" the window shows until its page's first frame; a transparent window shows it
   * throughout where no compositor can make it see-through.
   */
  ground?: string;
}

/** A rectangle of the page, in whole pixels from its top left corner. */
export interface PageBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CloseRequest {
  /** The application is ending (quit, restart): the close is not the user's wish. */
  readonly ending: boolean;
  /** Keeps the window open; without it the window is destroyed once the handlers ran. */
  preventDefault(): void;
}

/** A window known by its label; operations on another window are for `main` only. */
export class ShellWindow {
  constructor(readonly label: string) {}

  private call<Op extends WindowOperation>(
    operation: Op,
    args?: Omit<CommandArgs<`window.${Op}`>, "label">,
  ): Promise<CommandAnswer<`window.${Op}`>> {
    return invokeByName(`window.${operation}`, { label: this.label, ...args });
  }

  show = () => this.call("show");
  hide = () => this.call("hide");
  minimize = () => this.call("minimize");
  /** Maximises the window, or restores it when it is maximised. */
  toggleMaximize = () => this.call("toggle_maximize");
  isMaximized = () => this.call("is_maximized");
  unminimize = () => this.call("unminimize");
  setFocus = () => this.call("set_focus");
  /** Asks to close, as the system's close button does. */
  close = () => this.call("close");
  destroy = () => this.call("destroy");
  isVisible = () => this.call("is_visible");
  isMinimized = () => this.call("is_minimized");
  scaleFactor = () => this.call("scale_factor");
  outerPosition = () => this.call("outer_position");
  innerSize = () => this.call("inner_size");
  setAlwaysOnTop = (alwaysOnTop: boolean) => this.call("set_always_on_top", { alwaysOnTop });
  /**
   * Tells where the page draws the window's close button (page pixels), so that a press there
   * closes the window also while the page does not answer.
   */
  setCloseButton = (box: PageBox) => this.call("set_close_button", box);
  /** Starts moving the window with the pointer; call it from a pointer press. */
  startDragging = () => this.call("start_dragging");
  setSize = (width: number, height: number) => this.call("set_size", { width, height });
  setTheme = (theme: WindowTheme) => this.call("set_theme", { theme });

  /** Reports moves of this window (the page must be this window's own). */
  onMoved(handler: (position: { x: number; y: number }) => void): Promise<Unlisten> {
    return listen<{ x: number; y: number }>(movedEvent, (message) => handler(message.payload));
  }

  /** Reports this window being maximised or restored (the page must be this window's own). */
  onMaximizedChanged(handler: (maximized: boolean) => void): Promise<Unlisten> {
    return listen<{ maximized: boolean }>(maximizedChangedEvent, (message) =>
      handler(message.payload.maximized),
    );
  }

  onScaleChanged(handler: (scaleFactor: number) => void): Promise<Unlisten> {
    return listen<{ scaleFactor: number }>(scaleChangedEvent, (message) =>
      handler(message.payload.scaleFactor),
    );
  }

  /**
   * Lets the page decide about closing (the system's button or `close`): the window goes once
   * every handler ran unless one of them called `preventDefault`.
   */
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<Unlisten> {
    return listen<{ ending?: unknown } | null>(closeRequestedEvent, async (message) => {
      let prevented = false;
      const ending = message.payload?.ending === true;
      await handler({ ending, preventDefault: () => (prevented = true) });
      if (!prevented) await this.destroy();
    });
  }
}

export interface QuitRequest {
  /** Keeps the application running; without it, it ends once the handler ran. */
  preventDefault(): void;
}

/**
 * Lets this page decide about the quit key: the application ends (the "quit" command) once the
 * handler ran, unless it called `preventDefault`. Without a page that listens, the host ends it.
 */
export function onQuitRequested(
  handler: (request: QuitRequest) => void | Promise<void>,
): Promise<Unlisten> {
  return listen(quitRequestedEvent, async () => {
    let prevented = false;
    await handler({ preventDefault: () => (prevented = true) });
    if (!prevented) await invoke("quit");
  });
}

export function getCurrentWindow(): ShellWindow {
  return new ShellWindow(currentLabel());
}

export async function allWindowLabels(): Promise<string[]> {
  return invoke("window.get_all_windows");
}

/** The window with this label, or null when there is none. */
export async function getWindow(label: string): Promise<ShellWindow | null> {
  return (await allWindowLabels()).includes(label) ? new ShellWindow(label) : null;
}

/** Opens a new web-view window; rejects with the host's text when it cannot be made. */
export async function createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
  await invoke("webview.create_webview_window", { options: { label, ...options } });
  return new ShellWindow(label);
}

/** Reports windows that were made or went away, with their labels. */
export function onWindowCreated(handler: (label: string) => void): Promise<Unlisten> {
  return listen<{ label: string }>(windowCreatedEvent, (message) => handler(message.payload.label));
}

export function onWindowDestroyed(handler: (label: string) => void): Promise<Unlisten> {
  return listen<{ label: string }>(windowDestroyedEvent, (message) =>
    handler(message.payload.label),
  );
}

/** Reports windows whose page ended and was loaded again, with their labels. */
export function onPageReloaded(handler: (label: string) => void): Promise<Unlisten> {
  return listen<{ label?: unknown } | null>(pageReloadedEvent, (message) => {
    const label = message.payload?.label;
    if (typeof label === "string") handler(label);
  });
}
