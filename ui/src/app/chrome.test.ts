// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Camera } from "../canvas/camera";
import type { WheelAction } from "../model/settings";
import { FolderRefused } from "../storage/manifest";
import { createDock, hintFlashMs, type DockController } from "./dock";
import { showFatalScreen } from "./fatalScreen";
import { createTitleBar } from "./titleBar";

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("title bar", () => {
  it("shows mark and name, and builds only the tools whose hooks are given", () => {
    const bar = createTitleBar(document.body, {}).element;
    expect(bar.tagName).toBe("HEADER");
    expect(bar.querySelector<HTMLImageElement>(".title-bar-mark")!.getAttribute("src")).toBe(
      "/trel.svg",
    );
    expect(bar.querySelector(".title-bar-name")!.textContent).toBe("Pellory");
    expect(bar.querySelectorAll("button")).toHaveLength(0);
  });

  it("calls each hook from its tool, and moves the place switch without calling back", () => {
    const hooks = {
      showPlace: vi.fn(),
      openSettings: vi.fn(),
      openFeedback: vi.fn(),
      installUpdate: vi.fn(),
    };
    const bar = createTitleBar(document.body, hooks);
    const named = (name: string) =>
      bar.element.querySelector<HTMLButtonElement>(`[aria-label^='${name}']`)!;
    named("Send feedback").click();
    named("Settings (").click();
    expect(named("Settings (").getAttribute("aria-label")).toMatch(/^Settings \((Ctrl\+|⌘),\)$/);
    expect(hooks.openFeedback).toHaveBeenCalledOnce();
    expect(hooks.openSettings).toHaveBeenCalledOnce();
    const progress = [...bar.element.querySelectorAll<HTMLButtonElement>(".switch-choice")].find(
      (choice) => choice.textContent === "Progress",
    )!;
    progress.click();
    expect(hooks.showPlace).toHaveBeenCalledWith("progress");
    hooks.showPlace.mockClear();
    bar.setPlace("canvas");
    expect(hooks.showPlace).not.toHaveBeenCalled();
  });

  it("shows the update note with its title only while there is a text", () => {
    const installUpdate = vi.fn();
    const bar = createTitleBar(document.body, { installUpdate });
    const note = bar.element.querySelector<HTMLButtonElement>(".title-bar-update")!;
    const divider = bar.element.querySelector<HTMLElement>(".title-bar-divider")!;
    expect(note.hidden).toBe(true);
    bar.setUpdateNote("Restart to update", "Version 0.5.0 is ready.");
    expect([note.hidden, divider.hidden, note.textContent]).toEqual([
      false,
      false,
      "Restart to update",
    ]);
    note.click();
    expect(installUpdate).toHaveBeenCalledOnce();
    bar.setUpdateNote();
    expect([note.hidden, divider.hidden]).toEqual([true, true]);
  });
});

describe("failure screen", () => {
  function stageWithContent(): HTMLElement {
    const stage = document.createElement("div");
    stage.append(document.createElement("canvas"));
    document.body.append(stage);
    return stage;
  }

  it("shows a refused folder's title, detail and path in place of the stage's content", () => {
    const stage = stageWithContent();
    showFatalScreen(stage, new FolderRefused("Refused", "Why it was."), "/home/u/Pellory");
    expect(stage.children).toHaveLength(1);
    const texts = [".fatal-title", ".fatal-line", ".fatal-path"].map(
      (selector) => stage.querySelector(`.fatal ${selector}`)?.textContent,
    );
    expect(texts).toEqual(["Refused", "Why it was.", "/home/u/Pellory"]);
    expect(stage.querySelector("h1.fatal-title")).not.toBeNull();
  });

  it.each([
    [new FolderRefused("Refused", "Why."), undefined, "RefusedWhy."],
    [new Error("The store could not open."), "/ignored", "The store could not open."],
    ["plain text", undefined, "plain text"],
  ])("shows %s", (error, path, text) => {
    const stage = stageWithContent();
    showFatalScreen(stage, error, path);
    expect(stage.querySelector(".fatal")!.textContent).toBe(text);
    expect(stage.querySelector(".fatal-path")).toBeNull();
  });
});

