// The main window's frame where the page draws the title bar itself: the window buttons at
// the bar's right end, and the bar as the handle that moves the window and maximises it on a
// double-click. The system draws no title bar of its own on such a window.
import { keepFocusOnPress } from "../controls";
import type { PageBox, Unlisten } from "../shell";

/** What the frame needs of the window it belongs to. */
export interface FrameWindow {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  /** Asks to close, as the system's close button does, so the page's close handlers run. */
  close(): Promise<void>;
  /** Hands the pointer to the system, which moves the window while the button stays down. */
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  onMaximizedChanged(handler: (maximized: boolean) => void): Promise<Unlisten>;
  /** Tells the system where the close button is, so that it works while the page is stuck. */
  setCloseButton(box: PageBox): Promise<void>;
}

/**
 * How far the pointer travels with the button down before a press on the bar moves the
 * window. Below it the press stays a click, so that a double-click reaches the page instead of
 * a window move the system began on its first press.
 */
export const dragThresholdPx = 4;

/** The style property on the document root that carries the window buttons' width. */
export const windowButtonsWidthProperty = "--window-buttons-width";

export const windowButtonNames = Object.freeze({
  minimize: "Minimize",
  maximize: "Maximize",
  restore: "Restore",
  close: "Close",
});

type Glyph = "minimize" | "maximize" | "restore" | "close";

/** Thin glyphs in a 10 × 10 box, drawn on the half pixel so that their lines stay sharp. */
const glyphPaths: Record<Glyph, string> = {
  minimize: "M0 5.5H10",
  maximize: "M0.5 0.5H9.5V9.5H0.5Z",
  restore: "M2.5 2.5V0.5H9.5V7.5H7.5M0.5 2.5H7.5V9.5H0.5Z",
  close: "M0.5 0.5L9.5 9.5M9.5 0.5L0.5 9.5",
};

const svgNamespace = "http://www.w3.org/2000/svg";

function glyph(name: Glyph): SVGSVGElement {
  const svg = document.createElementNS(svgNamespace, "svg");
  svg.setAttribute("class", "window-glyph");
  svg.setAttribute("viewBox", "0 0 10 10");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(svgNamespace, "path");
  path.setAttribute("d", glyphPaths[name]);
  svg.append(path);
  return svg;
}

function report(what: string): (error: unknown) => void {
  return (error) => console.warn(what, error);
}

function windowButton(kind: Glyph, name: string, onClick: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = `window-button is-${kind}`;
  nameButton(button, name);
  button.append(glyph(kind));
  keepFocusOnPress(button);
  button.addEventListener("click", onClick);
  return button;
}

function nameButton(button: HTMLButtonElement, name: string): void {
  button.title = name;
  button.setAttribute("aria-label", name);
}

/** Shows the maximise button as "Restore" while the window is maximised. */
function showMaximized(button: HTMLButtonElement, maximized: boolean): void {
  const kind: Glyph = maximized ? "restore" : "maximize";
  if (button.classList.contains(`is-${kind}`)) return;
  button.classList.toggle("is-restore", maximized);
  button.classList.toggle("is-maximize", !maximized);
  nameButton(button, windowButtonNames[kind]);
  button.replaceChildren(glyph(kind));
}

/**
 * Publishes the buttons' width for the stylesheet, which keeps the bar's tools clear of it. It
 * is set on the bar, and only when it changes: a change on the document's root would restyle
 * the whole page once more before its first paint.
 */
function publishWidth(bar: HTMLElement, buttons: HTMLElement): void {
  if (typeof ResizeObserver === "undefined") return;
  new ResizeObserver(() => {
    const width = buttons.getBoundingClientRect().width;
    const value = `${Math.round(width)}px`;
    if (width > 0 && bar.style.getPropertyValue(windowButtonsWidthProperty) !== value) {
      bar.style.setProperty(windowButtonsWidthProperty, value);
    }
  }).observe(buttons);
}

/**
 * Tells the window where the close button is, whenever that changes (the window is resized):
 * a page busy for good hears no click, and the window closes by itself on a press there.
 */
function publishCloseButton(bar: HTMLElement, close: HTMLElement, window: FrameWindow): void {
  if (typeof ResizeObserver === "undefined") return;
  let told = "";
  const observer = new ResizeObserver(() => {
    const r = close.getBoundingClientRect();
    const box = {
      x: Math.round(r.left),
      y: Math.round(r.top),
      width: Math.round(r.width),
      height: Math.round(r.height),
    };
    const key = JSON.stringify(box);
    if (box.width <= 0 || box.height <= 0 || key === told) return;
    told = key;
    void window.setCloseButton(box).catch(report("The close button will not work while stuck:"));
  });
  observer.observe(bar);
  observer.observe(close);
}

function createWindowButtons(window: FrameWindow): HTMLElement {
  const group = document.createElement("div");
  group.className = "window-buttons";
  group.setAttribute("role", "group");
  group.setAttribute("aria-label", "Window");
  const maximize = windowButton("maximize", windowButtonNames.maximize, () => {
    void window.toggleMaximize().catch(report("The window could not be maximized:"));
  });
  group.append(
    windowButton("minimize", windowButtonNames.minimize, () => {
      void window.minimize().catch(report("The window could not be minimized:"));
    }),
    maximize,
    windowButton("close", windowButtonNames.close, () => {
      void window.close().catch(report("The window could not be closed:"));
    }),
  );
  window
    .onMaximizedChanged((maximized) => showMaximized(maximize, maximized))
    .catch(report("The maximize button will not follow the window:"));
  window
    .isMaximized()
    .then((maximized) => showMaximized(maximize, maximized))
    .catch(report("The window's state could not be read:"));
  return group;
}

/**
 * Makes the handles (the bar and its plain parts) move the window when dragged and maximise
 * or restore it on a double-click. Controls inside the bar keep their own clicks.
 */
function bindWindowHandles(bar: HTMLElement, handles: HTMLElement[], window: FrameWindow): void {
  const isHandle = (target: EventTarget | null) => handles.includes(target as HTMLElement);
  let press: { x: number; y: number; pointerId: number } | null = null;
  const release = () => {
    if (press && bar.hasPointerCapture(press.pointerId)) bar.releasePointerCapture(press.pointerId);
    press = null;
  };
  bar.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || !event.isPrimary || !isHandle(event.target)) return;
    press = { x: event.clientX, y: event.clientY, pointerId: event.pointerId };
    // A quick move must not leave the bar before it counts as a drag.
    bar.setPointerCapture(event.pointerId);
  });
  bar.addEventListener("pointermove", (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    if ((event.buttons & 1) === 0) return release();
    if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < dragThresholdPx) return;
    // The system takes the pointer from here on; the page never hears this press end.
    release();
    void window.startDragging().catch(report("The window could not be moved:"));
  });
  bar.addEventListener("pointerup", release);
  bar.addEventListener("pointercancel", release);
  bar.addEventListener("dblclick", (event) => {
    if (event.button !== 0 || !isHandle(event.target)) return;
    void window.toggleMaximize().catch(report("The window could not be maximized:"));
  });
}

/** Gives the title bar the window's frame: its buttons at the right end, and the handles. */
export function addWindowFrame(
  bar: HTMLElement,
  handles: HTMLElement[],
  window: FrameWindow,
): void {
  bindWindowHandles(bar, handles, window);
  const buttons = createWindowButtons(window);
  bar.append(buttons);
  publishWidth(bar, buttons);
  publishCloseButton(bar, buttons.lastElementChild as HTMLElement, window);
}
