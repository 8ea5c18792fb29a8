// A window whose page's web process ends (killed here, as the system's out-of-memory killer
// ends one): the page comes back in its window where it was, with a notice; while it is gone,
// Alt+F4, Ctrl+Q and a termination signal end the application at once, with what the page had
// handed over written; a document being measured meanwhile, in a process of its own, is
// measured all the same.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { placeWriteMs } from "../../ui/src/app/pagePlace";
import { bookPdf } from "../fixtures/bookPdf";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  makeProfile,
  openTheOnlyCard,
  removeProfile,
  RunningApp,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type AppSession,
} from "./harness";
import { newWebProcess, webProcesses } from "./webProcesses";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading";
const cardWindow = "card-Reading-k1";

/** One canvas with one note card, shown large when the canvas fits it. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created);
  await write(`canvases/${canvas}/Notes/Plan.md`, "# Plan\n\n- [ ] read the brief\n");
  await write(`canvases/${canvas}/.pellory/cards/k1.json`, {
    id: "k1",
    title: "Plan",
    type: "document",
    rect: { x: 0, y: 0, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "markdown", path: "Notes/Plan.md" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

/** The one web process of the main window, once its page has started. */
async function mainWebProcess(app: RunningApp): Promise<number> {
  return newWebProcess(app.child.pid!, new Set(), "the main window");
}

/** Kills a window's web process and waits until the application has heard of its end. */
async function killPage(app: RunningApp, victim: number, window = "main"): Promise<void> {
  const heard = `the page of the window ${window} ended (crashed)`;
  const before = app.said.stderr.split(heard).length;
  process.kill(victim, "SIGKILL");
  await waitFor(`the application to hear that the page of ${window} ended`, async () =>
    app.said.stderr.split(heard).length > before ? true : undefined,
  );
}

/** Waits for the window's page loaded again after its end, started and showing a card. */
async function pageBack(app: RunningApp, window = "main"): Promise<void> {
  await waitFor(`the page of ${window} loaded again`, async () =>
    (await app
      .evalIn<boolean>(
        window,
        `return location.search.includes("revived=crashed") &&
           document.documentElement.dataset.ready === "1" &&
           document.querySelector(".near-card") !== null;`,
      )
      .catch(() => false))
      ? true
      : undefined,
  );
}

/** Pops the only card out from its menu, and waits for its window's page. */
async function popOut(app: RunningApp): Promise<void> {
  await waitFor("the Pop out entry", async () =>
    (await app.evalIn<boolean>(
      "main",
      `const card = document.querySelector(".near-card");
       if (!card) return false;
       const r = card.getBoundingClientRect();
       document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
         bubbles: true, cancelable: true, button: 2,
         clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
       const entry = [...document.querySelectorAll(".menu-item")]
         .find((item) => item.textContent.trim() === "Pop out");
       if (!entry) return false;
       entry.click();
       return true;`,
    ))
      ? true
      : undefined,
  );
  await waitFor("the card's window", async () =>
    (await app.windows()).includes(cardWindow) ? true : undefined,
  );
  await app.waitForPage(cardWindow);
  // It shows itself, and takes the focus, once it has its card.
  await waitFor("the card's window shown", async () =>
    (await app.windowInfo(cardWindow)).visible ? true : undefined,
  );
}

/** Gives the main window the focus, as a click on it would, and waits until it has it. */
async function focusMain(app: RunningApp, xWindow: string): Promise<void> {
  await waitFor("the focus on the main window", async () => {
    await xdotool("windowactivate", xWindow).catch(() => "");
    return (await app.windowInfo("main")).focused ? true : undefined;
  });
}

const noticeTexts = (app: RunningApp) =>
  app.evalIn<string[]>(
    "main",
    `return [...document.querySelectorAll(".notice-text")].map((n) => n.textContent);`,
  );

const readerTitle = (app: RunningApp) =>
  app.evalIn<string | null>(
    "main",
    `return document.querySelector(".reader.is-open .reader-book")?.getAttribute("aria-label") ?? null;`,
  );

/** The place the main page keeps for a page that comes back, as it stands now. */
const keptPlace = (app: RunningApp) =>
  app.evalIn<{ camera?: unknown; reader?: { cardId: string } } | null>(
    "main",
    `return JSON.parse(sessionStorage.getItem("pellory:place") ?? "null");`,
  );

/**
 * The card's box once the view has come to rest: the same over two frames apart, so that a
 * zoom still easing to where it was asked is not read part way.
 */
