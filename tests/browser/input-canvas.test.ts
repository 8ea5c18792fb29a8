// Canvas input in Chromium: the controller and the input views on a real stage, served from the
// front end's sources, driven with real mouse and key presses.
import { describe, expect, it, vi } from "vitest";
import { canvasPage, drag, select, state, useInputPages, type State } from "./input-page";

useInputPages();

describe("pointer gestures", () => {
  it("click, Shift-click and a click on empty canvas", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180);
    expect((await state(page)).selected).toEqual(["a"]);
    await page.keyboard.down("Shift");
    await page.mouse.click(360, 180);
    expect((await state(page)).selected).toEqual(["a", "b"]);
    await page.mouse.click(360, 180);
    expect((await state(page)).selected).toEqual(["a"]);
    await page.keyboard.up("Shift");
    await page.mouse.click(700, 60);
    expect((await state(page)).selected).toEqual([]);
    await page.close();
  });

  it("a click on one card of a selection leaves it alone; a 3 px press moves nothing", async () => {
    const page = await canvasPage();
    await select(page, ["a", "b", "c"]);
    await drag(page, [200, 180], [203, 180], 3);
    const after = await state(page);
    expect(after.selected).toEqual(["a"]);
    expect(after.rects.a).toEqual({ x: -6, y: -4, w: 3, h: 2 });
    expect(after.steps).toBe(0);
    await page.close();
  });

  it("dragging a card of a selection moves all of it as one undo step", async () => {
    const page = await canvasPage();
    await select(page, ["a", "b"]);
    await drag(page, [200, 180], [280, 220], 12);
    const moved = await state(page);
    expect(moved.rects.a).toMatchObject({ x: -4, y: -3 });
    expect(moved.rects.b).toMatchObject({ x: 0, y: -3 });
    expect(moved.steps).toBe(1);
    expect(moved.undoLabel).toMatch(/^moving/);
    await page.keyboard.press("Control+z");
    const undone = await state(page);
    expect(undone.rects.a).toMatchObject({ x: -6, y: -4 });
    expect(undone.rects.b).toMatchObject({ x: -2, y: -4 });
    await page.close();
  });

  it("a whole drag between two frames still moves the card to where the pointer let go", async () => {
    const page = await canvasPage();
    // No frame comes until the release: every move is held and applied at once.
    await page.evaluate(() => {
      const held: FrameRequestCallback[] = [];
      const real = window.requestAnimationFrame;
      Object.assign(window, {
        releaseFrames: () => {
          window.requestAnimationFrame = real;
          for (const callback of held.splice(0)) callback(performance.now());
        },
      });
      window.requestAnimationFrame = (callback) => held.push(callback);
    });
    await page.mouse.move(200, 180);
    await page.mouse.down();
    await page.mouse.move(240, 200);
    await page.mouse.move(280, 220);
    await page.mouse.up();
    await page.evaluate(() => (window as unknown as { releaseFrames(): void }).releaseFrames());
    const moved = await state(page);
    expect(moved.rects.a).toMatchObject({ x: -4, y: -3 });
    expect(moved.steps).toBe(1);
    await page.close();
  });

  it.each([
    ["Shift keeps the earlier selection", "Shift", ["a", "c"]],
    ["Ctrl replaces it", "Control", ["a"]],
  ])("marquee: %s", async (_, modifier, selected) => {
    const page = await canvasPage();
    await select(page, ["c"]);
    await page.keyboard.down(modifier);
    await drag(page, [100, 100], [250, 200]);
    await page.keyboard.up(modifier);
    expect((await state(page)).selected).toEqual(selected);
    expect(await page.locator(".marquee").isHidden()).toBe(true);
    await page.close();
  });

  it("a pan follows the pointer, keeps the selection and records nothing", async () => {
    const page = await canvasPage();
    await select(page, ["a"]);
    await drag(page, [700, 500], [600, 450]);
    const after = await state(page);
    expect(after.camera).toEqual({ x: 2.5, y: 1.25, zoom: 40 });
    expect(after.selected).toEqual(["a"]);
    expect(after.steps).toBe(0);
    await page.close();
  });

  it("Space held pans over a card instead of moving it", async () => {
    const page = await canvasPage();
    await page.keyboard.down("Space");
    await drag(page, [200, 180], [240, 180]);
    await page.keyboard.up("Space");
    const after = await state(page);
    expect(after.rects.a).toMatchObject({ x: -6, y: -4 });
    expect(after.selected).toEqual([]);
    expect(after.camera.x).toBeCloseTo(-1);
    await page.close();
  });

  it("the wheel zooms about the pointer, or pans in the pan setting", async () => {
    const page = await canvasPage();
    await page.mouse.move(600, 400);
    const worldBefore = { x: 200 / 40, y: 100 / 40 };
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => (window as any).controller.camera.zoom > 40);
    const zoomed = (await state(page)).camera;
    expect(zoomed.zoom).toBeCloseTo(40 * Math.exp(0.25));
    expect(zoomed.x + 200 / zoomed.zoom).toBeCloseTo(worldBefore.x);
    expect(zoomed.y + 100 / zoomed.zoom).toBeCloseTo(worldBefore.y);
    await page.evaluate(() => ((window as any).wheelSetting = "pan"));
    await page.mouse.wheel(0, 80);
    await page.waitForFunction((y) => (window as any).controller.camera.y !== y, zoomed.y);
    const panned = (await state(page)).camera;
    expect(panned.zoom).toBe(zoomed.zoom);
    expect(panned.y).toBeCloseTo(zoomed.y + 80 / zoomed.zoom);
    await page.close();
  });

  it("draw mode: a 3 px wide rectangle makes nothing, 4 × 4 px makes a card and ends the mode", async () => {
    const page = await canvasPage();
    await page.evaluate(() => (window as any).input.navigationMode.set("draw"));
    await drag(page, [600, 100], [603, 150]);
    expect(await page.evaluate(() => (window as any).drawn.length)).toBe(0);
    expect((await state(page)).mode).toBe("draw");
    await drag(page, [600, 100], [680, 180]);
    const drawn = await page.evaluate(() => (window as any).drawn);
    expect(drawn).toEqual([{ x: 5, y: -5, w: 2, h: 2 }]);
    expect((await state(page)).mode).toBe("pan");
    await page.close();
  });

  it("remembers the pointer at a click through a leave there, not one over a panel", async () => {
    const page = await canvasPage();
    await page.evaluate(() => {
      const sheet = document.createElement("div");
      sheet.className = "sheet";
      sheet.style.cssText = "position:absolute; left:600px; top:0; width:200px; height:600px";
      document.querySelector(".stage")!.append(sheet);
    });
    const placement = () => page.evaluate(() => (window as any).controller.placementPoint);
    // What WebKitGTK sends at every click: a leave where the pointer still is.
    const leaveAt = (x: number, y: number) =>
      page.evaluate(
        ([x, y]) =>
          document
            .querySelector(".world-layer")!
            .dispatchEvent(new PointerEvent("pointerleave", { clientX: x, clientY: y })),
        [x, y],
      );
    await page.mouse.click(480, 100);
    await leaveAt(480, 100);
    expect(await placement()).toEqual({ x: 2, y: -5 });
    // Onto the panel, and out of the page: the view's centre.
    await page.mouse.move(560, 100);
    await leaveAt(640, 100);
    expect(await placement()).toEqual({ x: 0, y: 0 });
    await page.mouse.move(560, 100);
    await leaveAt(-5, 100);
    expect(await placement()).toEqual({ x: 0, y: 0 });
    await page.close();
  });

  it("right clicks on overlays never reach the canvas", async () => {
    const page = await canvasPage();
    await page.evaluate(() => {
      const sheet = document.createElement("div");
      sheet.className = "sheet";
      sheet.style.cssText = "position:absolute; left:150px; top:130px; width:100px; height:50px";
      document.querySelector(".stage")!.append(sheet);
    });
    await page.mouse.click(200, 160, { button: "right" });
    expect(await page.locator(".menu").first().isHidden()).toBe(true);
    expect((await state(page)).selected).toEqual([]);
    await page.mouse.click(360, 180, { button: "right" });
    expect(await page.locator(".menu").first().isVisible()).toBe(true);
    expect((await state(page)).selected).toEqual(["b"]);
    await page.close();
  });
});

