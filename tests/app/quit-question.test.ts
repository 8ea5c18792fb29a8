// When the data folder takes no writes and Pellory's own folder, on the same full disk, cannot
// keep aside what waits either, quitting would lose it: the quit key and the window's close ask
// first. "Keep Pellory open" keeps the application, with what waits; "Quit anyway" quits.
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
    async prepare(profile: Profile): Promise<void> {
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
  return {
    inPage,
    /** The text of the standing notice of what is not saved, or "" when none shows. */
    unsavedNotice: () =>
      inPage<string>(
        `return document.querySelector(".notice.is-standing .notice-text")?.textContent ?? ""`,
      ),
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
  const { inPage, unsavedNotice, asked, choose } = pageOf(session);

  afterAll(async () => {
    await session.app?.stop();
    disk.unmount();
  });

  test("asks at the quit key and the close: kept open it keeps what waits, and it quits anyway", async (context) => {
    if (disk.blocking === undefined) context.skip(cannotBlock);
    await disk.fill(session.dataFolder);
    await inPage(
      `const data = new DataTransfer();
       data.setData("text/plain", "# Quit while nothing is kept\\n\\nWords that wait.");
       document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
       return null;`,
    );
    const warns = (text: string) =>
      text.includes("Quit while nothing is kept") && text.includes(notKeptAside);
    await waitFor("the notice that quitting would lose it", async () =>
      warns(await unsavedNotice()) ? true : undefined,
    );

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

const cannotBlock = "root that cannot mount a small file system writes through read-only folders";
