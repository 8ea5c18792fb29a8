// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTitleBar } from "./titleBar";
import { dragThresholdPx, type FrameWindow } from "./windowFrame";

/** A window that records what the frame asks of it and can report being maximised. */
function fakeWindow(initiallyMaximized = false) {
  let report: ((maximized: boolean) => void) | undefined;
  const window = {
    minimize: vi.fn(async () => undefined),
    toggleMaximize: vi.fn(async () => undefined),
    close: vi.fn(async () => undefined),
    startDragging: vi.fn(async () => undefined),
    isMaximized: vi.fn(async () => initiallyMaximized),
    onMaximizedChanged: vi.fn(async (handler: (maximized: boolean) => void) => {
      report = handler;
      return async () => undefined;
    }),
    setCloseButton: vi.fn(async () => undefined),
  } satisfies FrameWindow;
  return { window, setMaximized: (maximized: boolean) => report?.(maximized) };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

function pointer(type: string, target: Element, x: number, buttons: number): void {
  target.dispatchEvent(
    new PointerEvent(type, {
      bubbles: true,
      button: type === "pointermove" ? -1 : 0,
      buttons,
      clientX: x,
      clientY: 10,
      pointerId: 1,
      isPrimary: true,
    }),
  );
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("window buttons", () => {
  it("minimise, maximise and close the window, each named for keyboard and screen readers", () => {
    const { window } = fakeWindow();
    const bar = createTitleBar(document.body, { window }).element;
    const buttons = [...bar.querySelectorAll<HTMLButtonElement>(".window-buttons button")];
    expect(buttons.map((button) => button.getAttribute("aria-label"))).toEqual([
      "Minimize",
      "Maximize",
      "Close",
    ]);
    expect(bar.querySelector(".window-buttons")!.getAttribute("role")).toBe("group");
    for (const button of buttons) button.click();
    expect(window.minimize).toHaveBeenCalledOnce();
    expect(window.toggleMaximize).toHaveBeenCalledOnce();
    expect(window.close).toHaveBeenCalledOnce();
    // Nothing else closes or moves the window behind the buttons' back.
    expect(window.startDragging).not.toHaveBeenCalled();
  });

  it("shows Restore while the window is maximised, from the start and on every change", async () => {
    const { window, setMaximized } = fakeWindow(true);
    const bar = createTitleBar(document.body, { window }).element;
    await settle();
    const maximize = bar.querySelectorAll<HTMLButtonElement>(".window-button")[1];
    expect([maximize.getAttribute("aria-label"), maximize.title]).toEqual(["Restore", "Restore"]);
    setMaximized(false);
    expect(maximize.getAttribute("aria-label")).toBe("Maximize");
    expect(maximize.classList.contains("is-maximize")).toBe(true);
    setMaximized(true);
    expect(maximize.classList.contains("is-restore")).toBe(true);
  });

  it("builds no window buttons where the system draws the frame", () => {
    const bar = createTitleBar(document.body, {}).element;
    expect(bar.querySelector(".window-buttons")).toBeNull();
  });
});

describe("the bar as the window's handle", () => {
  let window: FrameWindow & Record<string, ReturnType<typeof vi.fn>>;
  let bar: HTMLElement;

  beforeEach(() => {
    window = fakeWindow().window;
    bar = createTitleBar(document.body, { window, openSettings: vi.fn() }).element;
  });

  const part = (selector: string) => bar.querySelector(selector)!;

  it("moves the window once the pointer travels past the threshold with the button down", () => {
    const name = part(".title-bar-name");
    pointer("pointerdown", name, 100, 1);
    pointer("pointermove", name, 100 + dragThresholdPx - 1, 1);
    expect(window.startDragging).not.toHaveBeenCalled();
    pointer("pointermove", name, 100 + dragThresholdPx, 1);
    pointer("pointermove", name, 140, 1);
    // One press, one drag: the system has the pointer from then on.
    expect(window.startDragging).toHaveBeenCalledOnce();
  });

  it.each([
    ["a tool", ".title-bar-tool"],
    ["a window button", ".window-button"],
  ])("leaves presses on %s to the control", (_, selector) => {
    const control = part(selector);
    pointer("pointerdown", control, 100, 1);
    pointer("pointermove", control, 160, 1);
    control.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(window.startDragging).not.toHaveBeenCalled();
    expect(window.toggleMaximize).not.toHaveBeenCalled();
  });

  it("does not move the window after the button was let go", () => {
    const space = part(".title-bar-space");
    pointer("pointerdown", space, 100, 1);
    pointer("pointerup", space, 101, 0);
    pointer("pointermove", space, 160, 0);
    pointer("pointermove", space, 160, 1);
    expect(window.startDragging).not.toHaveBeenCalled();
  });

  it.each([
    ["the bar", ""],
    ["the mark", ".title-bar-mark"],
    ["the name", ".title-bar-name"],
    ["the space", ".title-bar-space"],
  ])("maximises or restores on a double-click on %s", (_, selector) => {
    const target = selector ? part(selector) : bar;
    target.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(window.toggleMaximize).toHaveBeenCalledOnce();
  });
});
