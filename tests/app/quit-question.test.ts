// When the data folder takes no writes and Pellory's own folder, on the same full disk, cannot
// keep aside what waits either, quitting would lose it: the quit key and the window's close ask
// first. "Keep Pellory open" keeps the application, with what waits; "Quit anyway" quits. The
// quit key asks also in a popped-out card's window while the main window is closed (hidden),
// which then comes back to ask.
//
// Both folders lie on one small file system of their own (a tmpfs), which the test fills.
// Mounting one needs root; where this user may not, the folders are made read-only instead,
// which fails every write the same way. Root that cannot mount is not bound by read-only
// folders: the test is skipped there, saying why.
import { execFileSync } from "node:child_process";
import { chmod, mkdir, open, readdir, stat } from "node:fs/promises";
import path from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  focusWindow,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type AppSession,
  type Profile,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
/** Room for the first start's files (WebKit's own included), filled once the page is up. */
const diskSize = "16m";
const question = ".quit-question:not([hidden])";
const notKeptAside = "It couldn't be kept aside either";
const warns = (text: string) =>
  text.includes("Quit while nothing is kept") && text.includes(notKeptAside);

type Blocking = "full" | "read-only";

/** Every folder and file below the folder, the folder itself left out. */
async function below(folder: string): Promise<string[]> {
  const found: string[] = [];
  for (const name of await readdir(folder)) {
    const full = path.join(folder, name);
    found.push(full);
    if ((await stat(full)).isDirectory()) found.push(...(await below(full)));
  }
  return found;
}

/** One disk for the data folder and Pellory's own folder, which the test can fill. */
function sharedDisk() {
  let blocking: Blocking | undefined;
  let disk = "";
  const appFolder = () => path.join(disk, ".local", "share", "app.pellory.desktop");
  return {
    get blocking() {
      return blocking;
    },
    /** Puts HOME, and Pellory's own folder in it, on the disk before the first start. */
    async prepare(profile: Profile, seed?: (dataFolder: string) => Promise<void>): Promise<void> {
      disk = profile.env.HOME!;
      try {
        execFileSync("mount", ["-t", "tmpfs", "-o", `size=${diskSize}`, "tmpfs", disk], {
          stdio: "ignore",
        });
        blocking = "full";
      } catch {
        if (process.getuid?.() !== 0) blocking = "read-only";
      }
      profile.env.XDG_DATA_HOME = path.join(disk, ".local", "share");
      await mkdir(appFolder(), { recursive: true });
      await writeOpenCanvas(defaultDataFolder(profile), "Quits", created);
      await seed?.(defaultDataFolder(profile));
    },
    async fill(dataFolder: string): Promise<void> {
      if (blocking === "read-only") {
        for (const entry of [dataFolder, ...(await below(dataFolder)), appFolder()]) {
          if ((await stat(entry)).isDirectory()) await chmod(entry, 0o555);
        }
        return;
      }
      const file = await open(path.join(disk, "filler"), "w");
      const block = Buffer.alloc(64 * 1024, 1);
      try {
        for (;;) await file.write(block);
      } catch {
        // full
      } finally {
        await file.close();
      }
    },
    unmount(): void {
      if (blocking === "full") execFileSync("umount", ["-l", disk], { stdio: "ignore" });
    },
  };
}

