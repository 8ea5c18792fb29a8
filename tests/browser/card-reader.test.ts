// The card reader outside the shell: opening and closing, its pages and keys, the main
// page's texts, attachments in the grid and the viewer, and notes written in place.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { readerPage, readerState, useReaderPages } from "./reader-page";

useReaderPages();

interface PageCard {
  attachments?: { id: string; kind: string; path?: string }[];
  estimate: { kind: string; basis?: { measure: string; count: number } };
  progress: number;
}

type PageWindow = {
  controller: {
    content: { openCard(id: string, page?: string): void };
    scene: { cards: Map<string, PageCard> };
    steps: { canUndo: boolean; undoLabel?: string; endGesture(): void };
    history: { steps?: unknown[] };
    model: {
      setCardPosition(id: string, x: number, y: number): void;
      setProgress(id: string, fraction: number): void;
    };
    view: { select(id: string | null): void };
  };
  files: Record<string, string>;
  finished: [string, string, string][];
};

/**
 * Opens a card and waits until the reader has grown from it. Until then the reader's tiles and
 * keys stand where the card was, so a click aimed at them would land on the scrim.
 */
async function open(page: Page, id: string, how = "content"): Promise<void> {
  await page.evaluate(
    ([id, how]) => (window as unknown as PageWindow).controller.content.openCard(id, how),
    [id, how],
  );
  await page.waitForFunction(() =>
    document.querySelector(".reader")?.classList.contains("is-open"),
  );
  await page.evaluate(async () => {
    const book = document.querySelector(".reader-book");
    await Promise.allSettled((book?.getAnimations() ?? []).map((animation) => animation.finished));
  });
}

function texts(page: Page, selector: string): Promise<string[]> {
  return page.locator(selector).allTextContents();
}

async function pageOf(page: Page): Promise<string | null> {
  return (await readerState(page)).page;
}

function undoLabel(page: Page): Promise<string | null> {
  return page.evaluate(() => (window as unknown as PageWindow).controller.steps.undoLabel ?? null);
}

function attachmentIds(page: Page, cardId: string): Promise<string[]> {
  return page.evaluate(
    (id) =>
      ((window as unknown as PageWindow).controller.scene.cards.get(id)?.attachments ?? []).map(
        (a) => a.id,
      ),
    cardId,
  );
}

describe("opening and closing", () => {
  it("opens on the main page with the card's text and closes on Escape", async () => {
    const page = await readerPage();
    await open(page, "t");
    expect(await readerState(page)).toMatchObject({
      open: "t",
      page: "main",
      hidden: false,
      label: "Plan",
    });
    await expect.poll(() => texts(page, ".reader-page .reader-text li")).toEqual(["one", "two"]);
    // A Markdown card shows its own heading; the title above it is hidden.
    expect(await page.locator(".reader-page > .reader-title").isHidden()).toBe(true);
    await page.keyboard.press("Escape");
    expect((await readerState(page)).open).toBeNull();
    await expect.poll(async () => (await readerState(page)).hidden).toBe(true);
  });

  it("opens the selected card on Enter and a card on a double-click; a click on the scrim closes", async () => {
    const page = await readerPage();
    await page.evaluate(() => (window as unknown as PageWindow).controller.view.select("e"));
    await page.keyboard.press("Enter");
    expect((await readerState(page)).open).toBe("e");
    await page.mouse.click(10, 690);
    expect((await readerState(page)).open).toBeNull();
    await expect.poll(async () => (await readerState(page)).hidden).toBe(true);
    // Card "b" lies at world (-8, 1) to (-5, 3): screen (180, 390) to (300, 470).
    await page.mouse.dblclick(240, 430);
    await expect.poll(async () => (await readerState(page)).open).toBe("b");
  });

  it("opens on the attachments page for notes only when the card has attachments", async () => {
    const page = await readerPage();
    await open(page, "t", "notes");
    expect(await pageOf(page)).toBe("attachments");
    await open(page, "e", "notes");
    expect(await readerState(page)).toMatchObject({ open: "e", page: "main" });
    await page.keyboard.press("g");
    expect(await pageOf(page)).toBe("main");
  });

  it("opening the open card again shows its home page without loading its text again", async () => {
    const page = await readerPage();
    await open(page, "t");
    await expect.poll(() => texts(page, ".reader-page .reader-text li")).toEqual(["one", "two"]);
    await page.keyboard.press("g");
    await page.evaluate(() => {
      (window as unknown as PageWindow).files["Notes/Plan.md"] = "# Plan\n\nchanged\n";
    });
    await open(page, "t");
    expect(await pageOf(page)).toBe("main");
    expect(await texts(page, ".reader-page .reader-text li")).toEqual(["one", "two"]);
  });

  it("reopening a card within the close animation opens it fully", async () => {
    const page = await readerPage();
    await open(page, "t");
    await page.keyboard.press("Escape");
    await page.evaluate(() => {
      (window as unknown as PageWindow).files["Notes/Plan.md"] = "# Plan\n\n- [ ] three\n";
    });
    await open(page, "t");
    // Time for the first close's end to hide the reader wrongly; a slow machine can only make
    // it pass falsely, since the state is polled.
    await page.waitForTimeout(300);
    await expect.poll(() => readerState(page)).toMatchObject({ open: "t", hidden: false });
    await expect.poll(() => texts(page, ".reader-page .reader-text li")).toEqual(["three"]);
  });
});

