// The data-folder dialog in the real application: a saved location that can't be read, a
// folder that has gone, or one whose settings file can't be read (a pipe, a file past the
// read bound) is settled at start without a restart (starting fresh in another folder leaves
// the one that could not be read as it was), and a move chosen in the settings copies the
// folder onto another file system with progress, then restarts there.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import {
  lstat,
  mkdir,
  mkdtemp,
  readdir,
  readFile,
  rm,
  truncate,
  writeFile,
} from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, test } from "vitest";
import {
  ControlClient,
  instancesOf,
  makeProfile,
  removeProfile,
  RunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type Profile,
} from "./harness";

/** The app-local folder of the default build, where the saved location lives. */
const appLocal = (profile: Profile) => path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop");
const recordFile = (profile: Profile) => path.join(appLocal(profile), "data-folder.json");
const defaultFolder = (profile: Profile) => path.join(profile.root, "home", "Documents", "Pellory");

/** A page script that asks `control` for something of the main page. */
type Page = { evalIn<T>(window: string, js: string): Promise<T> };

function controlPage(control: ControlClient): Page {
  return {
    evalIn: async <T>(window: string, js: string) =>
      (await control.request({ op: "eval", window, js })) as T,
  };
}

const dialogTitle = (page: Page) =>
  page.evalIn<string | null>(
    "main",
    `const dialog = document.querySelector(".data-folder");
    return dialog && !dialog.hidden ? dialog.querySelector(".data-folder-title").textContent : null;`,
  );

/** Presses a button of the page by its text, as a click would. */
function press(page: Page, text: string): Promise<boolean> {
  return page.evalIn<boolean>(
    "main",
    `const button = [...document.querySelectorAll("button")].find(
      (b) => b.textContent === ${JSON.stringify(text)} && b.offsetParent !== null);
    button?.click();
    return button !== undefined;`,
  );
}

const canvasTitle = (page: Page) =>
  page.evalIn<string | null>(
    "main",
    `return document.documentElement.dataset.ready === "1"
      ? document.querySelector(".switcher-name")?.textContent ?? null : null`,
  );

async function waitForTitle(page: Page, expected: string): Promise<void> {
  await waitFor(`the dialog "${expected}"`, async () =>
    (await dialogTitle(page).catch(() => null)) === expected ? true : undefined,
  );
}

let profile: Profile | undefined;
let app: RunningApp | undefined;
const leftovers: number[] = [];
const scratch: string[] = [];

afterEach(async () => {
  await app?.stop();
  app = undefined;
  for (const pid of leftovers.splice(0)) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  if (profile) {
    const ended = profile;
    await waitFor("the instances to end", async () =>
      (await instancesOf(ended)).length === 0 ? true : undefined,
    );
    await removeProfile(ended);
  }
  profile = undefined;
  for (const folder of scratch.splice(0)) await rm(folder, { recursive: true, force: true });
});

describe("settling the data folder at start", () => {
  test("an unreadable saved location asks, and the folder in Documents settles it", async () => {
    profile = await makeProfile();
    await mkdir(appLocal(profile), { recursive: true });
    await writeFile(recordFile(profile), "{not json");
    app = await RunningApp.start(profile);
    await waitForTitle(app, "Pellory can't read the saved folder location");
    expect(existsSync(defaultFolder(profile))).toBe(false);
    expect(await press(app, "Use the folder in Documents")).toBe(true);
    const running = app;
    expect(await waitFor("the canvas", async () => (await canvasTitle(running)) ?? undefined)).toBe(
      "My canvas",
    );
    expect(await dialogTitle(app)).toBeNull();
    expect(existsSync(recordFile(profile))).toBe(false);
    expect(existsSync(path.join(defaultFolder(profile), "pellory.json"))).toBe(true);
  });

  test("a missing folder is used once it is back and Try again is chosen", async () => {
    profile = await makeProfile();
    const drive = path.join(profile.root, "drive", "Pellory");
    await mkdir(appLocal(profile), { recursive: true });
    await writeFile(recordFile(profile), JSON.stringify({ path: drive }));
    app = await RunningApp.start(profile);
    await waitForTitle(app, "Pellory can't find your data folder");
    expect(await press(app, "Try again")).toBe(true);
    await waitFor("the note", async () => {
      const notes = await app!.evalIn<string[]>(
        "main",
        `return [...document.querySelectorAll(".data-folder-note")].map((p) => p.textContent)`,
      );
      return notes.includes("Pellory still can't find the folder.") ? true : undefined;
    });
    await mkdir(drive, { recursive: true });
    expect(await press(app, "Try again")).toBe(true);
    const running = app;
    expect(await waitFor("the canvas", async () => (await canvasTitle(running)) ?? undefined)).toBe(
      "My canvas",
    );
    expect(existsSync(path.join(drive, "pellory.json"))).toBe(true);
    expect(existsSync(defaultFolder(profile))).toBe(false);
  });
});

