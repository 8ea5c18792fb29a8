// Windows whose page's web process is killed, in the real application under X (run it inside
// tests/with-display.sh; it starts openbox itself, for Alt+F4): how long from the kill until
// the page is back where it was (idle, with the reader open, a popped-out card's window, and
// the main window with a card out), and how long the application takes to end when asked by
// Alt+F4, Ctrl+Q or a termination signal while the main window's page is gone (the application
// having heard of its end), a card's window being out. --quick runs one round of each.
// Run after `npm run build` and the host build:
//   node bench/page-revival-app.mjs [--quick] [--rounds=3]
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: web } = await runnerImport(path.join(root, "tests/app/webProcesses.ts"));
const execText = promisify(execFile);

/** Kills of one application: a page that ends more than five times in a minute is given up. */
const rounds = Math.min(option("rounds", 3, 1), 5);
const created = "2026-01-05T10:00:00.000Z";
const cardWindow = "card-Reading-k1";

async function seed(profile) {
  const folder = harness.defaultDataFolder(profile);
  await harness.writeOpenCanvas(folder, "Reading", created);
  await harness.writeDataFile(folder, "canvases/Reading/Notes/Plan.md", "# Plan\n\nwords\n");
  await harness.writeDataFile(folder, "canvases/Reading/.pellory/cards/k1.json", {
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

/** Starts openbox and waits until it manages the screen. */
async function startOpenbox() {
  const manager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  await harness.waitFor("the window manager", async () => {
    const { stdout } = await execText("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
    return stdout.includes("window id") ? true : undefined;
  });
  return manager;
}

const inPage = (app, window, js) => app.evalIn(window, js).catch(() => undefined);

/** Opens the card's menu and picks an entry of it. */
const pickFromMenu = (app, entry) =>
  harness.waitFor(`the ${entry} entry`, async () =>
    (await inPage(
      app,
      "main",
      `const card = document.querySelector(".near-card");
       if (!card) return false;
       const r = card.getBoundingClientRect();
       document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
         bubbles: true, cancelable: true, button: 2,
         clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
       const item = [...document.querySelectorAll(".menu-item")]
         .find((i) => i.textContent.trim() === ${JSON.stringify(entry)});
       if (!item) return false;
       item.click();
       return true;`,
    ))
      ? true
      : undefined,
  );

async function popOut(app) {
  await pickFromMenu(app, "Pop out");
  await harness.waitFor("the card's window", async () =>
    (await app.windows()).includes(cardWindow) ? true : undefined,
  );
  await app.waitForPage(cardWindow);
  // It shows itself, and takes the focus, once it has its card.
  await harness.waitFor("the card's window shown with the focus", async () => {
    const info = await app.windowInfo(cardWindow);
    return info.visible && info.focused ? true : undefined;
  });
}

/** Gives the main window the focus and waits until it has it. */
const focusMain = (app, xWindow) =>
  harness.waitFor("the focus on the main window", async () => {
    await harness.xdotool("windowactivate", xWindow).catch(() => "");
    return (await app.windowInfo("main")).focused ? true : undefined;
  });

/** Kills the process and waits until the application has heard of its page's end. */
async function kill(app, pid, window) {
  const heard = `the page of the window ${window} ended`;
  const before = app.said.stderr.split(heard).length;
  process.kill(pid, "SIGKILL");
  await harness.waitFor("the end heard", async () =>
    app.said.stderr.split(heard).length > before ? true : undefined,
  );
}

/**
 * The view the main page shows is the one it has kept (the card, one unit wide, is as wide as
 * the kept zoom): the page keeps a moving view, such as the canvas's opening zoom, a moment
 * later, and comes back to what it kept.
 */
const viewKept = `const place = JSON.parse(sessionStorage.getItem("pellory:place") ?? "null");
  const card = document.querySelector(".near-card");
  return place?.camera !== undefined && card !== null &&
    Math.abs(card.getBoundingClientRect().width - place.camera.zoom) < 1;`;

/** Milliseconds from the kill of the window's web process until `back` holds in its page. */
async function revival(app, pid, window, back) {
  if (window === "main") {
    await harness.waitFor("the view kept", async () =>
      (await inPage(app, "main", viewKept)) ? true : undefined,
    );
  }
  const started = performance.now();
  process.kill(pid, "SIGKILL");
  await harness.waitFor(`the page of ${window} back`, async () =>
    (await inPage(
      app,
      window,
      `return location.search.includes("revived=") &&
         document.documentElement.dataset.ready === "1" && (${back});`,
    ))
      ? true
      : undefined,
  );
  return performance.now() - started;
}

const nearCard = `document.querySelector(".near-card") !== null`;
const readerOpen = `document.querySelector(".reader.is-open .reader-book")?.getAttribute("aria-label") === "Plan"`;

const figures = (ms) =>
  `${ms.map((m) => m.toFixed(0)).join(", ")} ms (median ${[...ms].sort((a, b) => a - b)[Math.floor(ms.length / 2)].toFixed(0)})`;

async function withApp(run) {
  const profile = await harness.makeProfile();
  await seed(profile);
  const app = await harness.RunningApp.start(profile);
  try {
    await app.waitForPage();
    return await run(app);
  } catch (error) {
    // What the application said last tells why a page did not come back.
    console.error(app.said.stderr.split("\n").slice(-30).join("\n"));
    throw error;
  } finally {
    await app.stop();
    await harness.removeProfile(profile);
  }
}

const manager = await startOpenbox();
try {
  await withApp(async (app) => {
    const pid = app.child.pid;
    const idle = [];
    for (let round = 0; round < rounds; round++) {
      idle.push(
        await revival(app, await web.newWebProcess(pid, new Set(), "main"), "main", nearCard),
      );
    }
    console.log(`main window at idle, kill to page back where it was: ${figures(idle)}`);
  });
  // An application of its own: one that ends more than five times in a minute is given up.
  await withApp(async (app) => {
    const pid = app.child.pid;
    const reader = [];
    for (let round = 0; round < rounds; round++) {
      await pickFromMenu(app, "Notes and attachments");
      await harness.waitFor(
        "the reader",
        async () => (await inPage(app, "main", `return ${readerOpen};`)) || undefined,
      );
      // The reader it opens itself is not opened again after a second end: the user opens it.
      reader.push(
        await revival(app, await web.newWebProcess(pid, new Set(), "main"), "main", readerOpen),
      );
      await inPage(app, "main", `document.querySelector(".reader-close")?.click(); return null;`);
      await harness.waitFor(
        "the reader closed",
        async () =>
          (await inPage(
            app,
            "main",
            `return document.querySelector(".reader.is-open") === null;`,
          )) || undefined,
      );
    }
    console.log(`main window with the reader open, kill to the reader back: ${figures(reader)}`);
  });

  await withApp(async (app) => {
    const pid = app.child.pid;
    const main = await web.newWebProcess(pid, new Set(), "main");
    await popOut(app);
    const card = await web.newWebProcess(pid, new Set([main]), "the card's window");
    const cardBack = await revival(app, card, cardWindow, nearCard);
    const mainBack = await revival(app, main, "main", nearCard);
    console.log(
      `a card popped out: its window back in ${cardBack.toFixed(0)} ms, then the main window in ${mainBack.toFixed(0)} ms`,
    );
  });

  /** Each way of asking, after the window has the focus: the clock runs from the ask. */
  const endings = [
    ["Alt+F4", () => harness.xdotool("key", "alt+F4")],
    ["Ctrl+Q", () => harness.xdotool("key", "ctrl+q")],
    ["SIGTERM", (app) => void app.child.kill("SIGTERM")],
  ];
  for (const [name, end] of endings) {
    const times = [];
    for (let round = 0; round < rounds; round++) {
      times.push(
        await withApp(async (app) => {
          const xWindow = await app.xWindow();
          const main = await web.newWebProcess(app.child.pid, new Set(), "main");
          await popOut(app);
          await kill(app, main, "main");
          await focusMain(app, xWindow);
          const started = performance.now();
          await end(app);
          const result = await Promise.race([
            app.exited,
            harness.sleep(30_000).then(() => {
              throw new Error(`${name} did not end the application within 30 s`);
            }),
          ]);
          if (result.code !== 0) throw new Error(`${name} ended with ${result.code}`);
          return performance.now() - started;
        }),
      );
    }
    console.log(
      `${name} while the main window's page is gone, a card out, to the exit: ${figures(times)}`,
    );
  }
} finally {
  manager.kill("SIGTERM");
}