const settledCardBox = (app: RunningApp) =>
  waitFor("the card's box at rest", async () => {
    const box = await app.evalIn<{ x: number; y: number; w: number } | null>(
      "main",
      `const read = () => {
         const r = document.querySelector(".near-card")?.getBoundingClientRect();
         return r ? [Math.round(r.left), Math.round(r.top), Math.round(r.width)].join() : "";
       };
       const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
       const before = read();
       await frame();
       await frame();
       const after = read();
       if (after === "" || after !== before) return null;
       const [x, y, w] = after.split(",").map(Number);
       return { x, y, w };`,
    );
    return box ?? undefined;
  });

/**
 * Waits until the page has kept the view it came to rest at: it writes the place at most
 * `placeWriteMs` after a change, so a place unchanged for well past that while the view is
 * still is the last one (a zoom's first frames may have been kept before it came to rest).
 */
async function restingPlaceKept(app: RunningApp): Promise<void> {
  let last = JSON.stringify(await keptPlace(app));
  let since = Date.now();
  await waitFor("the view at rest kept", async () => {
    const now = JSON.stringify(await keptPlace(app));
    if (now !== last) {
      last = now;
      since = Date.now();
      return undefined;
    }
    return Date.now() - since > 4 * placeWriteMs ? true : undefined;
  });
}

describe("a main window whose page ends", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  test("comes back at the view it had, says so, and opens the reader it had once", async () => {
    const { app } = session;
    const first = await waitFor("the kept place", async () => (await keptPlace(app)) ?? undefined);
    // The user zooms out a step: the page keeps the new view a moment later.
    await app.evalIn(
      "main",
      `const surface = document.querySelector(".world-layer");
       const box = surface.getBoundingClientRect();
       surface.dispatchEvent(new WheelEvent("wheel", { deltaY: 240, bubbles: true,
         cancelable: true, clientX: box.left + box.width / 3, clientY: box.top + box.height / 3 }));
       return null;`,
    );
    await waitFor("the new view kept", async () => {
      const place = await keptPlace(app);
      return JSON.stringify(place?.camera) !== JSON.stringify(first.camera) ? true : undefined;
    });
    const box = await settledCardBox(app);
    await restingPlaceKept(app);

    await killPage(app, await mainWebProcess(app));
    await pageBack(app);
    expect(await settledCardBox(app)).toEqual(box);
    expect(await noticeTexts(app)).toContainEqual(
      expect.stringContaining("stopped unexpectedly, so it was loaded again where it was"),
    );

    // With the card open in the reader, the page comes back with it open.
    await openTheOnlyCard(session);
    await waitFor("the card in the reader", async () =>
      (await readerTitle(app)) === "Plan" ? true : undefined,
    );
    await waitFor("the reader kept", async () =>
      (await keptPlace(app))?.reader?.cardId === "k1" ? true : undefined,
    );
    await killPage(app, await mainWebProcess(app));
    await pageBack(app);
    await waitFor("the card in the reader again", async () =>
      (await readerTitle(app)) === "Plan" ? true : undefined,
    );

    // Ended again with the reader it opened itself: its document may be what ends it.
    await killPage(app, await mainWebProcess(app));
    await pageBack(app);
    expect((await noticeTexts(app)).length).toBeGreaterThan(0);
    expect(await readerTitle(app)).toBeNull();
  });
});

/** Ways to ask the application to end while the main window's page is gone. */
const endings: [string, (app: RunningApp) => Promise<unknown>][] = [
  ["Alt+F4", () => xdotool("key", "alt+F4")],
  ["Ctrl+Q", () => xdotool("key", "ctrl+q")],
  ["a termination signal", async (app) => app.child.kill("SIGTERM")],
];

describe("ending the application while the main window's page is gone", () => {
  useWindowManager();

  test.each(endings)(
    "%s ends it, a card's window out, with what the page had handed over written",
    async (_, end) => {
      const profile = await makeProfile();
      await seedDataFolder(defaultDataFolder(profile));
      const app = await RunningApp.start(profile);
      try {
        await app.waitForPage();
        const xWindow = await app.xWindow();
        const victim = await mainWebProcess(app);
        // The card's window outlives the main one unless the end takes it along.
        await popOut(app);
        // A write the page asked for and did not wait for, the moment before its end.
        const asked = path.join(defaultDataFolder(profile), "asked.md");
        await app.evalIn(
          "main",
          `void window.__PELLORY_INTERNALS__.invoke("write_data_text",
             { path: ${JSON.stringify(asked)}, text: "x".repeat(4 << 20) });
           return null;`,
        );
        await killPage(app, victim);
        await focusMain(app, xWindow);
        await end(app);
        expect((await app.exited).code).toBe(0);
        expect((await readFile(asked, "utf8")).length).toBe(4 << 20);
      } finally {
        await app.stop();
        await removeProfile(profile);
      }
    },
  );
});

