// The reader's document is read in a process of its own: killed under the reader (as the
// system's out-of-memory killer or a crash would end it), only the document's place says why,
// the window and its page go on untouched, and "Try again" opens the document again where it was.
import { beforeAll, describe, expect, test } from "vitest";
import { makeEpub, makePdf, paragraphs } from "../fixtures/documents";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";
import { documentCard, pdfPageBox, seededAt } from "./documentCards";
import { webProcesses } from "./webProcesses";

const fileCard = (id: string, type: "pdf" | "epub", x: number) =>
  documentCard(id, type, {
    title: type === "pdf" ? "A paper of ten pages" : "A book of five chapters",
    rect: { x, y: 0, w: 1.5, h: 2 },
  });

const chapters = ["One", "Two", "Three", "Four", "Five"].map((title) => ({
  title: `Chapter ${title}`,
  paragraphs: paragraphs(30, 40, title),
}));

async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Reading", seededAt);
  await write("canvases/Reading/.pellory/cards/paper.json", fileCard("paper", "pdf", 0));
  await write("canvases/Reading/.pellory/cards/book.json", fileCard("book", "epub", 2));
  await write("canvases/Reading/Files/doc.pdf", makePdf({ pages: 10 }));
  await write("canvases/Reading/Files/doc.epub", makeEpub({ chapters }));
}

/** The reason shown in the document's place when its process was killed. */
const stoppedText = "Reading the document stopped unexpectedly.";

describe("the reader's document process", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });
  const js = <T>(code: string) => session.app.evalIn<T>("main", code);

  async function centreOf(selector: string): Promise<{ x: number; y: number }> {
    return waitFor(`${selector} on screen`, async () => {
      const box = await js<{ x: number; y: number } | null>(
        `const element = document.querySelector(${JSON.stringify(selector)});
         if (!element || element.offsetParent === null) return null;
         const r = element.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
      return box ?? undefined;
    });
  }

  async function openCard(id: string): Promise<void> {
    await session.app.movePointer(
      session.window,
      await centreOf(`.near-card[data-card-id="${id}"]`),
    );
    await xdotool("click", "--repeat", "2", "--delay", "80", "1");
  }

  const pageLine = () =>
    js<string>(`return document.querySelector(".reader-page-line")?.textContent ?? "";`);

  /** The one web process beside the main window's: the document's. */
  async function documentProcess(): Promise<number> {
    return waitFor("the document's process", async () => {
      const others = [...(await webProcesses(session.app.child.pid!)).keys()].filter(
        (pid) => pid !== mainProcess,
      );
      return others.length === 1 ? others[0] : undefined;
    });
  }

  /** The main window's web process: the only one once its page has started. */
  let mainProcess = 0;
  beforeAll(async () => {
    mainProcess = await waitFor("the main window's process alone", async () => {
      const all = [...(await webProcesses(session.app.child.pid!)).keys()];
      return all.length === 1 ? all[0] : undefined;
    });
  });

  /** Kills the document's process and waits for the reason with its key in the document's place. */
  async function killDocument(): Promise<void> {
    process.kill(await documentProcess(), "SIGKILL");
    await waitFor("the reason in the document's place", async () =>
      (await js<string>(
        `return document.querySelector(".reader .md-empty")?.textContent ?? "";`,
      )) === stoppedText
        ? true
        : undefined,
    );
  }

  async function tryAgain(): Promise<void> {
    const key = await centreOf(".reader-document-again");
    await session.app.movePointer(session.window, key);
    await session.app.click(key);
  }

  test("a PDF whose process is killed at page 4 says why, and opens again at page 4", async () => {
    await openCard("paper");
    await waitFor("the first page", async () =>
      (await pageLine()) === "p. 1 of 10" ? true : undefined,
    );
    await js(`const scroller = document.querySelector(".pdf-view").closest(".reader-scroll") ??
                document.querySelector(".pdf-view").parentElement;
              const page = ${pdfPageBox(4)};
              let box = scroller;
              while (box && getComputedStyle(box).overflowY === "visible") box = box.parentElement;
              box.scrollTop += page.top - box.getBoundingClientRect().top;
              return null;`);
    await waitFor("page 4 in view", async () =>
      (await pageLine()) === "p. 4 of 10" ? true : undefined,
    );
    await killDocument();
    // The window's own page answers on, and its reader's other parts stay.
    expect(await js<boolean>(`return !document.querySelector(".reader").hidden;`)).toBe(true);
    await tryAgain();
    await waitFor("page 4 drawn again", async () =>
      (await pageLine()) === "p. 4 of 10" &&
      (await js<boolean>(
        `return !!document.querySelector(".pdf-page[data-page='4']")?.querySelector("canvas");`,
      ))
        ? true
        : undefined,
    );
    expect((await webProcesses(session.app.child.pid!)).has(mainProcess)).toBe(true);
    await xdotool("key", "Escape");
    await waitFor("the reader closed", async () =>
      (await js<boolean>(`return document.querySelector(".reader").hidden;`)) ? true : undefined,
    );
  });

  test("a book whose process is killed says why, and opens again at the place it was", async () => {
    await openCard("book");
    await waitFor("the book's first chapter", async () =>
      (await pageLine()).startsWith("Chapter One") ? true : undefined,
    );
    await js(`const chapter = document.querySelector(".book-chapter");
              let box = chapter.parentElement;
              while (box && getComputedStyle(box).overflowY === "visible") box = box.parentElement;
              box.scrollTop += chapter.getBoundingClientRect().height * 0.6;
              return null;`);
    const before = await waitFor("a place within the book", async () => {
      const line = await pageLine();
      return /· [1-9]\d*%$/.test(line) ? line : undefined;
    });
    await killDocument();
    await tryAgain();
    await waitFor("the book at the same place", async () =>
      (await pageLine()) === before ? true : undefined,
    );
    expect((await webProcesses(session.app.child.pid!)).has(mainProcess)).toBe(true);
  });
});
