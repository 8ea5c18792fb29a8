// The card menu, the actions bar, the delete and Set hours popovers, the group title field, the
// resize grip, the hover label and the drop target, on a real stage in Chromium.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { canvasPage, drag, select, state, useInputPages } from "./input-page";

useInputPages();

/** Whether the menu's right and bottom edges lie 8 px inside the 800 × 600 stage. */
async function menuInsideStage(page: Page): Promise<boolean[]> {
  const box = (await page.locator(".menu").first().boundingBox())!;
  return [box.x + box.width <= 792, box.y + box.height <= 592];
}

function menuLabels(page: Page): Promise<string[]> {
  return page
    .locator(".menu:not(.menu-sub) > .menu-item, .menu:not(.menu-sub) > .menu-separator")
    .evaluateAll((items) =>
      items.map((item) => (item.classList.contains("menu-separator") ? "—" : item.textContent!)),
    );
}

async function hoursOf(page: Page, id: string): Promise<number> {
  return (await state(page)).hours[id];
}

describe("card menu", () => {
  it("offers a task's entries, and the selection's count on Focus, Archive and Delete", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180, { button: "right" });
    expect(await menuLabels(page)).toEqual([
      "Notes and attachments",
      "—",
      "Mark as done",
      "Add to Focus",
      "—",
      "Add units",
      "Add progress slider",
      "—",
      "Set hours…",
      "—",
      "Look up",
      "—",
      "Archive",
      "Delete",
    ]);
    await page.keyboard.press("Escape");
    await select(page, ["a", "b", "c"]);
    await page.mouse.click(200, 180, { button: "right" });
    const labels = await menuLabels(page);
    expect(labels).toEqual(
      expect.arrayContaining(["Add to Focus (3 cards)", "Archive (3 cards)", "Delete (3 cards)"]),
    );
    expect((await state(page)).selected).toEqual(["a", "b", "c"]);
    await page.locator(".menu-item", { hasText: "Mark as done" }).click();
    const done = await page.evaluate(() =>
      ["a", "b", "c"].map((id) => (window as any).controller.scene.cards.get(id).progress),
    );
    expect(done).toEqual([1, 0, 0]);
    await page.close();
  });

  it("a captured article opens in the reader and in the browser, with reading speeds", async () => {
    const page = await canvasPage();
    await page.mouse.click(540, 380, { button: "right" });
    const labels = await menuLabels(page);
    expect(labels.slice(0, 3)).toEqual(["Open", "Open in browser", "Notes and attachments"]);
    expect(labels).toContain("Reading speed");
    expect(labels).not.toContain("Set hours…");
    await page.locator(".menu-item", { hasText: "Reading speed" }).hover();
    const sub = page.locator(".menu-sub");
    expect(await sub.isVisible()).toBe(true);
    expect(await sub.locator('[aria-checked="true"]').textContent()).toMatch(/^Default/);
    await page.mouse.wheel(0, 10);
    expect(await page.locator(".menu").first().isHidden()).toBe(true);
    await page.close();
  });

  it("Enter runs the focused first entry; a double-click on a card opens it", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180, { button: "right" });
    await page.keyboard.press("Enter");
    await page.mouse.dblclick(360, 180);
    expect(await page.evaluate(() => (window as any).opened)).toEqual([
      ["a", "notes"],
      ["b", "content"],
    ]);
    await page.close();
  });

  it("without the reader and the title lookup, offers nothing that would do nothing", async () => {
    const page = await canvasPage({ reader: false, lookUp: false });
    await page.mouse.click(200, 180, { button: "right" });
    const task = await menuLabels(page);
    expect(task[0]).toBe("Mark as done");
    expect(task).not.toContain("Notes and attachments");
    expect(task).not.toContain("Look up");
    await page.keyboard.press("Escape");
    await page.mouse.click(540, 380, { button: "right" });
    expect((await menuLabels(page)).slice(0, 2)).toEqual(["Open in browser", "—"]);
    await page.keyboard.press("Escape");
    await page.mouse.click(540, 380);
    const bar = await page
      .locator(".card-actions .key")
      .evaluateAll((keys) => keys.map((key) => key.getAttribute("aria-label")));
    expect(bar).toEqual(["Open in browser", "Add to Focus", "More"]);
    await page.keyboard.press("Enter");
    await page.mouse.dblclick(360, 180);
    expect(await page.evaluate(() => (window as any).opened)).toEqual([]);
    await page.close();
  });

  it("stays 8 px inside the stage near its bottom-right corner", async () => {
    const page = await canvasPage();
    await page.evaluate(() => (window as any).input.menu.open("a", { x: 790, y: 590 }));
    // Polled: should the app's font land just now, the menu is placed again in the next frame.
    await expect.poll(() => menuInsideStage(page)).toEqual([true, true]);
    await page.close();
  });

  it("stays inside the stage when its font lands after it opened", async () => {
    const page = await canvasPage();
    // A fallback font makes the menu shorter and narrower than the app's own font does.
    const fallback = await page.addStyleTag({
      content: ".menu, .menu * { font-family: sans-serif !important; }",
    });
    await page.evaluate(() => (window as any).input.menu.open("a", { x: 790, y: 590 }));
    const early = (await page.locator(".menu").first().boundingBox())!;
    await fallback.evaluate((style) => (style as HTMLStyleElement).remove());
    await expect
      .poll(async () => (await page.locator(".menu").first().boundingBox())!.height)
      .not.toBe(early.height);
    await expect.poll(() => menuInsideStage(page)).toEqual([true, true]);
    await page.close();
  });
});

