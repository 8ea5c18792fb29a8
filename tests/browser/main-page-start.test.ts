// The main page outside the desktop shell, on the browser store: first start, cards that
// survive a reload, the canvas switcher, the dock's readouts and the failure screen.
// Run `npm run build` first: the page is served from dist/.
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useBuiltPage } from "./harness";
import { waitForStored } from "./stored-files";

const session = useBuiltPage();

/** A page in a fresh profile, so every test starts on an empty browser store. */
async function freshPage(width = 1280, height = 800): Promise<Page> {
  return session.freshPage({ viewport: { width, height } });
}

async function reload(page: Page): Promise<void> {
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
}

/** Pastes text as the system's paste would: a paste event carrying plain text. */
async function pasteText(page: Page, text: string): Promise<void> {
  await page.evaluate((value) => {
    const data = new DataTransfer();
    data.setData("text/plain", value);
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  }, text);
}

/** The page's picture once it has stopped changing: the view's motion and drawing have ended. */
async function settledPicture(page: Page): Promise<Buffer> {
  let last: Buffer = Buffer.alloc(0);
  let same = 0;
  await expect
    .poll(async () => {
      const picture = await page.screenshot();
      same = picture.equals(last) ? same + 1 : 1;
      last = picture;
      return same;
    })
    .toBeGreaterThanOrEqual(samePicturesToSettle);
  return last;
}

/** A picture counts as settled once this many in a row come out the same. */
const samePicturesToSettle = 3;

async function canvasRows(page: Page): Promise<string[]> {
  return page.locator(".switcher-list .switcher-row-label").allTextContents();
}

/** Writes one file into the browser store's database, as an earlier run would have. */
async function putStoredFile(page: Page, path: string, text: string): Promise<void> {
  await page.evaluate(
    ([key, value]) =>
      new Promise<void>((done, fail) => {
        const request = indexedDB.open("pellory-dev");
        request.onerror = () => fail(request.error);
        request.onsuccess = () => {
          const transaction = request.result.transaction("files", "readwrite");
          transaction.objectStore("files").put(value, key);
          transaction.oncomplete = () => {
            request.result.close();
            done();
          };
          transaction.onerror = () => fail(transaction.error);
        };
      }),
    [path, text] as const,
  );
}

describe("first start", () => {
  it("makes and opens My canvas, with the chrome around the stage", async () => {
    const page = await freshPage();
    await session.openMain(page);
    await expect(page.locator(".title-bar-name").textContent()).resolves.toBe("Pellory");
    await expect(page.locator(".switcher-name").textContent()).resolves.toBe("My canvas");
    await page.click(".switcher-button");
    expect(await canvasRows(page)).toEqual(["My canvas"]);
    await expect(page.locator(".switcher-row.is-current").count()).resolves.toBe(1);
  });
});

describe("page addresses outside the shell", () => {
  it("starts a card window's address as the main page, and seeds nothing for a bad sample", async () => {
    const page = await freshPage();
    await session.openMain(page, "?card=Home%2Fk1&sample=-3");
    await expect(page.locator(".switcher-name").textContent()).resolves.toBe("My canvas");
    await page.click(".switcher-button");
    expect(await canvasRows(page)).toEqual(["My canvas"]);
  });
});

/** How many times the page's timeline notes that the first reads began. */
async function readsStarted(page: Page): Promise<number> {
  return page.evaluate(() => performance.getEntriesByName("pellory:reads-start").length);
}

describe("the page's first module", () => {
  it("starts the first reads before the main script runs, and the main page takes them over", async () => {
    const page = await freshPage();
    await session.openMain(page);
    const marks = await page.evaluate(() =>
      performance
        .getEntriesByType("mark")
        .map((mark) => mark.name)
        .filter((name) => name === "pellory:reads-start" || name === "pellory:script-start"),
    );
    expect(marks).toEqual(["pellory:reads-start", "pellory:script-start"]);
  });

  it("is not needed: without it the main page starts its reads itself and opens the canvas", async () => {
    const page = await freshPage();
    await page.route(/\/assets\/early-[^/]*\.js$/, (route) => route.abort());
    await session.openMain(page);
    await expect(page.locator(".switcher-name").textContent()).resolves.toBe("My canvas");
    expect(await readsStarted(page)).toBe(1);
  });
});