/** As long as a poll waits: a camera flight may take seconds on a busy machine. */
const waitLong = { timeout: 15_000, interval: 50 };

describe("key map", () => {
  it.each<[string, string, string[], (s: State) => void]>([
    ["Escape clears the selection", "Escape", ["a"], (s) => expect(s.selected).toEqual([])],
    ["Ctrl+A selects all", "Control+a", [], (s) => expect(s.selected).toEqual(["a", "b", "c"])],
    ["F with Caps Lock does nothing", "Shift+F", ["a"], (s) => expect(s.camera.zoom).toBe(40)],
    ["f fits every card", "f", [], (s) => expect(s.camera.zoom).not.toBe(40)],
    ["+ zooms in", "Shift+Equal", [], (s) => expect(s.camera.zoom).toBeCloseTo(56)],
    ["- zooms out", "Minus", [], (s) => expect(s.camera.zoom).toBeCloseTo(40 / 1.4)],
  ])("%s", async (_, key, selected, check) => {
    const page = await canvasPage();
    await select(page, selected);
    await page.keyboard.press(key);
    // Time for a camera flight that should not start; one that should is waited for below.
    await page.waitForTimeout(900);
    await vi.waitFor(async () => check(await state(page)), waitLong);
    await page.close();
  });

  it("Escape in draw mode ends the mode and keeps the selection; the next clears it", async () => {
    const page = await canvasPage();
    await select(page, ["a"]);
    await page.evaluate(() => (window as any).input.navigationMode.set("draw"));
    expect(await page.locator(".world-layer.is-draw").count()).toBe(1);
    await page.keyboard.press("Escape");
    expect(await state(page)).toMatchObject({ mode: "pan", selected: ["a"] });
    await page.keyboard.press("Escape");
    expect((await state(page)).selected).toEqual([]);
    await page.close();
  });

  it("keys aimed at a text field stay there", async () => {
    const page = await canvasPage();
    await select(page, ["a"]);
    await page.evaluate(() => {
      const field = document.createElement("input");
      field.id = "field";
      document.body.append(field);
      field.focus();
    });
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Escape");
    expect(await page.locator(".confirm").first().isHidden()).toBe(true);
    expect((await state(page)).selected).toEqual(["a"]);
    await page.close();
  });

  it("Enter and Space on a focused button press it and reach no canvas key", async () => {
    const page = await canvasPage();
    await select(page, ["c"]);
    await page.evaluate(() => {
      const button = document.createElement("button");
      button.id = "pressed";
      button.textContent = "Press";
      button.dataset.presses = "0";
      button.addEventListener("click", () => {
        button.dataset.presses = String(Number(button.dataset.presses) + 1);
      });
      document.body.append(button);
      button.focus();
    });
    await page.keyboard.press("Enter");
    await page.keyboard.press("Space");
    await expect.poll(() => page.locator("#pressed").getAttribute("data-presses")).toBe("2");
    // Neither opened the selected card, nor fitted it as a Space tap would.
    expect(await page.evaluate(() => (window as any).opened)).toEqual([]);
    await page.waitForTimeout(300);
    expect((await state(page)).camera).toEqual({ x: 0, y: 0, zoom: 40 });
    // A key the button has no use for is still the canvas's.
    await page.keyboard.press("Escape");
    expect((await state(page)).selected).toEqual([]);
    await page.close();
  });

  it("the delete question's buttons answer Enter as focused: Cancel keeps the cards", async () => {
    const page = await canvasPage();
    await select(page, ["a"]);
    const question = page.locator(".confirm").first();
    await page.keyboard.press("Delete");
    await expect.poll(() => question.isVisible()).toBe(true);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect.poll(() => question.isHidden()).toBe(true);
    expect(Object.keys((await state(page)).rects).sort()).toEqual(["a", "b", "c"]);
    await page.keyboard.press("Delete");
    await expect.poll(() => question.isVisible()).toBe(true);
    await page.keyboard.press("Enter");
    await expect
      .poll(async () => Object.keys((await state(page)).rects).sort())
      .toEqual(["b", "c"]);
    await page.close();
  });

  it("a key pressed the moment the delete question is cancelled goes to the canvas", async () => {
    const page = await canvasPage();
    await select(page, ["a"]);
    await page.keyboard.press("Delete");
    await expect.poll(() => page.locator(".confirm").first().isVisible()).toBe(true);
    // Cancelled from its focused Cancel button, and Delete pressed before the page lays out.
    const focusLeft = await page.evaluate(() => {
      const cancel = [...document.querySelectorAll<HTMLButtonElement>(".confirm-button")].find(
        (button) => button.textContent === "Cancel",
      )!;
      cancel.focus();
      cancel.click();
      const focused = document.activeElement;
      focused?.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
      return focused?.closest(".confirm") === null;
    });
    expect(focusLeft).toBe(true);
    await expect.poll(() => page.locator(".confirm").first().isVisible()).toBe(true);
    await page.close();
  });

  it("a short Space tap fits the selected card; a long one does not", async () => {
    const page = await canvasPage();
    await select(page, ["c"]);
    await page.keyboard.down("Space");
    await page.waitForTimeout(300);
    await page.keyboard.up("Space");
    await page.waitForTimeout(100);
    expect((await state(page)).camera).toEqual({ x: 0, y: 0, zoom: 40 });
    await page.keyboard.press("Space");
    await expect.poll(async () => (await state(page)).camera.x).toBeCloseTo(3.5);
    await page.close();
  });
});