describe("delete confirmation", () => {
  it("asks for one card by its title and cancels on a press outside", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180);
    await page.keyboard.press("Delete");
    const confirm = page.locator(".confirm", { hasText: "Delete" });
    expect(await confirm.locator(".confirm-text").textContent()).toBe("Delete “Alpha”?");
    await page.keyboard.press("Backspace");
    expect(await confirm.isVisible()).toBe(true);
    await page.mouse.click(700, 550);
    expect(await confirm.isHidden()).toBe(true);
    expect(Object.keys((await state(page)).rects)).toHaveLength(3);
    await page.close();
  });

  it("deletes two cards with Enter as one undo step", async () => {
    const page = await canvasPage();
    await select(page, ["a", "b"]);
    await page.keyboard.press("Delete");
    expect(await page.locator(".confirm-text").first().textContent()).toBe("Delete 2 cards?");
    await page.keyboard.press("Enter");
    const after = await state(page);
    expect(Object.keys(after.rects)).toEqual(["c"]);
    expect(after.steps).toBe(1);
    await page.keyboard.press("Control+z");
    expect(Object.keys((await state(page)).rects).sort()).toEqual(["a", "b", "c"]);
    await page.close();
  });

  it("moves to the next pending card when one goes, and closes when all are gone", async () => {
    const page = await canvasPage();
    await page.evaluate(() => (window as any).input.deleteConfirm.ask(["a", "b"], "a"));
    await page.evaluate(() => (window as any).controller.model.removeCards(["a"]));
    await expect
      .poll(() => page.evaluate(() => (window as any).input.deleteConfirm.anchor))
      .toBe("b");
    await page.evaluate(() => (window as any).controller.model.removeCards(["b"]));
    await expect.poll(() => page.locator(".confirm").first().isHidden()).toBe(true);
    await page.close();
  });
});

