// A page that does not answer (its web process alive, its main thread busy for good) is not
// waited for: Alt+F4, Ctrl+Q and a termination signal end the application all the same, with
// what the page had handed over written. A dialog a page opened goes when that page ends, its
// answer going to nobody.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  focusWindow,
  makeProfile,
  removeProfile,
  RunningApp,
  useRunningApp,
  waitFor,
  xdotool,
} from "./harness";
import { newWebProcess } from "./webProcesses";

/** Keeps the page's main thread busy for good, a moment after this call has been answered. */
const hang = (app: RunningApp) =>
  app.evalIn("main", `setTimeout(() => { for (;;) {} }, 100); return null;`);

/** Whether the page answers a script within a moment: a stuck one does not. */
const answers = (app: RunningApp) =>
  app.control
    .request({ op: "eval", window: "main", js: "return true" }, 1000)
    .then(() => true)
    .catch(() => false);

/** Ways to ask the application to end while the main window's page is stuck. */
const endings: [string, (app: RunningApp) => Promise<unknown>][] = [
  ["Alt+F4", () => xdotool("key", "alt+F4")],
  ["Ctrl+Q", () => xdotool("key", "ctrl+q")],
  ["a termination signal", async (app) => app.child.kill("SIGTERM")],
];

describe("ending the application while the main window's page is stuck", () => {
  useWindowManager();

  test.each(endings)("%s ends it, with what the page had handed over written", async (_, end) => {
    const profile = await makeProfile();
    const app = await RunningApp.start(profile);
    try {
      await app.waitForPage();
      const xWindow = await app.xWindow();
      // A write the page asked for and did not wait for, the moment before it hangs.
      const asked = path.join(defaultDataFolder(profile), "asked.md");
      await app.evalIn(
        "main",
        `void window.__PELLORY_INTERNALS__.invoke("write_data_text",
           { path: ${JSON.stringify(asked)}, text: "handed over" });
         return null;`,
      );
      await hang(app);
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
  });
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
});
