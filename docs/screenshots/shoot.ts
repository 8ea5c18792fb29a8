// Makes the README's pictures from the built application under X (run inside xvfb-run, as
// `make screenshots` does): a window manager, a seeded data folder, an article served on
// 127.0.0.1 and captured by pasting its link, a PDF and an EPUB dropped on the canvas, then
// each view opened as a user would and the window taken once it has stopped changing.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import {
  makeProfile,
  removeProfile,
  RunningApp,
  waitFor,
  xdotool,
  type Profile,
} from "../../tests/app/harness";
import { article, articleHtml, epub, makeEpub, makePdf, pdf, picture } from "./material";
import {
  arrange,
  canvasId,
  cardCount,
  forgetView,
  seedCards,
  seedDataFolder,
  setTheme,
} from "./seed";

const run = promisify(execFile);

/** Capturing, measuring and drawing take seconds each; this leaves room on a busy machine. */
const stepTimeoutMs = 120_000;
/** A picture counts as settled once this many captures in a row come out the same. */
const sameCapturesToSettle = 3;

interface Shot {
  file: string;
  what: string;
}

const shots: Shot[] = [];

/** An empty folder at this path; what an earlier run left there is removed. */
async function freshFolder(folder: string): Promise<string> {
  await rm(folder, { recursive: true, force: true });
  await mkdir(folder, { recursive: true });
  return folder;
}

async function startWindowManager(): Promise<ChildProcess> {
  const manager = spawn("openbox", [], { stdio: "ignore" });
  // The manager announces itself on the root window once it runs.
  await waitFor("the window manager", async () => {
    const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
    return stdout.includes("window id") ? true : undefined;
  });
  return manager;
}