describe("the main page", () => {
  it.each([
    ["p", "Only the title so far."],
    ["e", "Nothing written yet."],
  ])("card %s with no text beyond its title says %s", async (id, words) => {
    const page = await readerPage();
    await open(page, id);
    await expect.poll(() => texts(page, ".reader-page .reader-text .md-empty")).toEqual([words]);
  });

  it("reopens a text where it was left once its images, arriving late, have their sizes", async () => {
    const page = await readerPage();
    await page.evaluate(async () => {
      type Gate = { wait: Promise<void>; open(): void };
      const gate = (): Gate => {
        let open = () => undefined as void;
        const wait = new Promise<void>((done) => (open = done));
        return { wait, open };
      };
      const w = window as unknown as {
        files: Record<string, string>;
        imageGate: Gate;
        newImageGate(): void;
        controller: { content: { setTextLoader(loader: unknown): void } };
      };
      // A 600 × 400 picture, handed over only once the gate opens.
      const canvas = document.createElement("canvas");
      canvas.width = 600;
      canvas.height = 400;
      const blob = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), "image/png"));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      w.imageGate = gate();
      w.imageGate.open();
      w.newImageGate = () => (w.imageGate = gate());
      const paragraph = "Words that fill a line or two of the column. ".repeat(8);
      w.files["Notes/Empty.md"] = Array.from(
        { length: 8 },
        (_, i) => `${paragraph}\n\n![Figure ${i}](Files/figure.png)\n`,
      ).join("\n");
      w.controller.content.setTextLoader({
        content: async (card: { source: { path: string } }) => w.files[card.source.path] ?? "",
        file: async () => {
          await w.imageGate.wait;
          return { bytes };
        },
      });
    });
    const scroller = page.locator(".reader-scroll");
    const imagesSized = () =>
      page.evaluate(() => {
        const images = [...document.querySelectorAll<HTMLImageElement>(".reader-text img")];
        return images.length === 8 && images.every((image) => image.naturalHeight > 0);
      });
    await open(page, "e");
    await expect.poll(imagesSized).toBe(true);
    // Far down the text, below several images.
    const left = await scroller.evaluate(
      (s) => (s.scrollTop = s.scrollHeight - s.clientHeight - 50),
    );
    expect(left).toBeGreaterThan(2000);
    await page.keyboard.press("Escape");
    await expect.poll(async () => (await readerState(page)).hidden).toBe(true);

    await page.evaluate(() => (window as unknown as { newImageGate(): void }).newImageGate());
    await open(page, "e");
    await expect.poll(() => page.locator(".reader-text img").count()).toBe(8);
    // Without its images the text is too short to reach the offset.
    expect(await scroller.evaluate((s) => s.scrollHeight - s.clientHeight)).toBeLessThan(left);
    await page.evaluate(() =>
      (window as unknown as { imageGate: { open(): void } }).imageGate.open(),
    );
    await expect.poll(imagesSized).toBe(true);
    await expect.poll(() => scroller.evaluate((s) => s.scrollTop)).toBe(left);
  });

  it("compares hours set by hand with the time its text reads in", async () => {
    const page = await readerPage();
    await open(page, "m");
    await expect
      .poll(() => texts(page, ".reader-page .reader-kind-text"))
      .toEqual(["Note · 1h set by you · 20m estimated read"]);
  });

  it("sizes a book by its pages: a wrong count is put back, a fraction is rounded", async () => {
    const page = await readerPage();
    await open(page, "b");
    expect(await texts(page, ".reader-page .reader-kind-text")).toEqual([
      "Book · Frank Herbert · 320 pages",
    ]);
    await page.locator(".reader-hours-key").click();
    const field = page.locator(".reader-hours-menu .reader-pages");
    for (const wrong of ["0", "abc"]) {
      await field
        .fill(wrong)
        .catch(() => field.evaluate((el, v) => ((el as HTMLInputElement).value = v), wrong));
      await field.dispatchEvent("change");
      expect(await field.inputValue()).toBe("320");
    }
    await field.fill("300.4");
    await field.dispatchEvent("change");
    const basis = await page.evaluate(
      () => (window as unknown as PageWindow).controller.scene.cards.get("b")?.estimate.basis,
    );
    expect(basis).toEqual({ measure: "pages", count: 300 });
    // The menu stays open over the change; Escape closes it first, and only then the reader.
    expect(await page.locator(".reader-hours-menu").isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    expect(await page.locator(".reader-hours-menu").isHidden()).toBe(true);
    expect((await readerState(page)).open).toBe("b");
  });

  it("a task ticked on a file that changed meanwhile shows the file's text", async () => {
    const page = await readerPage();
    await open(page, "t");
    await expect.poll(() => texts(page, ".reader-page .reader-text li")).toEqual(["one", "two"]);
    await page.evaluate(() => {
      (window as unknown as PageWindow).files["Notes/Plan.md"] = "# Plan\n\n- [ ] uno\n";
    });
    await page.locator(".reader-page .reader-text input[type=checkbox]").first().click();
    await expect.poll(() => texts(page, ".reader-page .reader-text li")).toEqual(["uno"]);
    expect(
      await page.evaluate(() => (window as unknown as PageWindow).files["Notes/Plan.md"]),
    ).toBe("# Plan\n\n- [ ] uno\n");
    // Ticked on an unchanged file, the box is written.
    await page.locator(".reader-page .reader-text input[type=checkbox]").first().click();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as PageWindow).files["Notes/Plan.md"]))
      .toBe("# Plan\n\n- [x] uno\n");
  });
});