describe("feedback outside the shell", () => {
  it("opens from the title bar over the stage and says at once it cannot be sent from here", async () => {
    const page = await freshPage();
    await session.openMain(page);
    await page.click('.title-bar-tool[aria-label="Send feedback"]');
    const dialog = page.locator(".feedback");
    await expect(dialog.isVisible()).resolves.toBe(true);
    const look = await page.evaluate(() => {
      const panel = document.querySelector(".feedback-panel")!.getBoundingClientRect();
      const overlay = getComputedStyle(document.querySelector(".feedback")!);
      return {
        zIndex: overlay.zIndex,
        panel: panel.width,
        fields: document.querySelectorAll(".feedback-message, .feedback-email").length,
        keys: [...document.querySelectorAll(".feedback-panel button")].map((b) => b.textContent),
        focused: document.activeElement?.textContent ?? null,
      };
    });
    expect(look).toMatchObject({ zIndex: "30", fields: 0, keys: ["Close"], focused: "Close" });
    expect(look.panel).toBeLessThanOrEqual(460);
    await expect(page.locator(".feedback-off").textContent()).resolves.toBe(
      "Feedback is disabled in development builds.",
    );
    await page.keyboard.press("Escape");
    await expect(dialog.isHidden()).resolves.toBe(true);
  });
});

describe("cards", () => {
  it("keeps a pasted note across a reload", async () => {
    const page = await freshPage();
    await session.openMain(page);
    await pasteText(page, "# Reading list\nThree books to finish before spring.");
    const undo = page.getByRole("button", { name: /^Undo/ });
    await expect
      .poll(() => undo.getAttribute("aria-label"))
      .toBe("Undo adding “Reading list” (Ctrl+Z)");
    // The reload reads back what the autosave has written by then: the card's file.
    await waitForStored(page, /"title":\s*"Reading list"/);
    await reload(page);
    // The view comes back where it was last written, which may be from before the paste's
    // zoom (the camera is written once the view has been still a while): fit everything.
    await page.keyboard.press("f");
    await expect.poll(() => page.locator(".near-layer").textContent()).toContain("Reading list");
    await expect(undo.isDisabled()).resolves.toBe(true);
  });
});

describe("the clipboard while the canvas is covered", () => {
  it("copies the reader's selected text, not the card, and a paste there makes no card", async () => {
    const page = await session.freshPage({
      viewport: { width: 1280, height: 800 },
      permissions: ["clipboard-read", "clipboard-write"],
    });
    await session.openMain(page);
    await page.mouse.move(640, 400);
    await pasteText(page, "# Quotes\nReading is thinking with someone else's head.");
    const undo = page.getByRole("button", { name: /^Undo/ });
    await expect.poll(() => undo.getAttribute("aria-label")).toBe("Undo adding “Quotes” (Ctrl+Z)");
    await page.mouse.dblclick(640, 400);
    const quote = page.locator(".reader.is-open .reader-text p");
    await expect.poll(() => quote.textContent()).toContain("thinking with");
    await quote.selectText();
    await page.keyboard.press("Control+c");
    await expect
      .poll(() => page.evaluate(() => navigator.clipboard.readText()))
      .toBe("Reading is thinking with someone else's head.");
    await pasteText(page, "https://example.com/not-a-card");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".reader.is-open").count()).toBe(0);
    // The Progress view covers the canvas too.
    await page.locator(".title-bar").getByRole("button", { name: "Progress" }).click();
    await pasteText(page, "# Not a card either");
    await page.locator(".title-bar").getByRole("button", { name: "Canvas" }).click();
    // A paste on the canvas comes after the ones above: once it is undone, the note is next.
    await pasteText(page, "# Marker");
    await expect.poll(() => undo.getAttribute("aria-label")).toBe("Undo adding “Marker” (Ctrl+Z)");
    await undo.click();
    await expect.poll(() => undo.getAttribute("aria-label")).toBe("Undo adding “Quotes” (Ctrl+Z)");
  });
});