describe("a main window whose page ends again right after each load", () => {
  useWindowManager();
  const session = useRunningApp({ xWindow: true });

  test("is given up: it says why and how to quit, and Ctrl+Q quits", async () => {
    const { app } = session;
    const heard = "the page of the window main ended (crashed) again and again";
    while (!app.said.stderr.includes(heard)) {
      await killPage(app, await mainWebProcess(app));
    }
    const shown = await waitFor("the window to say why", async () => {
      const text = await app
        .evalIn<string>("main", "return document.body?.innerText ?? ''")
        .catch(() => "");
      return text.includes("keeps stopping") ? text : undefined;
    });
    expect(shown).toContain("Press Ctrl+Q to quit Pellory");
    await focusMain(app, session.window);
    await xdotool("key", "ctrl+q");
    expect((await app.exited).code).toBe(0);
  });
});

describe("a popped-out card's window whose page ends", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
  });

  test("comes back with its card, as does the main window after it", async () => {
    const { app } = session;
    const pid = app.child.pid!;
    const main = await mainWebProcess(app);
    await popOut(app);
    const card = await newWebProcess(pid, new Set([main]), "the card's window");

    await killPage(app, card, cardWindow);
    await pageBack(app, cardWindow);
    await waitFor("the main window telling of it", async () =>
      (await noticeTexts(app)).some((text) => text.startsWith("A popped-out card's window"))
        ? true
        : undefined,
    );

    await killPage(app, main);
    await pageBack(app);
    expect(await app.windows()).toContain(cardWindow);
    // The card's window still answers, and the main window has taken it over again.
    expect(
      await app.evalIn<number>(
        cardWindow,
        `return document.querySelectorAll(".near-card").length;`,
      ),
    ).toBe(1);
    expect((await webProcesses(pid)).size).toBe(2);
  });
});

/** The stored card of a file, by the path of its copy. */
async function storedFileCard(session: AppSession, assetPath: string) {
  const folder = path.join(session.dataFolder, "canvases", "My canvas", ".pellory", "cards");
  for (const name of await readdir(folder).catch(() => [] as string[])) {
    const card = JSON.parse(await readFile(path.join(folder, name), "utf8")) as {
      id: string;
      source: { assetPath?: string };
      estimate: { kind: string; reason?: string };
    };
    if (card.source.assetPath === assetPath) return card;
  }
  return undefined;
}

/** Drops a file the page holds on the middle of the canvas. */
function dropFile(app: RunningApp, name: string, bytes: Uint8Array) {
  return app.evalIn(
    "main",
    `const data = new DataTransfer();
     const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(bytes).toString("base64"))}),
       (c) => c.charCodeAt(0));
     data.items.add(new File([bytes], ${JSON.stringify(name)}));
     const stage = document.querySelector(".stage");
     const box = stage.getBoundingClientRect();
     stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
       cancelable: true, clientX: box.left + box.width / 4, clientY: box.top + box.height / 2 }));
     return null;`,
  );
}

describe("a page that ends while a document is measured", () => {
  const session = useRunningApp();
  /** Long enough that its measuring is still under way when the page is ended. */
  const book = bookPdf(1000);

  test("comes back, and the document, measured in a process of its own meanwhile, is measured", async () => {
    const { app } = session;
    const victim = await mainWebProcess(app);
    await dropFile(app, "long book.pdf", book);
    await newWebProcess(app.child.pid!, new Set([victim]), "the measuring");
    const pending = await waitFor("the card to be stored", async () =>
      storedFileCard(session, "Files/long book.pdf"),
    );
    expect(pending.estimate.kind).toBe("pending");
    await killPage(app, victim);
    await app.waitForPage();
    const measured = await waitFor(
      "the card to be measured",
      async () => {
        const stored = await storedFileCard(session, "Files/long book.pdf");
        return stored?.estimate.kind === "pending" ? undefined : stored;
      },
      5 * 60_000,
    );
    // Not failed as a file that ended the page: the page's end did not touch its measuring.
    expect(measured).toMatchObject({ id: pending.id, estimate: { kind: "derived" } });
  });
});
