// Parts of a PDF card in the real window: the card is read to a page with the wheel, a part's
// title in "Progress and notes" is clicked twice (a tick and its untick), and the card keeps the
// progress it was read to, so that it reopens at that page.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { makePdf } from "../fixtures/documents";
import { pdfPageBox } from "./documentCards";
import {
  defaultDataFolder,
  openTheOnlyCard,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading";
const pages = 12;
/** Read into the third of four parts of three pages each, past its first page. */
const readToPage = 8;
const readFraction = (readToPage - 1) / pages;
const partTitles = ["Opening", "The case", "Turning point", "Last words"];
const cardFile = `canvases/${canvas}/.pellory/cards/paper.json`;

async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created);
  await write(`canvases/${canvas}/Files/paper.pdf`, makePdf({ pages }));
  // Twelve pages at 2.5 minutes a page, in four parts of three pages.
  const hours = (pages * 2.5) / 60;
  await write(cardFile, {
    id: "paper",
    title: "A paper in parts",
    type: "document",
    rect: { x: 0, y: 0, w: 1.5, h: 2 },
    hours,
    progress: 0,
    source: { kind: "file", type: "pdf", originalName: "paper.pdf", assetPath: "Files/paper.pdf" },
    estimate: { kind: "derived", basis: { measure: "pages", count: pages } },
    units: partTitles.map((title, i) => ({
      id: `paper-u${i + 1}`,
      title,
      hours: hours / partTitles.length,
      done: false,
    })),
    createdAt: created,
    updatedAt: created,
  });
}

interface StoredCard {
  progress: number;
  units: { title: string; done: boolean }[];
}

describe("ticking and unticking a part of a PDF card in the real window", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const stored = async () =>
    JSON.parse(await readFile(path.join(session.dataFolder, cardFile), "utf8")) as StoredCard;
  const pageLine = () =>
    inPage<string>(`return document.querySelector(".reader-page-line")?.textContent ?? "";`);
  /** The centre of the first shown element of `selector`, with `text` as its text when given. */
  const centreOf = (selector: string, text?: string) =>
    waitFor(`${selector} ${text ?? ""} on screen`, () =>
      inPage<{ x: number; y: number } | undefined>(
        `const text = ${JSON.stringify(text ?? null)};
         const found = [...document.querySelectorAll(${JSON.stringify(selector)})].find(
           (e) => e.getClientRects().length > 0 && (text === null || e.textContent === text),
         );
         if (!found) return undefined;
         const r = found.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      ),
    );
  /** Waits until two reads of the reader's scroll offset a poll apart agree. */
  const scrollAtRest = () => {
    let last: number | undefined;
    return waitFor("the reader's scrolling to come to rest", async () => {
      const top = await inPage<number>(
        `return document.querySelector(".reader-scroll").scrollTop;`,
      );
      const still = top === last;
      last = top;
      return still ? top : undefined;
    });
  };
  /** How far below the middle of the view the middle of page `n` lies, in pixels. */
  const distanceToPage = (n: number) =>
    inPage<number>(
      `const view = document.querySelector(".reader-scroll").getBoundingClientRect();
       const page = ${pdfPageBox(n)};
       return page.top + page.height / 2 - (view.top + view.height / 2);`,
    );
  const click = async (at: { x: number; y: number }) => {
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
  };

  test("the card is read to a page with the wheel, and that page is stored as its progress", async () => {
    await openTheOnlyCard(session);
    await waitFor("the PDF's first page", async () =>
      (await pageLine()) === `p. 1 of ${pages}` ? true : undefined,
    );
    await session.app.movePointer(session.window, await centreOf(".reader-scroll"));
    // A few notches tell how far one turns the page; then the wheel turns as many as bring the
    // middle of the page read to the middle of the view, each turn once the last has come to rest.
    const trialNotches = 3;
    const before = await distanceToPage(readToPage);
    await xdotool("click", "--repeat", String(trialNotches), "5");
    await scrollAtRest();
    const notchPx = Math.max(1, (before - (await distanceToPage(readToPage))) / trialNotches);
    for (;;) {
      await scrollAtRest();
      if ((await pageLine()) === `p. ${readToPage} of ${pages}`) break;
      const distance = await distanceToPage(readToPage);
      const notches = Math.max(1, Math.round(Math.abs(distance) / notchPx));
      await xdotool("click", "--repeat", String(notches), distance > 0 ? "5" : "4");
    }
    const card = await waitFor("the page read in the card's file", async () => {
      const card = await stored();
      return card.progress === readFraction ? card : undefined;
    });
    expect(card.units.map((unit) => unit.done)).toEqual([true, true, false, false]);
  });

  test("a click on a part's title and a second one leave the progress as it was read", async () => {
    await click(await centreOf(".reader-more"));
    await click(await centreOf(".reader-menu .menu-item", "Progress and notes"));
    const partTitle = () => centreOf(".reader .tracker-unit-title", "Turning point");
    await click(await partTitle());
    const ticked = await waitFor("the tick in the card's file", async () => {
      const card = await stored();
      return card.units[2].done ? card : undefined;
    });
    expect(ticked.progress).toBe(0.75);
    await click(await partTitle());
    const unticked = await waitFor("the untick in the card's file", async () => {
      const card = await stored();
      return card.units[2].done ? undefined : card;
    });
    expect(unticked.progress).toBe(readFraction);
    const log = await readFile(
      path.join(
        session.dataFolder,
        `canvases/${canvas}/.pellory/log/${new Date().toISOString().slice(0, 7)}.jsonl`,
      ),
      "utf8",
    );
    const fills = log
      .trim()
      .split("\n")
      .map((line) => (JSON.parse(line) as { fill: number }).fill);
    expect(fills.slice(-2)).toEqual([0.75, readFraction]);
  });

  test("the card reopens at the page it was read to", async () => {
    // The part's check box has the focus after the clicks: Escape still steps back from the
    // progress page to the card's own, and closes the reader from there.
    await xdotool("key", "Escape");
    await waitFor(
      "the reader's own page",
      async () =>
        (await inPage<boolean>(`return !document.querySelector(".reader .tracker-unit-title");`)) ||
        undefined,
    );
    await xdotool("key", "Escape");
    await waitFor(
      "the reader to close",
      async () =>
        (await inPage<boolean>(`return !document.querySelector(".reader.is-open");`)) || undefined,
    );
    await openTheOnlyCard(session);
    await waitFor(`the PDF at page ${readToPage}`, async () =>
      (await pageLine()) === `p. ${readToPage} of ${pages}` ? true : undefined,
    );
  });
});