describe("dock", () => {
  function fakeController(): DockController & { frame(): void; flown: Camera[] } {
    const frames: (() => void)[] = [];
    const flown: Camera[] = [];
    return {
      camera: { x: 0, y: 0, zoom: 40 },
      viewport: { widthPx: 800, heightPx: 600 },
      steps: { undoLabel: undefined, redoLabel: undefined, undo: vi.fn(), redo: vi.fn() },
      motion: { flyTo: (camera) => flown.push(camera), fitAll: vi.fn() },
      onFrame: (listener) => frames.push(listener),
      frame: () => frames.forEach((listener) => listener()),
      flown,
    };
  }

  function dockOn(controller = fakeController()) {
    let wheel: WheelAction = "zoom";
    const setting = { current: () => wheel, set: vi.fn((next: WheelAction) => (wheel = next)) };
    const dock = createDock(document.body, { controller, wheel: setting });
    const named = (name: string) =>
      dock.element.querySelector<HTMLButtonElement>(`[aria-label^='${name}']`)!;
    return { dock, controller, setting, named, setWheel: (next: WheelAction) => (wheel = next) };
  }

  it("zooms in by 1.4 about the viewport's centre", () => {
    const { named, controller } = dockOn();
    named("Zoom in").click();
    expect(controller.flown[0]).toEqual({ x: 0, y: 0, zoom: 56 });
    named("Zoom out").click();
    expect(controller.flown[1]!.zoom).toBeCloseTo(40 / 1.4);
  });

  it("follows the zoom and the history labels on the next frame", () => {
    const controller = fakeController();
    const { dock, named } = dockOn(controller);
    const readout = dock.element.querySelector(".dock-readout")!;
    expect(readout.textContent).toBe("100%");
    expect(named("Undo").disabled).toBe(true);
    Object.assign(controller, { camera: { x: 0, y: 0, zoom: 56 } });
    Object.assign(controller.steps, { undoLabel: "moving “A”" });
    controller.frame();
    expect(readout.textContent).toBe("140%");
    expect(named("Undo").disabled).toBe(false);
    expect(named("Undo").getAttribute("aria-label")).toMatch(/^Undo moving “A” \(/);
    named("Undo").click();
    expect(controller.steps.undo).toHaveBeenCalledOnce();
  });

  it("stores the wheel choice, and follows a setting changed elsewhere at the next frame", () => {
    const { dock, setting, controller, setWheel } = dockOn();
    const choice = (title: string) =>
      dock.element.querySelector<HTMLButtonElement>(`[aria-label='${title}']`)!;
    choice("Wheel scrolls").click();
    expect(setting.set).toHaveBeenCalledWith("pan");
    expect(dock.hint.textContent).toMatch(/^Wheel to scroll/);
    setWheel("zoom");
    controller.frame();
    expect(dock.hint.textContent).toMatch(/^Wheel to zoom/);
    expect(choice("Wheel zooms").classList.contains("is-active")).toBe(true);
  });

  it("shows a flashed hint for its time, a new flash restarting it", () => {
    vi.useFakeTimers();
    const { dock } = dockOn();
    const standing = dock.hint.textContent;
    dock.flashHint("First");
    vi.advanceTimersByTime(hintFlashMs - 1);
    dock.flashHint("Second");
    vi.advanceTimersByTime(hintFlashMs - 1);
    expect(dock.hint.textContent).toBe("Second");
    // Marked as flashed, so that a crowded line rises clear of the dock instead of hiding.
    expect(dock.hint.classList.contains("is-flashed")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(dock.hint.textContent).toBe(standing);
    expect(dock.hint.classList.contains("is-flashed")).toBe(false);
  });
});
