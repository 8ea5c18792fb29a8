// Copy and paste in the real window, through the X clipboard (xclip stands in for another
// program): text selected in the open reader is copied as that text, a paste there makes no
// card, and a paste right after a click lands under the click.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  openTheOnlyCard,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";
import { offerOnClipboard, readClipboard, releaseClipboard } from "./xClipboard";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading";
const quote = "Reading is thinking with someone else's head.";

/** A data folder with one canvas holding a note card whose text is a heading and a quote. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created);
  await write(`canvases/${canvas}/Notes/Quotes.md`, `# Quotes\n\n${quote}\n`);
  await write(`canvases/${canvas}/.pellory/cards/q1.json`, {
    id: "q1",
    title: "Quotes",
    type: "document",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 6,
    progress: 0,
    source: { kind: "markdown", path: "Notes/Quotes.md" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface StoredCard {
  id: string;
  title: string;
  rect: { x: number; y: number; w: number; h: number };
}

afterEach(releaseClipboard);

describe("copy and paste in the real window", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const boxOf = (selector: string) =>
    inPage<Box | null>(
      `const element = document.querySelector(${JSON.stringify(selector)});
       if (!element) return null;
       const r = element.getBoundingClientRect();
       return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
    );
  /** The element's box once it holds over two frames: the reader has grown, the view rests. */
  const restingBox = (selector: string) =>
    waitFor(`${selector} at rest`, async () => {
      const box = await boxOf(selector);
      await inPage(
        "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return null;",
      );
      const again = await boxOf(selector);
      return box !== null && JSON.stringify(box) === JSON.stringify(again) ? box : undefined;
    });
  const cardsFolder = () => path.join(session.dataFolder, `canvases/${canvas}/.pellory/cards`);
  const storedCards = async () => {
    const names = await readdir(cardsFolder());
    return Promise.all(
      names.map(
        async (name) =>
          JSON.parse(await readFile(path.join(cardsFolder(), name), "utf8")) as StoredCard,
      ),
    );
  };
  /** Pastes a note through the keyboard and waits for its card's file. */
  async function pasteNote(title: string): Promise<StoredCard> {
    await offerOnClipboard(`# ${title}\nA few words.`);
    await xdotool("key", "--window", session.window, "ctrl+v");
    return waitFor(`the card of “${title}”`, async () =>
      (await storedCards()).find((card) => card.title === title),
    );
  }

  test("text selected in the reader is copied as that text; a paste there makes no card", async () => {
    await openTheOnlyCard(session);
    const paragraph = await restingBox(".reader.is-open .reader-text p");
    const at = { x: paragraph.x + 20, y: paragraph.y + Math.round(paragraph.h / 2) };
    await session.app.movePointer(session.window, at);
    await xdotool("click", "--repeat", "3", "--delay", "80", "1");
    await waitFor(
      "the quote selected",
      async () =>
        (await inPage<string>("return String(document.getSelection())")).includes(quote) ||
        undefined,
    );
    await xdotool("key", "--window", session.window, "ctrl+c");
    const copied = await waitFor("the quote on the clipboard", async () => {
      const text = await readClipboard().catch(() => "");
      return text.includes("thinking") ? text : undefined;
    });
    expect(copied.trim()).toBe(quote);

    await offerOnClipboard("https://example.com/not-a-card");
    await xdotool("key", "--window", session.window, "ctrl+v");
    await xdotool("key", "--window", session.window, "Escape");
    await waitFor(
      "the reader closed",
      async () => (await boxOf(".reader.is-open")) === null || undefined,
    );
    // A paste on the canvas comes after the one in the reader: it finds no card of that one.
    await pasteNote("Marker");
    expect((await storedCards()).map((card) => card.title).sort()).toEqual(["Marker", "Quotes"]);
  });

  test("a paste right after a click, the pointer unmoved, lands centred on the click", async () => {
    const card = await restingBox('.near-card[data-card-id="q1"]');
    // The card is world (0, 0) to (3, 2): its box gives the view's scale and origin.
    const scale = card.w / 3;
    const click = { x: card.x - 60, y: card.y + Math.round(card.h / 2) };
    await session.app.movePointer(session.window, click);
    await session.app.click(click);
    const pasted = await pasteNote("Under the click");
    const centre = {
      x: card.x + scale * (pasted.rect.x + pasted.rect.w / 2),
      y: card.y + scale * (pasted.rect.y + pasted.rect.h / 2),
    };
    expect(Math.abs(centre.x - click.x)).toBeLessThanOrEqual(1);
    expect(Math.abs(centre.y - click.y)).toBeLessThanOrEqual(1);
  });
});
