// A page with a canvas controller, the canvas's input and the card reader on a 1000 × 700
// stage, for the reader tests. Texts and notes live in the page (`window.files`), standing in
// for the data folder: the controller's writes land there as the autosave would write them.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, serveSources, type DevSite } from "./harness";

/** The recording a video card plays: a short WebM made by tests/fixtures/make-imports.sh. */
const clip = path.resolve("tests/browser/fixtures/imports/clip.webm");

let site: DevSite;
let browser: Browser;
/** One page serves every test of a file: each test builds a fresh stage on it. */
let shared: Page | undefined;

export function useReaderPages(): void {
  beforeAll(async () => {
    site = await serveSources();
    browser = await launchChromium();
  });
  afterAll(async () => {
    shared = undefined;
    await browser?.close();
    await site?.close();
  });
}

/** One word repeated: 4760 words read in 20 minutes at 238 words a minute. */
const twentyMinutes = Array.from({ length: 4760 }, () => "word").join(" ");

/** Forty paragraphs: many screens of text in any window. */
const longRead = Array.from(
  { length: 40 },
  (_, i) =>
    `Paragraph ${i + 1}. ` + "Lines of an article long enough to fill the reader. ".repeat(9),
).join("\n\n");

/**
 * Cards, each 3 × 2 at its own place:
 * - "t" "Plan", a Markdown note whose text has two tasks, and four attachments added as
 *   link, image, note, file;
 * - "m" "Manual", a Markdown note of 1 hour set by hand whose text reads in 20 minutes;
 * - "p" "Captured", a captured article whose page holds only its title heading;
 * - "e" "Empty", a Markdown note with an empty text;
 * - "b" "Dune", a book sized from 320 pages;
 * - "n" "Solo", a task with one note;
 * - "l" "Long read", a captured article many screens long;
 * - "v" "Talk", a 20-minute video watched to its end (a done card's player starts at the
 *   beginning and so leaves its progress as it is), whose recording is a short clip.
 */