describe("attachments", () => {
  it("shows notes first, then images, then files and links in their order, and steps with the arrows", async () => {
    const page = await readerPage();
    await open(page, "t");
    await page.keyboard.press("g");
    expect(await pageOf(page)).toBe("attachments");
    expect(await texts(page, ".reader-grid-name")).toEqual([
      "Note · Mar 5, 2026",
      "photo.png",
      "example.com/x",
      "table.csv",
    ]);
    await page.locator(".reader-grid .att-tile").nth(2).click();
    expect(await pageOf(page)).toBe("viewer");
    expect(await texts(page, ".viewer-position")).toEqual(["3 of 4"]);
    for (const step of ["ArrowRight", "ArrowRight"]) await page.keyboard.press(step);
    expect(await texts(page, ".viewer-position")).toEqual(["4 of 4"]);
    expect(await texts(page, ".viewer-name")).toEqual(["table.csv"]);
    for (let n = 0; n < 5; n += 1) await page.keyboard.press("ArrowLeft");
    expect(await texts(page, ".viewer-position")).toEqual(["1 of 4"]);
    await expect.poll(() => texts(page, ".viewer-note li")).toEqual(["try"]);
    // Escape steps back one page at a time, and closes only on the home page.
    await page.keyboard.press("Escape");
    expect(await pageOf(page)).toBe("attachments");
    await page.keyboard.press("Escape");
    expect(await pageOf(page)).toBe("main");
    await page.keyboard.press("Escape");
    expect((await readerState(page)).open).toBeNull();
  });

  it("removing the attachment shown moves to the next; removing the only one returns home", async () => {
    const page = await readerPage();
    await open(page, "t", "notes");
    await page.locator(".reader-grid .att-tile").nth(1).click();
    // The viewer shows an attachment once it has been read: wait for it, not for a time.
    await expect.poll(() => texts(page, ".viewer-name")).toEqual(["photo.png"]);
    await page.getByRole("button", { name: "Remove from card" }).last().click();
    await expect.poll(() => texts(page, ".viewer-name")).toEqual(["example.com/x"]);
    expect(await texts(page, ".viewer-position")).toEqual(["2 of 3"]);
    expect(await undoLabel(page)).toMatch(/^removing an attachment from “Plan”/);
    await open(page, "n", "notes");
    await page.locator(".reader-grid .att-tile").first().click();
    await page.locator(".reader-viewer").getByRole("button", { name: "Remove from card" }).click();
    expect(await readerState(page)).toMatchObject({ open: "n", page: "main" });
  });

  it("a new note left empty leaves no trace; one written is handed over with its text", async () => {
    const page = await readerPage();
    await open(page, "e");
    await page.getByRole("button", { name: "New note" }).click();
    expect(await pageOf(page)).toBe("viewer");
    await expect.poll(() => page.locator(".viewer-stage .cm-content").count()).toBe(1);
    await page.keyboard.press("Escape");
    expect(await attachmentIds(page, "e")).toEqual([]);
    expect(await undoLabel(page)).toBeNull();
    expect(await pageOf(page)).toBe("main");

    await page.getByRole("button", { name: "New note" }).click();
    await expect.poll(() => page.locator(".viewer-stage .cm-content").count()).toBe(1);
    await page.keyboard.type("# Reading list");
    await page.keyboard.press("Escape");
    expect(await attachmentIds(page, "e")).toHaveLength(1);
    const finished = await page.evaluate(() => (window as unknown as PageWindow).finished);
    expect(finished).toEqual([
      ["e", expect.stringMatching(/^\.pellory\/drafts\/e-/), "# Reading list"],
    ]);
    expect(await texts(page, ".viewer-note h1")).toEqual(["Reading list"]);
    expect(await undoLabel(page)).toMatch(/^adding a note to “Empty”/);
  });

  it("an old note emptied and finished becomes an undoable removal", async () => {
    const page = await readerPage();
    await open(page, "n", "notes");
    await page.locator(".reader-grid .att-tile").first().click();
    await expect.poll(() => texts(page, ".viewer-note p")).toEqual(["Only note"]);
    await page.getByRole("button", { name: "Edit note" }).click();
    await page.locator(".viewer-stage .cm-content").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Escape");
    expect(await attachmentIds(page, "n")).toEqual([]);
    expect(await undoLabel(page)).toMatch(/^removing a note from “Solo”/);
    expect(await pageOf(page)).toBe("main");
  });

  it("undo in the reader undoes only steps of the open card", async () => {
    const page = await readerPage();
    await open(page, "n", "notes");
    await page.locator(".reader-grid .att-tile").first().click();
    await page.locator(".reader-viewer").getByRole("button", { name: "Remove from card" }).click();
    await page.keyboard.press("Control+z");
    expect(await attachmentIds(page, "n")).toEqual(["s1"]);
    await page.evaluate(() => {
      const c = (window as unknown as PageWindow).controller;
      c.model.setCardPosition("b", 10, 10);
      c.steps.endGesture();
    });
    await page.keyboard.press("Control+z");
    const moved = await page.evaluate(
      () =>
        (window as unknown as PageWindow).controller.scene.cards.get("b") as unknown as {
          rect: { x: number };
        },
    );
    expect(moved.rect.x).toBe(10);
  });
});

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const overlap = (a: Box, b: Box) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a: Box, b: Box) =>
  a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;

