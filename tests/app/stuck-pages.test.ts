// A page that does not answer (its web process alive, its main thread busy for good or waiting on
// its own confirm) is not waited for: Alt+F4, Ctrl+Q, a termination signal and a click on the
// close button the page draws in its title bar end the application all the same, with what the
// page had handed over written. A dialog a page opened (a folder picker, a confirm)
// goes when that page ends, its answer going to nobody.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  focusWindow,
  makeProfile,
  pressKeys,
  removeProfile,
  RunningApp,
  useRunningApp,
  waitFor,
  xdotool,
} from "./harness";
import { newWebProcess } from "./webProcesses";

/** Ways a page stops answering, a moment after this call has been answered. */
const hangs: Record<string, string> = {
  busy: `setTimeout(() => { for (;;) {} }, 100); return null;`,
  "waiting on its confirm": `setTimeout(() => confirm("Keep this?"), 100); return null;`,
};

/** Whether the page answers a script within a moment: a stuck one does not. */
const answers = (app: RunningApp) =>
  app.control
    .request({ op: "eval", window: "main", js: "return true" }, 1000)
    .then(() => true)
    .catch(() => false);

interface Ending {
  name: string;
  /** Readies the ending while the page still answers (the pointer on the button). */
  ready?(app: RunningApp, xWindow: string): Promise<void>;
  end(app: RunningApp): Promise<unknown>;
}

/** Puts the pointer on the title bar's close button, which the page draws. */
async function pointAtCloseButton(app: RunningApp, xWindow: string): Promise<void> {
  const at = await app.evalIn<{ x: number; y: number }>(
    "main",
    `const r = document.querySelector(".window-button.is-close").getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
  );
  await app.movePointer(xWindow, at);
}

/** Ways to ask the application to end while the main window's page is stuck. */
const endings: Ending[] = [
  { name: "Alt+F4", end: () => xdotool("key", "alt+F4") },
  { name: "Ctrl+Q", end: () => xdotool("key", "ctrl+q") },
  { name: "a termination signal", end: async (app) => app.child.kill("SIGTERM") },
  {
    name: "a click on its close button",
    ready: pointAtCloseButton,
    end: () => xdotool("click", "1"),
  },
];

describe("ending the application while the main window's page is stuck", () => {
  useWindowManager();

  const cases = Object.keys(hangs).flatMap((hang) =>
    endings.map((ending) => ({ hang, ...ending })),
  );

  test.each(cases)(
    "$name ends it, the page $hang, with what it had handed over written",
    async ({ hang, ready, end }) => {
      const profile = await makeProfile();
      const app = await RunningApp.start(profile);
      try {
        await app.waitForPage();
        const xWindow = await app.xWindow();
        await ready?.(app, xWindow);
        // A write the page asked for and did not wait for, the moment before it hangs.
        const asked = path.join(defaultDataFolder(profile), "asked.md");
        await app.evalIn(
          "main",
          `void window.__PELLORY_INTERNALS__.invoke("write_data_text",
           { path: ${JSON.stringify(asked)}, text: "handed over" });
         return null;`,
        );
        await app.evalIn("main", hangs[hang]!);
        await waitFor("the page to stop answering", async () =>
          (await answers(app)) ? undefined : true,
        );
        await focusWindow(xWindow);
        await end(app);
        expect((await app.exited).code).toBe(0);
        expect(await readFile(asked, "utf8")).toBe("handed over");
      } finally {
        await app.stop();
        await removeProfile(profile);
      }
    },
  );
});

const pickerTitle = "Choose a location for Pellory's data";

/**
 * Whether the application has an X window with this title: shown, or only made. A window the
 * manager takes back a moment (as it may while the page of the window it belongs to loads
 * again) is not shown, yet still there.
 */
async function hasWindow(app: RunningApp, title: string, shown: boolean): Promise<boolean> {
  const visible = shown ? ["--onlyvisible"] : [];
  const pid = String(app.child.pid);
  const ids = await xdotool("search", "--all", ...visible, "--pid", pid, "--name", `^${title}$`)
    .then((found) => found.split("\n").filter((id) => id !== ""))
    .catch(() => [] as string[]);
  return ids.length > 0;
}

/** Asks for the folder picker from the main window's page, as its data-folder dialog does. */
const askForPicker = (app: RunningApp) =>
  app.evalIn(
    "main",
    `void window.__PELLORY_INTERNALS__.invoke("choose_data_folder"); return null;`,
  );

describe("a dialog a page opened", () => {
  useWindowManager();
  const session = useRunningApp({ xWindow: true });

  test("closes when that page ends, and the page that comes back opens its own", async () => {
    const { app } = session;
    const victim = await newWebProcess(app.child.pid!, new Set(), "the main window");
    await askForPicker(app);
    await waitFor("the folder picker", async () =>
      (await hasWindow(app, pickerTitle, true)) ? true : undefined,
    );
    process.kill(victim, "SIGKILL");
    await waitFor("the folder picker to close with its page", async () =>
      (await hasWindow(app, pickerTitle, false)) ? undefined : true,
    );
    await app.waitForPage();
    await askForPicker(app);
    await waitFor("the next page's folder picker", async () =>
      (await hasWindow(app, pickerTitle, true)) ? true : undefined,
    );
  });

  test("an alert or confirm of a page that ends goes with it: the next page takes the keys", async () => {
    // A page of its own: the last test's picker holds the keys.
    await session.restart();
    const victim = await newWebProcess(session.app.child.pid!, new Set(), "the main window");
    await session.app.evalIn("main", `setTimeout(() => confirm("Keep this?"), 100); return null;`);
    await waitFor("the page to wait on its question", async () =>
      (await answers(session.app)) ? undefined : true,
    );
    process.kill(victim, "SIGKILL");
    await session.app.waitForPage();
    await session.app.evalIn(
      "main",
      `window.__pelloryTestKeys = [];
       window.addEventListener("keydown", (e) => window.__pelloryTestKeys.push(e.key), true);
       return null;`,
    );
    await pressKeys(session.window, "x");
    await waitFor("the key on the page loaded again", async () =>
      (await session.app.evalIn<string[]>("main", "return window.__pelloryTestKeys")).includes("x")
        ? true
        : undefined,
    );
  });
});
