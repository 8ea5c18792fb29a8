// Reading in the real window: a PDF card and a book card opened with a double-click show
// their first page and first chapter in the reader, read from the data folder.
import { describe, expect, test } from "vitest";
import { makeEpub, makePdf, paragraphs } from "../fixtures/documents";
import {
  defaultDataFolder,
  sleep,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";
import { documentCard, seededAt } from "./documentCards";

const fileCard = (id: string, type: "pdf" | "epub", x: number) =>
  documentCard(id, type, {
    title: type === "pdf" ? "A short paper" : "A short book",
    rect: { x, y: 0, w: 1.5, h: 2 },
  });

/** A data folder whose open canvas holds a PDF card and a book card side by side. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Reading", seededAt);
  await write("canvases/Reading/.pellory/cards/paper.json", fileCard("paper", "pdf", 0));
  await write("canvases/Reading/.pellory/cards/book.json", fileCard("book", "epub", 2));
  await write("canvases/Reading/Files/doc.pdf", makePdf({ pages: 3 }));
  await write(
    "canvases/Reading/Files/doc.epub",
    makeEpub({ chapters: [{ title: "The First Chapter", paragraphs: paragraphs(40, 30) }] }),
  );
}

describe("documents in the reader of the real window", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  async function doubleClickCard(id: string) {
    const box = await waitFor(
      `the card ${id}`,
      async () =>
        (await session.app.evalIn<{ x: number; y: number } | null>(
          "main",
          `const card = document.querySelector('.near-card[data-card-id="${id}"]');
         if (!card) return undefined;
         const r = card.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        )) ?? undefined,
    );
    await session.app.movePointer(session.window, box);
    await xdotool("click", "--repeat", "2", "--delay", "80", "1");
  }

  const pageLine = () =>
    session.app.evalIn<string>(
      "main",
      `return document.querySelector(".reader-page-line")?.textContent ?? "";`,
    );

  test("a PDF card shows its pages with their text", async () => {
    await doubleClickCard("paper");
    await waitFor("the PDF's page line", async () =>
      (await pageLine()) === "p. 1 of 3" ? true : undefined,
    );
    const firstPage = await waitFor(
      "the first page drawn",
      async () =>
        (await session.app.evalIn<string | null>(
          "main",
          `const page = document.querySelector(".pdf-page");
         return page?.querySelector("canvas") && page.querySelector(".pdf-text span")
           ? page.querySelector(".pdf-text").textContent : null;`,
        )) ?? undefined,
    );
    expect(firstPage).toContain("Page 1");
    await xdotool("key", "Escape");
  });

  test("a book card shows its first chapter", async () => {
    await waitFor("the reader closed", async () =>
      (await session.app.evalIn<boolean>(
        "main",
        `return document.querySelector(".reader")?.hidden ?? true;`,
      ))
        ? true
        : undefined,
    );
    await doubleClickCard("book");
    const heading = await waitFor(
      "the book's first chapter",
      async () =>
        (await session.app.evalIn<string | null>(
          "main",
          `return document.querySelector(".book-view .book-chapter h1")?.textContent ?? null;`,
        )) ?? undefined,
    );
    expect(heading).toBe("The First Chapter");
    expect(await pageLine()).toBe("The First Chapter · 0%");
    if (process.env.PELLORY_LOOK_MS) await sleep(Number(process.env.PELLORY_LOOK_MS));
  });
});