/** The smallest window the application allows, and the one it opens at. */
const windowSizes: [number, number][] = [
  [720, 480],
  [1280, 800],
];
/** The main window's title bar stands above the stage that the reader covers. */
const titleBarPx = 40;

/** Lays the page out as the main window of that size would be: the stage under its title bar. */
async function windowOf(page: Page, width: number, height: number): Promise<void> {
  await page.setViewportSize({ width, height });
  await page.evaluate(
    ([w, h]) => {
      const stage = document.querySelector<HTMLElement>(".stage")!;
      stage.style.width = `${w}px`;
      stage.style.height = `${h}px`;
    },
    [width, height - titleBarPx],
  );
}

/** The boxes of the elements a selector finds, the hidden ones left out. */
function boxes(page: Page, selector: string): Promise<Box[]> {
  return page.evaluate(
    (selector) =>
      [...document.querySelectorAll(selector)]
        .map((e) => e.getBoundingClientRect())
        .filter((r) => r.width > 0 && r.height > 0)
        .map((r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom })),
    selector,
  );
}

async function box(page: Page, selector: string): Promise<Box> {
  const found = await boxes(page, selector);
  expect(found, selector).toHaveLength(1);
  return found[0];
}

/** The part of a box that the reader's scroll area shows, or nothing. */
function shown(part: Box, view: Box): Box | undefined {
  const clipped = {
    left: Math.max(part.left, view.left),
    top: Math.max(part.top, view.top),
    right: Math.min(part.right, view.right),
    bottom: Math.min(part.bottom, view.bottom),
  };
  return clipped.left < clipped.right && clipped.top < clipped.bottom ? clipped : undefined;
}