export async function readerPage(): Promise<Page> {
  if (shared === undefined) {
    shared = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await shared.route(site.url + "/fixtures/clip.webm", async (route) =>
      route.fulfill({ contentType: "video/webm", body: await readFile(clip) }),
    );
    await shared.goto(site.url + "/");
    await shared.waitForLoadState("networkidle");
  }
  const page = shared;
  // A test may have laid the reader out in another window size.
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.evaluate(`(async () => {
    // The last test's views still hear the window's keys: with its reader closed and nothing
    // selected, none of them acts on a key meant for this test's reader.
    window.reader?.close();
    window.controller?.view.setSelection([]);
    await import("/src/styles/index.css");
    const { CanvasController } = await import("/src/canvas/controller.ts");
    const { createScene } = await import("/src/model/scene.ts");
    const { UndoHistory } = await import("/src/canvas/history.ts");
    const { installCanvasInput } = await import("/src/input/install.ts");
    const { buildReader } = await import("/src/app/readerWiring.ts");
    const { startTheme } = await import("/src/theme/index.ts");
    await startTheme().catch(() => undefined);
    const stage = document.createElement("div");
    stage.className = "stage";
    stage.style.cssText = "position: fixed; inset: 0; width: 1000px; height: 700px;";
    document.body.replaceChildren(stage);
    const at = "2026-03-05T10:00:00.000Z";
    const card = (id, x, y, title, fields) => ({
      id, title, type: "task", rect: { x, y, w: 3, h: 2 }, hours: 6, progress: 0,
      source: { kind: "manual" }, estimate: { kind: "manual" },
      createdAt: at, updatedAt: at, ...fields,
    });
    const note = (id, path) => ({ id, kind: "note", path, addedAt: at });
    const markdown = (path) => ({ type: "article", source: { kind: "markdown", path } });
    const cards = [
      card("t", -8, -5, "Plan", {
        ...markdown("Notes/Plan.md"),
        attachments: [
          { id: "l1", kind: "link", url: "https://example.com/x", title: "example.com/x", addedAt: at },
          { id: "i1", kind: "image", name: "photo.png", path: "Attachments/Plan/photo.png", addedAt: at },
          note("n1", "Attachments/Plan/Ideas.md"),
          { id: "f1", kind: "file", name: "table.csv", path: "Attachments/Plan/table.csv", addedAt: at },
        ],
      }),
      card("m", -4, -5, "Manual", { ...markdown("Notes/Manual.md"), hours: 1, rect: { x: -4, y: -5, w: 1, h: 1 } }),
      card("p", 0, -5, "Captured", {
        type: "article",
        source: { kind: "link", url: "https://example.com/c", type: "article", domain: "example.com", pagePath: "Pages/c.md" },
        estimate: { kind: "derived", basis: { measure: "words", count: 2000 } },
      }),
      card("e", 4, -5, "Empty", markdown("Notes/Empty.md")),
      card("b", -8, 1, "Dune", {
        type: "book", source: { kind: "book", author: "Frank Herbert" },
        estimate: { kind: "derived", basis: { measure: "pages", count: 320 } },
      }),
      card("n", -4, 1, "Solo", { attachments: [note("s1", "Attachments/Solo/Only.md")] }),
      card("l", 8, -5, "Long read", {
        type: "article",
        source: { kind: "link", url: "https://example.com/l", type: "article", domain: "example.com", pagePath: "Pages/l.md" },
        estimate: { kind: "derived", basis: { measure: "words", count: 3640 } },
      }),
      card("v", 8, 1, "Talk", {
        type: "video", progress: 1,
        source: { kind: "file", type: "video", originalName: "talk.webm", assetPath: "Files/talk.webm" },
        estimate: { kind: "derived", basis: { measure: "duration", seconds: 1200 } },
      }),
    ];
    const files = {
      "Notes/Plan.md": "# Plan\\n\\n- [ ] one\\n- [ ] two\\n",
      "Notes/Manual.md": "# Manual\\n\\n" + ${JSON.stringify(twentyMinutes)},
      "Pages/c.md": "# Captured\\n",
      "Notes/Empty.md": "",
      "Attachments/Plan/Ideas.md": "Some ideas\\n\\n- [ ] try\\n",
      "Attachments/Solo/Only.md": "Only note\\n",
      "Pages/l.md": "# Long read\\n\\n" + ${JSON.stringify(longRead)},
    };
    window.files = files;
    const controller = new CanvasController(stage);
    controller.loadScene(createScene(cards, []), { x: 0, y: 0, zoom: 40 });
    controller.steps.setHistory(new UndoHistory());
    const pathOf = (c) => c.source.kind === "markdown" ? c.source.path : c.source.pagePath;
    controller.content.setTextLoader({
      content: async (c) => files[pathOf(c)] ?? "",
      note: async (_c, path) => files[path] ?? "",
      file: async () => undefined,
    });
    controller.content.setFileServer(async () => undefined);
    controller.content.setMediaLoader((path) =>
      path === "Files/talk.webm" ? { url: "/fixtures/clip.webm", release: () => undefined } : undefined,
    );
    controller.onContentChange((c, text) => { files[pathOf(c)] = text; });
    controller.onNoteChange((path, text) => { files[path] = text; });
    window.finished = [];
    controller.onNoteFinish((c, path, text) => window.finished.push([c.id, path, text]));
    const wiring = buildReader(stage, controller, () => undefined);
    installCanvasInput(stage, controller, {
      offers: { reader: true, lookUp: false },
      wheelMode: () => "scroll",
      keyParts: { reader: wiring.keys },
    });
    window.controller = controller;
    window.reader = wiring.reader.get();
  })()`);
  return page;
}

/** The reader's state as the tests read it. */
export async function readerState(page: Page) {
  return page.evaluate(() => {
    const w = window as unknown as {
      reader: { openCardId: string | null; currentPage: string | null };
    };
    const book = document.querySelector<HTMLElement>(".reader-book");
    return {
      open: w.reader.openCardId,
      page: w.reader.currentPage,
      hidden: document.querySelector<HTMLElement>(".reader")?.hidden ?? true,
      label: book?.getAttribute("aria-label") ?? null,
    };
  });
}