async function serveArticle(): Promise<{ server: http.Server; url: string }> {
  const figure = await picture(640, 320, ["#c9a66b", "#5d7a5a"]);
  const html = articleHtml();
  const server = http.createServer((req, res) => {
    if (req.url === article.path)
      return void res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(html);
    if (req.url === article.figure)
      return void res.writeHead(200, { "content-type": "image/png" }).end(figure);
    res.writeHead(404).end();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return { server, url: `http://127.0.0.1:${port}${article.path}` };
}

interface StoredCard {
  title: string;
  hours: number;
  rect: { w: number; h: number };
  estimate: { kind: string };
  source: { pagePath?: string };
}

/** Waits until the card of this title is measured and has settled at its size. */
async function measuredCard(dataFolder: string, title: string): Promise<StoredCard> {
  const folder = path.join(dataFolder, "canvases", canvasId, ".pellory", "cards");
  return waitFor(
    `the measured card "${title}"`,
    async () => {
      for (const name of await readdir(folder)) {
        const card = JSON.parse(await readFile(path.join(folder, name), "utf8")) as StoredCard;
        const settled = Math.abs(card.rect.w * card.rect.h - card.hours) < 1e-6;
        if (card.title === title && card.estimate.kind === "derived" && settled) return card;
      }
      return undefined;
    },
    stepTimeoutMs,
  );
}

async function quit(app: RunningApp): Promise<void> {
  await app
    .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
    .catch(() => null);
  const { code } = await app.exited;
  if (code !== 0) throw new Error(`Pellory ended with ${code}`);
}

/**
 * Adds the article, the PDF and the book to the empty canvas as a user would: a pasted link,
 * then files dropped on an empty spot away from the new card (a drop on a card attaches).
 */
async function makeCardsInTheApp(profile: Profile, dataFolder: string, link: string) {
  const app = await RunningApp.start(profile);
  try {
    await app.waitForPage();
    await app.evalIn(
      "main",
      `const data = new DataTransfer();
      data.setData("text/plain", ${JSON.stringify(link)});
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
      return null;`,
    );
    const page = await measuredCard(dataFolder, article.title);
    if (!page.source.pagePath) throw new Error("the article was not captured");
    const cover = await picture(400, 600, ["#3e5c45", "#b7c98f"], epub.title);
    const files = [
      { name: pdf.fileName, base64: Buffer.from(makePdf()).toString("base64") },
      { name: epub.fileName, base64: Buffer.from(makeEpub(cover)).toString("base64") },
    ];
    await app.evalIn(
      "main",
      `const data = new DataTransfer();
      for (const { name, base64 } of ${JSON.stringify(files)}) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], name));
      }
      const stage = document.querySelector(".stage");
      const box = stage.getBoundingClientRect();
      const at = { clientX: box.left + box.width / 5, clientY: box.top + box.height / 2 };
      stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true, ...at }));
      return null;`,
    );
    await measuredCard(dataFolder, pdf.title);
    await measuredCard(dataFolder, epub.title);
  } finally {
    await quit(app);
  }
}

/** The window as a PNG, without time stamps, so that the same pixels give the same bytes. */
async function capture(windowId: string): Promise<Buffer> {
  const { stdout } = await run(
    "import",
    ["-window", windowId, "-define", "png:exclude-chunks=date,time", "png:-"],
    { encoding: "buffer", maxBuffer: 1 << 26 },
  );
  return stdout;
}

/** Waits until the window stops changing (covers decoded, motion ended), then keeps it. */
async function shoot(windowId: string, file: string, what: string) {
  // The pointer rests off the window, so that no hover label shows.
  await xdotool("mousemove", "--sync", "1910", "1070").catch(() => "");
  let last = "";
  let same = 0;
  const picture = await waitFor(
    `a settled picture for ${file}`,
    async () => {
      const png = await capture(windowId);
      const hash = createHash("sha256").update(png).digest("hex");
      same = hash === last ? same + 1 : 1;
      last = hash;
      return same >= sameCapturesToSettle ? png : undefined;
    },
    stepTimeoutMs,
  );
  await writeFile(file, picture);
  shots.push({ file: path.basename(file), what });
}

/** Runs `js` in the main page until it returns true. */
async function until(app: RunningApp, what: string, js: string): Promise<void> {
  await waitFor(
    what,
    async () => ((await app.evalIn<boolean>("main", js)) ? true : undefined),
    stepTimeoutMs,
  );
}

/**
 * Opens the card of this title in the reader as a user would: search for it ("/"), go to it
 * (which selects it and brings it close), then Enter.
 */
async function openCard(app: RunningApp, title: string): Promise<void> {
  await xdotool("key", "slash");
  await until(app, "the search field", `return document.activeElement?.tagName === "INPUT";`);
  await xdotool("type", "--delay", "20", title);
  await until(
    app,
    `"${title}" among the results`,
    `return document.activeElement?.value === ${JSON.stringify(title)};`,
  );
  await xdotool("key", "Return");
  await until(
    app,
    `the card "${title}" close up`,
    `return [...document.querySelectorAll(".near-card")].some((c) => c.textContent.includes(${JSON.stringify(title)}));`,
  );
  await xdotool("key", "Return");
}

async function closeReader(app: RunningApp): Promise<void> {
  await xdotool("key", "Escape");
  await until(
    app,
    "the reader closed",
    `return document.querySelector(".reader")?.hidden ?? true;`,
  );
  // The card the search went to stays selected, with its label, until Escape lets it go.
  await xdotool("key", "Escape");
}

async function clickIn(app: RunningApp, js: string): Promise<void> {
  await app.evalIn("main", `${js}.click(); return null;`);
}

async function startOnCanvas(profile: Profile): Promise<{ app: RunningApp; windowId: string }> {
  const app = await RunningApp.start(profile);
  await app.waitForPage();
  const windowId = await app.xWindow();
  // Keys are typed into the focused window (windows may ignore keys sent to them directly).
  await xdotool("windowactivate", "--sync", windowId).catch(() => "");
  // The canvas's statistics overlay counts the cards drawn; a nudge of the stage's width
  // draws a fresh frame for it. Both are put back before any picture is taken.
  await until(
    app,
    "every card drawn",
    `const hud = document.querySelector(".hud");
    const stage = document.querySelector(".stage");
    hud.hidden = false;
    stage.style.width = stage.style.width === "" ? "99.9%" : "";
    const drawn = /^(\\d+) of (\\d+) cards/.exec(hud.textContent ?? "");
    return drawn !== null && drawn[1] === "${cardCount}" && drawn[2] === "${cardCount}";`,
  );
  await app.evalIn(
    "main",
    `document.querySelector(".hud").hidden = true;
    document.querySelector(".stage").style.width = "";
    return null;`,
  );
  return { app, windowId };
}

/** The views of the light theme, each opened as a user would. */
async function shootLightViews(profile: Profile, docs: string): Promise<void> {
  const { app, windowId } = await startOnCanvas(profile);
  try {
    await shoot(windowId, path.join(docs, "main-window-light.png"), "the main window (Paper)");

    await openCard(app, article.title);
    await until(
      app,
      "the article's text",
      `return (document.querySelector(".reader")?.textContent ?? "").includes("Make the time visible");`,
    );
    await shoot(
      windowId,
      path.join(docs, "reader-article.png"),
      "the card reader on a captured article",
    );
    await closeReader(app);

    // The Focus page, then the whole canvas fitted beside it: the dock's fit key is pressed in
    // the page, so that the fit always comes after the page has taken its room.
    await clickIn(app, `document.querySelector(".now-key")`);
    await until(
      app,
      "the Focus page",
      `const page = document.querySelector("#now-page");
      return Boolean(page && !page.hidden && page.textContent.includes(${JSON.stringify(epub.title)}));`,
    );
    await clickIn(
      app,
      `document.querySelector('.dock button[title="Fit everything (F)"], button[title="Fit everything (F)"], button[data-tooltip="Fit everything (F)"]')`,
    );
    await shoot(windowId, path.join(docs, "focus.png"), "the Focus page");
    await clickIn(app, `document.querySelector(".now-key")`);

    await clickIn(
      app,
      `[...document.querySelectorAll(".title-bar-places button")].find((b) => b.textContent === "Progress")`,
    );
    await until(
      app,
      "this week's pile",
      `return document.querySelector(".progress-week.is-current .progress-piece") !== null;`,
    );
    await shoot(windowId, path.join(docs, "progress.png"), "the Progress view");

    await clickIn(
      app,
      `document.querySelector(".progress-week.is-current").closest(".progress-cell").querySelector(".progress-days")`,
    );
    await until(app, "the week page", `return document.querySelector(".progress-close") !== null;`);
    await shoot(windowId, path.join(docs, "progress-week.png"), "a week page of the Progress view");
    await xdotool("key", "Escape");

    await clickIn(
      app,
      `[...document.querySelectorAll(".title-bar-places button")].find((b) => b.textContent === "Canvas")`,
    );
    await xdotool("key", "ctrl+comma");
    await until(
      app,
      "the Settings sheet",
      `return document.querySelector(".settings.is-open") !== null;`,
    );
    await shoot(windowId, path.join(docs, "settings.png"), "Settings");
    await xdotool("key", "Escape");
    await until(
      app,
      "the Settings sheet closed",
      `return document.querySelector(".settings.is-open") === null;`,
    );

    // The PDF last: reading it moves its progress, which the other views would show.
    await openCard(app, pdf.title);
    await until(
      app,
      "a page of the PDF",
      // The reader opens where the card's progress stands, so any page drawn with its text.
      `return [...document.querySelectorAll(".pdf-page")].some(
        (page) => page.querySelector("canvas") && page.querySelector(".pdf-text span"),
      );`,
    );
    await shoot(windowId, path.join(docs, "reader-pdf.png"), "the card reader on a PDF");
    await closeReader(app);
  } finally {
    await quit(app);
  }
}

async function shootDarkWindow(profile: Profile, dataFolder: string, docs: string) {
  await setTheme(dataFolder, "dark");
  await forgetView(dataFolder);
  const { app, windowId } = await startOnCanvas(profile);
  try {
    await shoot(windowId, path.join(docs, "main-window-dark.png"), "the main window (Night)");
  } finally {
    await quit(app);
  }
}

export async function main(root: string): Promise<void> {
  const docs = path.join(root, "docs");
  const manager = await startWindowManager();
  const { server, url } = await serveArticle();
  const profile = await makeProfile();
  // Settings shows the data folder's path: under a home of a fixed name, the same every run.
  profile.env.HOME = await freshFolder(path.join(os.tmpdir(), "pellory-screenshots", "reader"));
  const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
  try {
    await seedDataFolder(dataFolder);
    await makeCardsInTheApp(profile, dataFolder, url);
    await seedCards(dataFolder);
    await arrange(dataFolder, new Date());
    await shootLightViews(profile, docs);
    await shootDarkWindow(profile, dataFolder, docs);
  } finally {
    await new Promise((done) => server.close(done));
    manager.kill();
    if (!process.env.PELLORY_KEEP_PROFILE) {
      await removeProfile(profile);
      await rm(profile.env.HOME, { recursive: true, force: true });
    } else console.log(`profile kept at ${profile.root} and ${profile.env.HOME}`);
  }
  for (const shot of shots) console.log(`docs/${shot.file}: ${shot.what}`);
}