describe("a data folder whose settings file can't be read", () => {
  const pageTexts = (page: Page, selector: string) =>
    page.evalIn<string[]>(
      "main",
      `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`,
    );

  test("a chosen folder whose pellory.json is a pipe asks, and another folder settles it", async () => {
    profile = await makeProfile();
    const chosen = path.join(profile.root, "drive", "Pellory");
    await mkdir(chosen, { recursive: true });
    await promisify(execFile)("mkfifo", [path.join(chosen, "pellory.json")]);
    await mkdir(appLocal(profile), { recursive: true });
    await writeFile(recordFile(profile), JSON.stringify({ path: chosen }));
    app = await RunningApp.start(profile);
    await waitForTitle(app, "Pellory can't read your data folder");
    expect(await pageTexts(app, ".data-folder-path")).toEqual([path.join(chosen, "pellory.json")]);
    expect(await pageTexts(app, ".data-folder-note")).toEqual([
      expect.stringContaining("not a regular file"),
    ]);
    expect(await pageTexts(app, ".data-folder-actions button")).toEqual([
      "Use the folder in Documents",
      "Choose folder…",
      "Try again",
    ]);
    expect(await press(app, "Use the folder in Documents")).toBe(true);
    const running = app;
    expect(await waitFor("the canvas", async () => (await canvasTitle(running)) ?? undefined)).toBe(
      "My canvas",
    );
    expect(existsSync(path.join(defaultFolder(profile), "pellory.json"))).toBe(true);
  });

  test("a settings file past the read bound asks, and is read once it is dealt with", async () => {
    profile = await makeProfile();
    const folder = defaultFolder(profile);
    const manifest = path.join(folder, "pellory.json");
    await mkdir(folder, { recursive: true });
    // A sparse gigabyte: larger than the host reads, without taking the disk's room.
    await writeFile(manifest, "");
    await truncate(manifest, 1 << 30);
    app = await RunningApp.start(profile);
    await waitForTitle(app, "Pellory can't read your data folder");
    expect(await pageTexts(app, ".data-folder-path")).toEqual([manifest]);
    expect(await pageTexts(app, ".data-folder-note")).toEqual([
      expect.stringContaining("too large"),
    ]);
    // The folder is already the one in Documents, so there is no going back to it.
    expect(await pageTexts(app, ".data-folder-actions button")).toEqual([
      "Choose folder…",
      "Try again",
    ]);
    await rm(manifest);
    await writeFile(
      manifest,
      JSON.stringify({ formatVersion: 2, createdAt: "2026-01-05T10:00:00.000Z", settings: {} }),
    );
    expect(await press(app, "Try again")).toBe(true);
    const running = app;
    expect(await waitFor("the canvas", async () => (await canvasTitle(running)) ?? undefined)).toBe(
      "My canvas",
    );
    expect(await dialogTitle(app)).toBeNull();
  });
});

/** Files up to this size are compared by their bytes' hash; larger ones by their size. */
const hashedFileBytes = 1 << 20;