describe("layout in every window size", () => {
  it.each(windowSizes)(
    "at %i × %i the article's text never runs under the entries, wherever it is scrolled",
    async (width, height) => {
      const page = await readerPage();
      await windowOf(page, width, height);
      await open(page, "l");
      await expect.poll(() => page.locator(".reader-text p").count()).toBe(40);
      const scroller = page.locator(".reader-scroll");
      const far = await scroller.evaluate((s) => s.scrollHeight - s.clientHeight);
      expect(far).toBeGreaterThan(0);
      for (const offset of [0, Math.round(far / 2), far]) {
        await scroller.evaluate((s, offset) => (s.scrollTop = offset), offset);
        const view = await box(page, ".reader-scroll");
        const entries = await boxes(page, ".reader-entry");
        expect(entries).toHaveLength(1);
        expect(inside(entries[0], await box(page, ".reader-book"))).toBe(true);
        for (const part of await boxes(page, ".reader-text > *")) {
          const seen = shown(part, view);
          if (seen !== undefined) expect(overlap(seen, entries[0]), `at ${offset}`).toBe(false);
        }
      }
    },
  );

  it.each(windowSizes)(
    "at %i × %i a video and its time line stand in the first view, clear of the entries",
    async (width, height) => {
      const page = await readerPage();
      await windowOf(page, width, height);
      await open(page, "v");
      await page.waitForFunction(
        () =>
          (document.querySelector<HTMLVideoElement>(".reader .player-media")?.readyState ?? 0) >= 1,
      );
      expect(await texts(page, ".reader-where")).toEqual(["Done"]);
      const view = await box(page, ".reader-scroll");
      const entry = await box(page, ".reader-entry");
      for (const selector of [".reader .player-media", ".reader-where"]) {
        const part = await box(page, selector);
        expect(inside(part, view), selector).toBe(true);
        expect(overlap(part, entry), selector).toBe(false);
      }
    },
  );

  it.each(windowSizes)(
    "at %i × %i a new note's editor opens with its foot row in view",
    async (width, height) => {
      const page = await readerPage();
      await windowOf(page, width, height);
      await open(page, "e");
      await page.locator(".reader-entry", { hasText: "New note" }).click();
      await expect.poll(() => page.locator(".viewer-stage .cm-content").count()).toBe(1);
      const view = await box(page, ".reader-scroll");
      expect(inside(await box(page, ".viewer-caption"), view)).toBe(true);
      expect(inside(await box(page, ".viewer-edit .flat-button"), view)).toBe(true);
      // Left empty, the note leaves no trace.
      await page.keyboard.press("Escape");
      expect(await attachmentIds(page, "e")).toEqual([]);
    },
  );
});

describe("scrolling keys", () => {
  it("Page Down, End and Home scroll an article opened from the keyboard, without a click", async () => {
    const page = await readerPage();
    await page.evaluate(() => (window as unknown as PageWindow).controller.view.select("l"));
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".reader-text p").count()).toBe(40);
    const scroller = page.locator(".reader-scroll");
    // Keyboard scrolling is animated, and a key pressed while an animation runs may be dropped:
    // each key waits for the scroll before it to end, and says where that one ended.
    const scrollWith = async (key: string) => {
      await scroller.evaluate((s) => {
        (s as HTMLElement & { ended?: Promise<number> }).ended = new Promise((done) =>
          s.addEventListener("scrollend", () => done(s.scrollTop), { once: true }),
        );
      });
      await page.keyboard.press(key);
      return scroller.evaluate((s) => (s as HTMLElement & { ended?: Promise<number> }).ended);
    };
    const far = await scroller.evaluate((s) => s.scrollHeight - s.clientHeight);
    expect(await scrollWith("PageDown")).toBeGreaterThan(0);
    expect(await scrollWith("End")).toBe(far);
    expect(await scrollWith("Home")).toBe(0);
  });

  it("a field being typed in keeps the keys when the reader opens", async () => {
    const page = await readerPage();
    await page.evaluate(() => {
      const field = document.createElement("input");
      field.className = "typing";
      document.querySelector(".stage")!.append(field);
      field.focus();
    });
    await open(page, "l");
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("typing");
  });
});