function pageOf(session: AppSession) {
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  /** The text of the standing notice of what is not saved, or "" when none shows. */
  const unsavedNotice = () =>
    inPage<string>(
      `return document.querySelector(".notice.is-standing .notice-text")?.textContent ?? ""`,
    );
  return {
    inPage,
    unsavedNotice,
    /** Pastes a note, which waits unsaved, and waits until the notice says quitting loses it. */
    async pasteUnsaved(): Promise<void> {
      await inPage(
        `const data = new DataTransfer();
         data.setData("text/plain", "# Quit while nothing is kept\\n\\nWords that wait.");
         document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
         return null;`,
      );
      await waitFor("the notice that quitting would lose it", async () =>
        warns(await unsavedNotice()) ? true : undefined,
      );
    },
    /** The question's text once it is asked. */
    asked: () =>
      waitFor("the question before quitting", () =>
        inPage<string | null>(
          `return document.querySelector(${JSON.stringify(question)})?.textContent ?? null`,
        ).then((text) => text ?? undefined),
      ),
    /** Clicks the question's button of this label, as the user does. */
    async choose(label: string): Promise<void> {
      const at = await inPage<{ x: number; y: number }>(
        `const button = [...document.querySelectorAll(${JSON.stringify(question + " button")})]
           .find((b) => b.textContent.trim() === ${JSON.stringify(label)});
         const r = button.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
      await session.app.movePointer(session.window, at);
      await xdotool("click", "1");
    },
  };
}

describe("quitting when what waits could not be kept aside", () => {
  useWindowManager();
  const disk = sharedDisk();
  const session = useRunningApp({ xWindow: true, prepare: (profile) => disk.prepare(profile) });
  const { inPage, unsavedNotice, asked, choose, pasteUnsaved } = pageOf(session);

  afterAll(async () => {
    await session.app?.stop();
    disk.unmount();
  });

  test("asks at the quit key and the close: kept open it keeps what waits, and it quits anyway", async (context) => {
    if (disk.blocking === undefined) context.skip(cannotBlock);
    await disk.fill(session.dataFolder);
    await pasteUnsaved();

    await focusWindow(session.window);
    await xdotool("key", "ctrl+q");
    expect(await asked()).toContain("If you quit now, they will be lost.");
    await choose("Keep Pellory open");
    await waitFor("the question answered", async () =>
      (await inPage<boolean>(`return document.querySelector(${JSON.stringify(question)}) === null`))
        ? true
        : undefined,
    );
    expect(session.app.child.exitCode).toBeNull();
    expect(warns(await unsavedNotice())).toBe(true);

    await focusWindow(session.window);
    await xdotool("key", "alt+F4");
    await asked();
    await choose("Quit anyway");
    expect((await session.app.exited).code).toBe(0);
  });
});

const cardWindow = "card-Quits-k1";

/** A note card on the canvas, for popping out. */
async function seedCard(dataFolder: string): Promise<void> {
  await writeDataFile(dataFolder, "canvases/Quits/Notes/Plan.md", "# Plan\n\nread the brief");
  await writeDataFile(dataFolder, "canvases/Quits/.pellory/cards/k1.json", {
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

describe("the quit key in a popped-out card's window, the main window closed", () => {
  useWindowManager();
  const disk = sharedDisk();
  const session = useRunningApp({
    xWindow: true,
    prepare: (profile) => disk.prepare(profile, seedCard),
  });
  const { inPage, asked, choose, pasteUnsaved } = pageOf(session);

  afterAll(async () => {
    await session.app?.stop();
    disk.unmount();
  });

  test("brings the main window back to ask when quitting would lose what waits", async (context) => {
    if (disk.blocking === undefined) context.skip(cannotBlock);
    const { app } = session;
    await waitFor("the card popped out from its menu", async () =>
      (await inPage<boolean>(
        `const card = document.querySelector(".near-card");
         if (!card) return false;
         const r = card.getBoundingClientRect();
         document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
           bubbles: true, cancelable: true, button: 2,
           clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
         const entry = [...document.querySelectorAll(".menu-item")]
           .find((item) => item.textContent.trim() === "Pop out");
         entry?.click();
         return entry !== undefined;`,
      ))
        ? true
        : undefined,
    );
    await waitFor("the card's window", async () =>
      (await app.windows()).includes(cardWindow) ? true : undefined,
    );
    await app.waitForPage(cardWindow);
    await inPage(`void window.__PELLORY_INTERNALS__.invoke("window.close"); return null;`);
    await waitFor("the main window hidden", async () =>
      (await app.windowInfo("main")).visible ? undefined : true,
    );
    await disk.fill(session.dataFolder);
    await pasteUnsaved();

    const cardX = await app.xWindow("Plan");
    await focusWindow(cardX);
    await xdotool("key", "ctrl+q");
    expect(await asked()).toContain("If you quit now, they will be lost.");
    expect((await app.windowInfo("main")).visible).toBe(true);
    // Out of the way of the question's buttons, which the main window shows.
    await xdotool("windowmove", cardX, "0", "0");
    await choose("Quit anyway");
    expect((await app.exited).code).toBe(0);
  });
});

const cannotBlock = "root that cannot mount a small file system writes through read-only folders";