/** Every entry below `folder` with its kind and size, and a hash of each small file's bytes. */
async function listing(folder: string): Promise<string[]> {
  const names = await readdir(folder, { recursive: true });
  const lines = await Promise.all(
    names.map(async (name) => {
      const full = path.join(folder, name);
      const info = await lstat(full);
      if (info.isDirectory()) return `${name}/`;
      if (!info.isFile()) return `${name} (not a file, mode ${info.mode.toString(8)})`;
      if (info.size > hashedFileBytes) return `${name} ${info.size} bytes`;
      const hash = createHash("sha256")
        .update(await readFile(full))
        .digest("hex");
      return `${name} ${info.size} bytes ${hash}`;
    }),
  );
  return lines.sort();
}

describe("starting fresh elsewhere from a folder whose settings file can't be read", () => {
  const unreadable: [string, (manifest: string) => Promise<void>][] = [
    ["a pipe", (manifest) => promisify(execFile)("mkfifo", [manifest]).then(() => undefined)],
    [
      "a sparse gigabyte",
      async (manifest) => {
        await writeFile(manifest, "");
        await truncate(manifest, 1 << 30);
      },
    ],
  ];

  test.each(unreadable)(
    "with pellory.json %s, an empty folder chosen starts there and the old folder stays as it was",
    async (_kind, makeManifest) => {
      profile = await makeProfile();
      const old = path.join(profile.root, "drive", "Pellory");
      await writeOpenCanvas(old, "Reading", "2026-01-05T10:00:00.000Z");
      await writeDataFile(old, "canvases/Reading/Notes/Plan.md", "# Plan\n");
      const manifest = path.join(old, "pellory.json");
      await rm(manifest);
      await makeManifest(manifest);
      await mkdir(appLocal(profile), { recursive: true });
      await writeFile(recordFile(profile), JSON.stringify({ path: old }));
      const chosen = path.join(profile.root, "fresh");
      await mkdir(chosen);
      const fresh = path.join(chosen, "Pellory");

      app = await RunningApp.start(profile);
      await waitForTitle(app, "Pellory can't read your data folder");
      const before = await listing(old);
      expect(await press(app, "Choose folder…")).toBe(true);
      await pickFolder(chosen);
      await waitForTitle(app, "Start with an empty canvas?");
      expect(await press(app, "Start fresh")).toBe(true);
      const running = app;
      expect(
        await waitFor("the canvas", async () => (await canvasTitle(running)) ?? undefined),
      ).toBe("My canvas");
      expect(await dialogTitle(app)).toBeNull();
      expect(
        await app.evalIn(
          "main",
          `return (await window.__PELLORY_INTERNALS__.invoke("data_folder")).path`,
        ),
      ).toBe(fresh);
      expect(existsSync(path.join(fresh, "pellory.json"))).toBe(true);
      expect(existsSync(path.join(fresh, "canvases", "Reading"))).toBe(false);
      expect(await listing(old)).toEqual(before);
      // Nothing of this run is left in the folder it could not read, not even its lock.
      expect(before.some((line) => line.startsWith(".pellory.lock"))).toBe(false);
      expect(existsSync(path.join(fresh, ".pellory.lock"))).toBe(true);
      expect(JSON.parse(await readFile(recordFile(profile), "utf8"))).toEqual({ path: fresh });
    },
  );
});

/** Cards of the canvas "Reading", each a task written by an earlier run. */
const cardIds = ["k1", "k2", "k3", "k4", "k5"];
/** Enough bytes in enough files that the copy takes several progress intervals. */
const bulkFiles = 1500;
const bulkFileBytes = 48 * 1024;

async function seedDataFolder(folder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(folder, file, value);
  const created = "2026-01-05T10:00:00.000Z";
  await writeOpenCanvas(folder, "Reading", created);
  for (const [i, id] of cardIds.entries()) {
    await write(`canvases/Reading/.pellory/cards/${id}.json`, {
      id,
      title: `Task ${id}`,
      type: "task",
      rect: { x: i * 3, y: 0, w: 2, h: 1 },
      hours: 2,
      progress: 0,
      source: { kind: "manual" },
      estimate: { kind: "manual" },
      createdAt: created,
      updatedAt: created,
    });
  }
  const bulk = path.join(folder, "canvases", "Reading", "Files");
  await mkdir(bulk, { recursive: true });
  const bytes = Buffer.alloc(bulkFileBytes, 7);
  for (let i = 0; i < bulkFiles; i++) await writeFile(path.join(bulk, `part ${i}.bin`), bytes);
}