describe("canvas switcher", () => {
  it("creates a canvas by name, switches back, and reopens the last one after a reload", async () => {
    const page = await freshPage();
    await session.openMain(page);
    await page.click(".switcher-button");
    await page.getByRole("button", { name: "New canvas" }).click();
    const create = page.getByRole("button", { name: "Create canvas" });
    await expect(create.isDisabled()).resolves.toBe(true);
    await page.fill("#switcher-name-field", "   ");
    await expect(create.isDisabled()).resolves.toBe(true);
    await page.fill("#switcher-name-field", "Books");
    await page.press("#switcher-name-field", "Enter");
    await expect.poll(() => page.locator(".switcher-name").textContent()).toBe("Books");
    await expect(page.locator(".switcher > .switcher-menu").isHidden()).resolves.toBe(true);

    await page.click(".switcher-button");
    expect(await canvasRows(page)).toEqual(["My canvas", "Books"]);
    await page.locator(".switcher-row", { hasText: "My canvas" }).click();
    await expect.poll(() => page.locator(".switcher-name").textContent()).toBe("My canvas");
    // The name shows at once; the canvas is noted as the last opened once it has loaded.
    await waitForStored(page, /"lastOpenedCanvasId":\s*"My canvas"/);

    await page.click(".switcher-button");
    await page.locator(".switcher-row", { hasText: "Books" }).click();
    await expect.poll(() => page.locator(".switcher-name").textContent()).toBe("Books");
    await waitForStored(page, /"lastOpenedCanvasId":\s*"Books"/);
    await reload(page);
    await expect(page.locator(".switcher-name").textContent()).resolves.toBe("Books");
  });

  it("cancels the name with Escape, then closes with a second Escape", async () => {
    const page = await freshPage();
    await session.openMain(page);
    await page.click(".switcher-button");
    await page.getByRole("button", { name: "New canvas" }).click();
    await page.fill("#switcher-name-field", "Draft");
    await page.press("#switcher-name-field", "Escape");
    await expect(page.locator(".switcher-create").isHidden()).resolves.toBe(true);
    await expect(page.locator(".switcher > .switcher-menu").isVisible()).resolves.toBe(true);
    await page.keyboard.press("Escape");
    await expect(page.locator(".switcher > .switcher-menu").isHidden()).resolves.toBe(true);
    await expect(page.locator(".switcher-button").getAttribute("aria-expanded")).resolves.toBe(
      "false",
    );
  });

  it("seeds a sample canvas from the address and switches to it", async () => {
    const page = await freshPage();
    await session.openMain(page, "?sample=200");
    await page.click(".switcher-button");
    expect(await canvasRows(page)).toEqual(["My canvas", "Sample"]);
    await page.locator(".switcher-row", { hasText: "Sample" }).click();
    await expect.poll(() => page.locator(".switcher-name").textContent()).toBe("Sample");
    // A canvas opened without a view of its own is fitted once all its cards are in.
    await expect.poll(() => page.locator(".dock-readout").textContent()).not.toBe("100%");
    const folder = resolve("test-results");
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, "main-page-sample.png"), await settledPicture(page));
  });
});

describe("dock", () => {
  it("reads 100% at the default zoom and 140% after one Zoom in", async () => {
    const page = await freshPage();
    await session.openMain(page);
    const readout = page.locator(".dock-readout");
    await expect(readout.textContent()).resolves.toBe("100%");
    await readout.hover();
    await expect.poll(() => page.locator("#tooltip").textContent()).toBe("Zoom");
    await page.getByRole("button", { name: "Zoom in" }).click();
    await expect.poll(() => readout.textContent()).toBe("140%");
    await page.getByRole("button", { name: "Zoom out" }).click();
    await expect.poll(() => readout.textContent()).toBe("100%");
  });

  it("names undo and redo after the steps they would take", async () => {
    const page = await freshPage();
    await session.openMain(page);
    const undo = page.locator(".dock button[aria-label^='Undo']");
    const redo = page.locator(".dock button[aria-label^='Redo']");
    await expect(undo.getAttribute("aria-label")).resolves.toBe("Undo (Ctrl+Z)");
    await expect(undo.isDisabled()).resolves.toBe(true);
    await expect(redo.getAttribute("aria-label")).resolves.toBe("Redo (Ctrl+Shift+Z)");
    await pasteText(page, "Plan the week");
    await expect
      .poll(() => undo.getAttribute("aria-label"))
      .toBe("Undo adding “Plan the week” (Ctrl+Z)");
    await undo.click();
    await expect
      .poll(() => redo.getAttribute("aria-label"))
      .toBe("Redo adding “Plan the week” (Ctrl+Shift+Z)");
    await expect(undo.isDisabled()).resolves.toBe(true);
  });

  it("follows the wheel switch in the hint, and hides a crowded hint", async () => {
    // Wide enough that the longer wheel hint clears the dock with its label and arrow keys.
    const page = await freshPage(1440, 700);
    await session.openMain(page);
    const hint = page.locator(".stage > .hint");
    await expect(hint.textContent()).resolves.toBe(
      "Wheel to zoom · Shift + wheel to scroll · Ctrl + drag to select",
    );
    await page.getByRole("button", { name: "Wheel scrolls" }).click();
    await expect(hint.textContent()).resolves.toBe(
      "Wheel to scroll · Ctrl + wheel to zoom · Ctrl + drag to select",
    );
    await expect(hint.evaluate((e) => e.classList.contains("is-crowded"))).resolves.toBe(false);
    await page.setViewportSize({ width: 700, height: 700 });
    await expect.poll(() => hint.evaluate((e) => e.classList.contains("is-crowded"))).toBe(true);
    await waitForStored(page, /"wheel":\s*"pan"/);
    await reload(page);
    await expect(hint.textContent()).resolves.toContain("Wheel to scroll");
    // Started narrow, the hint is crowded from the first sizes on.
    await expect.poll(() => hint.evaluate((e) => e.classList.contains("is-crowded"))).toBe(true);
  });

  it("lifts a flashed hint clear of a dock that crowds it, instead of hiding it", async () => {
    const page = await freshPage(800, 700);
    await session.openMain(page);
    const hint = page.locator(".stage > .hint");
    await expect.poll(() => hint.evaluate((e) => e.classList.contains("is-crowded"))).toBe(true);
    await expect(hint.isVisible()).resolves.toBe(false);
    // Files pasted with no card selected are answered on the hint line.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["text"], "notes.txt", { type: "text/plain" }));
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
    });
    await expect.poll(() => hint.textContent()).toBe("Select a single card, then paste again.");
    await expect.poll(() => hint.isVisible()).toBe(true);
    const line = await hint.boundingBox();
    const dock = await page.locator(".stage > .dock").boundingBox();
    expect(line!.y + line!.height).toBeLessThanOrEqual(dock!.y);
  });
});