describe("Set hours popover", () => {
  async function openHours(page: Page, hours: number) {
    await page.evaluate((hours) => {
      const c = (window as any).controller;
      c.model.setHours("a", hours);
      c.steps.endGesture();
      (window as any).input.hoursPopover.ask("a");
    }, hours);
  }

  it("shows the short label, and Set without an edit leaves the hours alone", async () => {
    const page = await canvasPage();
    await openHours(page, 1.3);
    const field = page.getByRole("textbox", { name: "Hours" });
    expect(await field.inputValue()).toBe("1.5h");
    await page.getByRole("button", { name: "Set" }).click();
    expect(await hoursOf(page, "a")).toBeCloseTo(1.3);
    await page.close();
  });

  it.each([
    ["90m", 1.5],
    ["1h 30m", 1.5],
    ["1,5", 1.5],
    ["1.5 hours", 1.5],
    ["2m", 1 / 12],
  ])("%s sets %d hours", async (text, hours) => {
    const page = await canvasPage();
    await openHours(page, 6);
    await page.getByRole("textbox", { name: "Hours" }).fill(text);
    await page.keyboard.press("Enter");
    expect(await hoursOf(page, "a")).toBeCloseTo(hours);
    expect(await page.locator(".confirm-field").isHidden()).toBe(true);
    await page.close();
  });

  it.each(["0", "abc"])("%s leaves Set disabled and the popover open", async (text) => {
    const page = await canvasPage();
    await openHours(page, 6);
    await page.getByRole("textbox", { name: "Hours" }).fill(text);
    expect(await page.getByRole("button", { name: "Set" }).isDisabled()).toBe(true);
    await page.keyboard.press("Enter");
    expect(await page.locator(".confirm-field").isVisible()).toBe(true);
    expect(await hoursOf(page, "a")).toBe(6);
    await page.close();
  });
});

describe("resize grip, actions bar and hover label", () => {
  it("dragging the grip 40 px right at zoom 40 widens the card by one unit in one step", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180);
    const grip = page.getByRole("button", { name: "Resize the card" });
    const box = (await grip.boundingBox())!;
    expect(box.x + box.width / 2).toBeCloseTo(280, 0);
    expect(box.y + box.height / 2).toBeCloseTo(220, 0);
    await page.mouse.move(280, 220);
    await page.mouse.down();
    await page.mouse.move(300, 220, { steps: 3 });
    expect(await page.locator(".size-label").isVisible()).toBe(true);
    await page.mouse.move(320, 220, { steps: 3 });
    await page.mouse.up();
    const after = await state(page);
    expect(after.rects.a).toMatchObject({ x: -6, y: -4, w: 4, h: 2 });
    expect(after.hours.a).toBeCloseTo(8);
    expect(after.steps).toBe(1);
    expect(after.undoLabel).toMatch(/^resizing/);
    await page.close();
  });

  it("dragging the grip past the corner leaves the smallest card", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180);
    await drag(page, [280, 220], [100, 60]);
    expect((await state(page)).hours.a).toBeCloseTo(1 / 12);
    await page.close();
  });

  it("a derived card has no grip; two cards or a confirmation hide the grip and the bar", async () => {
    const page = await canvasPage();
    await page.mouse.click(540, 380);
    await expect.poll(() => page.locator(".card-actions").isVisible()).toBe(true);
    expect(await page.locator(".resize-grip").isHidden()).toBe(true);
    const titles = await page
      .locator(".card-actions .key")
      .evaluateAll((keys) => keys.map((key) => key.getAttribute("aria-label")));
    expect(titles).toEqual(["Read in Pellory (Enter)", "Open in browser", "Add to Focus", "More"]);
    await page.mouse.click(200, 180);
    await expect.poll(() => page.locator(".resize-grip").isVisible()).toBe(true);
    await page.keyboard.press("Delete");
    await expect.poll(() => page.locator(".resize-grip").isHidden()).toBe(true);
    await expect.poll(() => page.locator(".card-actions").isHidden()).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".confirm").first().isHidden()).toBe(true);
    await select(page, ["a", "b"]);
    await expect.poll(() => page.locator(".card-actions").isHidden()).toBe(true);
    await page.close();
  });

  it("a pasted copy becomes the selection: its outline, bar, grip and Delete all agree", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180);
    // What a paste of a copied card hands the controller: a new card beside the original.
    await page.evaluate(() => {
      const c = (window as any).controller;
      const a = c.scene.cards.get("a");
      c.model.addCard({
        ...a,
        id: "copy",
        title: "Alpha copy",
        rect: { ...a.rect, y: a.rect.y + 6 },
      });
    });
    await expect.poll(async () => (await state(page)).selected).toEqual(["copy"]);
    const after = await state(page);
    expect(after.selected).toEqual(["copy"]);
    expect(after.primary).toBe("copy");
    const grip = await page.locator(".resize-grip").boundingBox();
    // The copy lies 6 units (240 px) below Alpha; its grip sits at its bottom-right corner.
    expect(grip!.y).toBeGreaterThan(300);
    await page.keyboard.press("Delete");
    const confirm = page.locator(".confirm", { hasText: "Delete" });
    expect(await confirm.locator(".confirm-text").textContent()).toBe("Delete “Alpha copy”?");
    await page.keyboard.press("Enter");
    expect(Object.keys((await state(page)).rects).sort()).toEqual(["a", "b", "c"]);
    await page.close();
  });

  it("the bar's star adds the card to Focus and More opens the menu", async () => {
    const page = await canvasPage();
    await page.mouse.click(200, 180);
    await page.locator(".card-actions").getByRole("button", { name: "Add to Focus" }).click();
    expect(await page.evaluate(() => (window as any).controller.nowIds)).toEqual(["a"]);
    const star = page.locator(".card-actions .is-starred");
    expect(await star.getAttribute("aria-pressed")).toBe("true");
    await page.locator(".card-actions").getByRole("button", { name: "More" }).click();
    expect(await menuLabels(page)).toContain("Remove from Focus");
    await page.close();
  });

  it("a small card shows its title under it when hovered", async () => {
    const page = await canvasPage();
    await page.evaluate(() => (window as any).controller.motion.setCamera({ x: 0, y: 0, zoom: 8 }));
    // World (-6, -4) to (-3, -2) at zoom 8 is screen 352..376 across and 268..284 down.
    await page.mouse.move(364, 276);
    const label = page.locator(".card-label");
    await label.waitFor({ state: "visible" });
    expect(await label.textContent()).toBe("Alpha");
    const box = (await label.boundingBox())!;
    expect(box.y).toBeCloseTo(292, 0);
    await page.close();
  });
});