/** Answers the system's folder picker by typing the folder's path into its location field. */
async function pickFolder(folder: string): Promise<void> {
  const window = await waitFor("the folder picker", async () => {
    const ids = await xdotool("search", "--onlyvisible", "--name", "^Choose a location").catch(
      () => "",
    );
    return ids.split("\n").find(Boolean);
  });
  await xdotool("windowfocus", "--sync", window).catch(() => "");
  await xdotool("key", "--clearmodifiers", "ctrl+l");
  await xdotool("type", "--delay", "20", folder + "/");
  await xdotool("key", "Return");
}

describe("moving the data folder from the settings", () => {
  test("copies onto another file system with progress and restarts with every card", async () => {
    profile = await makeProfile();
    const old = defaultFolder(profile);
    await seedDataFolder(old);
    // A tmpfs is another file system than the temporary folder's, so the rename fails.
    const other = await mkdtemp("/dev/shm/pellory-move-");
    scratch.push(other);
    const target = path.join(other, "Pellory");

    app = await RunningApp.start(profile);
    await app.waitForPage();
    await app.evalIn(
      "main",
      `document.querySelector(".title-bar-tool[aria-label^='Settings']").click(); return null`,
    );
    expect(await press(app, "Change location…")).toBe(true);
    await pickFolder(other);
    await waitForTitle(app, "Move your data to this folder?");
    // Every text the progress paragraph shows is kept, in the page and in its local storage,
    // which the next start shares: on a busy machine the copy can end between two polls.
    await app.evalIn(
      "main",
      `window.progressSeen = [];
      localStorage.removeItem("test.progressSeen");
      new MutationObserver(() => {
        const text = document.querySelector(".data-folder-progress")?.textContent;
        if (!text) return;
        window.progressSeen.push(text);
        localStorage.setItem("test.progressSeen", JSON.stringify(window.progressSeen));
      }).observe(document.querySelector(".data-folder"), { subtree: true, childList: true, characterData: true });
      return null;`,
    );
    const oldPid = app.child.pid!;
    expect(await press(app, "Move data")).toBe(true);
    let seen: string[] = [];
    const running = app;
    await waitFor(
      "the restart",
      async () => {
        const now = await running
          .evalIn<string[]>("main", "return window.progressSeen")
          .catch(() => null);
        if (now) seen = now;
        return running.child.exitCode !== null ? true : undefined;
      },
      60_000,
    );
    expect((await app.exited).code).toBe(0);
    app = undefined;

    const pids = await waitFor("the new instance", async () => {
      const found = await instancesOf(profile!);
      return found.length > 0 && !found.includes(oldPid) ? found : undefined;
    });
    leftovers.push(...pids);
    const next = await waitFor("the new instance's control socket", () =>
      ControlClient.connect(profile!.controlPath),
    );
    const page = controlPage(next);
    expect(
      await waitFor(
        "the canvas",
        async () => (await canvasTitle(page).catch(() => null)) ?? undefined,
      ),
    ).toBe("Reading");
    const stored = await page.evalIn<string | null>(
      "main",
      `return localStorage.getItem("test.progressSeen")`,
    );
    if (seen.length === 0 && stored) seen = JSON.parse(stored) as string[];
    expect(seen.length).toBeGreaterThan(0);
    for (const text of seen) expect(text).toMatch(/^\d{1,3}% copied$/);
    expect(
      await page.evalIn(
        "main",
        `return (await window.__PELLORY_INTERNALS__.invoke("data_folder")).path`,
      ),
    ).toBe(target);
    next.close();

    const cards = await readdir(path.join(target, "canvases", "Reading", ".pellory", "cards"));
    expect(cards.sort()).toEqual(cardIds.map((id) => `${id}.json`));
    expect(await readdir(path.join(target, "canvases", "Reading", "Files"))).toHaveLength(
      bulkFiles,
    );
    // The restart was the next start: the old folder is gone and the record names the new one.
    expect(existsSync(old)).toBe(false);
    expect(JSON.parse(await readFile(recordFile(profile), "utf8"))).toEqual({ path: target });
  });
});