describe("notices", () => {
  it("names the chosen files that make no card, at the default window size", async () => {
    const page = await freshPage();
    await session.openMain(page);
    await page.locator(".dock [aria-label='New card (N)']").click();
    await page
      .locator(".new-card-file")
      .setInputFiles([
        { name: "photos.zip", mimeType: "application/zip", buffer: Buffer.from("PK") },
      ]);
    const notice = page.locator(".notices .notice-text");
    await expect
      .poll(() => notice.allInnerTexts())
      .toEqual([
        "This file type can't be used to create a card: “photos.zip”. Choose a PDF, EPUB, DOCX, text, Markdown, audio or video file.",
      ]);
    await expect(notice.isVisible()).resolves.toBe(true);
  });
});

describe("failure screen", () => {
  it.each([
    ["a text format version", { formatVersion: "2", createdAt: "2026-01-01T00:00:00.000Z" }],
    ["no format version", { createdAt: "2026-01-01T00:00:00.000Z", settings: { wheel: "pan" } }],
  ])("tells once where a manifest with %s was set aside", async (_, manifest) => {
    const page = await freshPage();
    await session.openMain(page);
    await putStoredFile(page, "pellory.json", JSON.stringify(manifest));
    await reload(page);
    // A notice the user must read is on screen at the window's default size, however crowded
    // the dock's hint line is there.
    const notice = page.locator(".notices .notice-text");
    await expect(notice.allInnerTexts()).resolves.toEqual([
      "Pellory couldn't read its settings file, so settings are back to their defaults. The old file was kept as pellory.unreadable.json.",
    ]);
    await expect(notice.isVisible()).resolves.toBe(true);
    const box = await page.locator(".notices .notice").boundingBox();
    const dock = await page.locator(".stage > .dock").boundingBox();
    expect(box!.x).toBeGreaterThanOrEqual(0);
    expect(box!.x + box!.width).toBeLessThanOrEqual(1280);
    expect(box!.y + box!.height).toBeLessThanOrEqual(dock!.y);
    await reload(page);
    await expect(page.locator(".notices .notice").count()).resolves.toBe(0);
  });

  it("shows why a folder of a newer data format is refused, without a path outside the shell", async () => {
    const page = await freshPage();
    await session.openMain(page);
    const manifest = { formatVersion: 99, createdAt: "2026-01-01T00:00:00.000Z" };
    await putStoredFile(page, "pellory.json", JSON.stringify(manifest));
    await reload(page);
    await expect(page.locator(".fatal-title").textContent()).resolves.toBe(
      "This folder needs a newer version of Pellory",
    );
    await expect(page.locator(".fatal-line").textContent()).resolves.toContain("Data format: 99.");
    await expect(page.locator(".fatal-path").count()).resolves.toBe(0);
    await expect(page.locator(".title-bar").count()).resolves.toBe(1);
    await expect(page.locator(".stage > :not(.fatal)").count()).resolves.toBe(0);
  });
});