describe("drop target", () => {
  async function dropOn(page: Page, x: number, y: number, type: string, data: string) {
    await page.evaluate(
      ({ x, y, type, data }) => {
        const stage = document.querySelector(".stage")!;
        const transfer = new DataTransfer();
        transfer.setData(type, data);
        const init = { clientX: x, clientY: y, dataTransfer: transfer, bubbles: true };
        stage.dispatchEvent(new DragEvent("dragover", { ...init, cancelable: true }));
        (window as any).labelText = document.querySelector(".drop-label")!.textContent;
        stage.dispatchEvent(new DragEvent("drop", { ...init, cancelable: true }));
      },
      { x, y, type, data },
    );
    return page.evaluate(() => ({
      label: (window as any).labelText as string,
      dropped: (window as any).dropped as unknown[],
    }));
  }

  it.each([
    [
      "addresses on a card attach to it",
      [200, 180],
      "text/uri-list",
      "https://a.example/x\nhttps://b.example/y",
      ["urls", "a", ["https://a.example/x", "https://b.example/y"]],
    ],
    [
      "plain text on a card is new material",
      [200, 180],
      "text/plain",
      "just words",
      ["onText", "just words"],
    ],
    [
      "addresses on empty canvas are new material",
      [700, 550],
      "text/plain",
      "https://a.example/x",
      ["onText", "https://a.example/x"],
    ],
  ])("%s", async (_, [x, y], type, data, expected) => {
    const page = await canvasPage();
    const { dropped } = await dropOn(page, x, y, type, data);
    expect(dropped).toEqual([expected]);
    expect(await page.evaluate(() => (window as any).controller.dropTargetId)).toBeNull();
    await page.close();
  });

  it("labels the card under the pointer", async () => {
    const page = await canvasPage();
    const { label } = await dropOn(page, 200, 180, "text/plain", "x");
    expect(label).toBe("Drop to attach to “Alpha”");
    await page.close();
  });

  it("accepts the drag as it enters each element of a card, and keeps the label while it crosses them", async () => {
    const page = await canvasPage();
    // Two elements over card "a", as a card's part rows lie over it. WebKit enters the next
    // element before it leaves the last, asks the enter alone whether the drag is taken, and
    // names no related target on the leave.
    const seen = await page.evaluate(() => {
      const stage = document.querySelector(".stage")!;
      const [row, box] = ["row", "box"].map((name) => {
        const element = document.createElement("div");
        element.className = name;
        stage.append(element);
        return element;
      });
      const send = (target: Element, type: string) => {
        const event = new DragEvent(type, {
          clientX: 200,
          clientY: 180,
          dataTransfer: new DataTransfer(),
          bubbles: true,
          cancelable: true,
        });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      const shown = () => ({
        label: document.querySelector<HTMLElement>(".drop-label")!.hidden ? "" : "shown",
        target: (window as any).controller.dropTargetId as string | null,
      });
      const enteredRow = send(row, "dragenter");
      const enteredBox = send(box, "dragenter");
      send(row, "dragleave");
      const crossed = shown();
      send(box, "dragleave");
      return { enteredRow, enteredBox, crossed, left: shown() };
    });
    expect(seen).toEqual({
      enteredRow: true,
      enteredBox: true,
      crossed: { label: "shown", target: "a" },
      left: { label: "", target: null },
    });
    await page.close();
  });
});

describe("group captions", () => {
  /** Brings "b" beside "a" so that they form a group; its caption lies at 140..290 × 67..114. */
  async function grouped(): Promise<Page> {
    const page = await canvasPage();
    await page.evaluate(() => {
      const c = (window as any).controller;
      c.groups.beginMove(["b"]);
      c.model.setCardPositions([{ id: "b", x: -2.9, y: -4 }]);
      c.steps.endGesture();
      c.history.past = [];
    });
    await page.waitForFunction(() => (window as any).controller.groupHandles.length === 1);
    return page;
  }

  const groupTitle = (page: Page) =>
    page.evaluate(() => [...(window as any).controller.scene.groups.values()][0]?.title);

  it("a click selects the group's cards; a drag moves them as one step", async () => {
    const page = await grouped();
    await page.mouse.click(200, 90);
    expect((await state(page)).selected).toEqual(["a", "b"]);
    await drag(page, [200, 90], [240, 130]);
    const after = await state(page);
    expect(after.rects.a).toMatchObject({ x: -5, y: -3 });
    expect(after.rects.b).toMatchObject({ x: -1.9, y: -3 });
    expect(after.selected).toEqual([]);
    expect(after.steps).toBe(1);
    await page.close();
  });

  it("the pencil opens the title field; Enter renames the group", async () => {
    const page = await grouped();
    await page.mouse.click(278, 81);
    const field = page.getByRole("textbox", { name: "Group title" });
    expect(await field.isVisible()).toBe(true);
    await page.keyboard.type("Reading");
    await page.keyboard.press("Enter");
    expect(await field.isHidden()).toBe(true);
    expect(await groupTitle(page)).toBe("Reading");
    expect((await state(page)).undoLabel).toBe("renaming the group to “Reading”");
    await page.close();
  });

  it("a double-click anywhere on the caption opens it; the wheel keeps the typed title", async () => {
    const page = await grouped();
    await page.mouse.dblclick(180, 100);
    await page.keyboard.type("Later");
    await page.mouse.wheel(0, 20);
    expect(await groupTitle(page)).toBe("Later");
    await page.mouse.dblclick(180, 100);
    await page.keyboard.press("Control+a");
    await page.keyboard.type("   ");
    await page.keyboard.press("Enter");
    expect(await groupTitle(page)).toBe("");
    await page.close();
  });
});
