import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, readdir, readFile, stat, unlink } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, test } from "vitest";
import {
  makeProfile,
  removeProfile,
  RunningApp,
  runToExit,
  sleep,
  waitFor,
  xdotool,
  type Profile,
  type WindowInfo,
} from "./harness";
import { useWindowManager } from "./desktop";

/** User and system CPU time of a process so far, in clock ticks (100 a second on Linux). */
async function cpuTicks(pid: number): Promise<number> {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]); // utime and stime
}

let profile: Profile | undefined;
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
  if (profile) await removeProfile(profile);
  profile = undefined;
});

/** Descriptors the application is left beyond those it holds when the peers arrive. */
const spareDescriptors = 24;

describe("the relay switch", () => {
  test("runs the relay: at the end of its input it exits 0, silent, with nothing of the application", async () => {
    profile = await makeProfile();
    const result = await runToExit(["--mcp"], profile);
    expect(result.code).toBe(0);
    expect(result.stdout).toBe("");
    expect(result.stderr).toBe("");
    expect(existsSync(profile.controlPath)).toBe(false);
    expect(existsSync(path.join(profile.runtimeDir, "pellory-instance.lock"))).toBe(false);
  });
});

describe("a start that cannot build the application", () => {
  test("says why on one line and exits with status 101", async () => {
    profile = await makeProfile();
    const { DISPLAY: _display, WAYLAND_DISPLAY: _wayland, ...withoutDisplay } = profile.env;
    const result = await runToExit([], { ...profile, env: withoutDisplay });
    expect(result.code).toBe(101);
    expect(result.stderr).toMatch(/^error while running HollowMere: .+\n$/);
    expect(existsSync(profile.controlPath)).toBe(false);
  });
});

describe("a second start", () => {
  test("hands a re-open to the running instance, which brings its window back", async () => {
    profile = await makeProfile();
    app = await RunningApp.start(profile);
    await app.waitForPage();
    const id = await app.xWindow();
    // Without a window manager under Xvfb, unmapping is what iconifying does at the X level.
    await xdotool("windowunmap", id);
    await waitFor("the window to be minimised", async () =>
      (await app!.windowInfo("main")).minimized ? true : undefined,
    );

    const second = await runToExit([], profile);
    expect(second).toMatchObject({ code: 0, stdout: "", stderr: "" });

    const info = await waitFor("the window to come back", async () => {
      const current = await app!.windowInfo("main");
      return !current.minimized && current.focused ? current : undefined;
    });
    expect(info).toMatchObject({ visible: true, width: 1280, height: 800 });
    expect(await app.windows()).toEqual(["main"]);
  });

  test("is answered beside hundreds of idle peers, with the descriptors used up, without spinning", async () => {
    profile = await makeProfile();
    app = await RunningApp.start(profile);
    await app.waitForPage();
    const pid = app.child.pid!;
    const socketPath = path.join(profile.runtimeDir, "pellory-instance.sock");
    // Leave the application a few descriptors beyond those it holds now (some more than it needs
    // for one answer: on a busy machine it may still be opening some of its own); the 300 idle
    // peers below use them all up either way.
    const open = (await readdir(`/proc/${pid}/fd`)).length;
    const limit = open + spareDescriptors;
    await promisify(execFile)("prlimit", [`--pid=${pid}`, `--nofile=${limit}:${limit}`]);
    const idle: net.Socket[] = [];
    for (let i = 0; i < 300; i++) {
      const peer = net.createConnection(socketPath);
      peer.on("error", () => {});
      idle.push(peer);
    }
    try {
      const before = await cpuTicks(pid);
      // A measure over a set span, not a wait: it checks that the idle peers spin nothing.
      await sleep(1000);
      const spent = (await cpuTicks(pid)) - before;
      // A loop retrying its accept at once keeps a core busy: about 100 ticks in that second.
      expect(spent).toBeLessThan(50);

      const second = await runToExit([], profile);
      expect(second).toMatchObject({ code: 0, stderr: "" });
      expect(app.child.exitCode).toBeNull();
    } finally {
      for (const peer of idle) peer.destroy();
    }
  });

  test("after a crash, the stale socket does not keep a new start from running", async () => {
    profile = await makeProfile();
    const crashed = await RunningApp.start(profile);
    crashed.child.kill("SIGKILL");
    await crashed.exited;
    expect(existsSync(path.join(profile.runtimeDir, "pellory-instance.sock"))).toBe(true);

    app = await RunningApp.start(profile);
    await app.waitForPage();
    expect(await app.windows()).toEqual(["main"]);
  });
});

describe("a second start under a window manager", () => {
  useWindowManager();

  test("brings a hidden main window back where it was, at its size", async () => {
    profile = await makeProfile();
    app = await RunningApp.start(profile);
    await app.waitForPage();
    const id = await app.xWindow();
    const running = app;
    // Somewhere the manager would not place a new window of its own accord.
    await xdotool("windowsize", id, "1000", "640");
    await xdotool("windowmove", id, "410", "270");
    const placed = await waitFor("the window at its new place", async () => {
      const info = await running.windowInfo("main");
      return info.x === 410 && info.y === 270 && info.width === 1000 && info.height === 640
        ? info
        : undefined;
    });
    // As closing it does while a card is out.
    await app.evalIn(
      "main",
      `void window.__PELLORY_INTERNALS__.invoke("window.hide"); return null;`,
    );
    await waitFor("the hidden window", async () =>
      (await running.windowInfo("main")).visible ? undefined : true,
    );

    const second = await runToExit([], profile);
    expect(second).toMatchObject({ code: 0, stdout: "", stderr: "" });
    const back = await waitFor("the window to come back", async () => {
      const info = await running.windowInfo("main");
      return info.visible && info.focused ? info : undefined;
    });
    const where = (info: WindowInfo) => [info.x, info.y, info.width, info.height];
    expect(where(back)).toEqual(where(placed));
    // The manager has it there too, not only the toolkit's record of it.
    const geometry = await xdotool("getwindowgeometry", "--shell", id);
    expect(geometry).toContain("X=410\nY=270\nWIDTH=1000\nHEIGHT=640");
  });
});

/** Every entry below `folder` with its size and modification time. */
async function snapshot(folder: string): Promise<string[]> {
  const entries = await readdir(folder, { recursive: true });
  const described = await Promise.all(
    entries.map(async (name) => {
      const info = await stat(path.join(folder, name));
      return `${name} ${info.size} ${info.mtimeMs}`;
    }),
  );
  return described.sort();
}

/** The same HOME seen from another session: its own runtime folder and test channel. */
async function withOtherRuntime(profile: Profile): Promise<Profile> {
  const runtimeDir = path.join(profile.root, "other-runtime");
  await mkdir(runtimeDir, { recursive: true });
  await chmod(runtimeDir, 0o700);
  const controlPath = path.join(profile.root, "other-control.sock");
  return {
    ...profile,
    runtimeDir,
    controlPath,
    // This start gets as far as the toolkit, whose accessibility bridge may warn on a slow bus.
    env: {
      ...profile.env,
      XDG_RUNTIME_DIR: runtimeDir,
      PELLORY_TEST_CONTROL: controlPath,
      NO_AT_BRIDGE: "1",
    },
  };
}

describe("a second start with another runtime folder on the same data folder", () => {
  let dataFolder = "";

  async function startFirst(): Promise<string[]> {
    profile = await makeProfile();
    dataFolder = path.join(profile.env.HOME!, "Documents", "Pellory");
    app = await RunningApp.start(profile);
    await app.waitForPage();
    // The first instance's own start-up writes end with the opened canvas named in the
    // manifest, after the canvas itself; the second one starts after them.
    await waitFor("the start-up writes", async () => {
      const manifest = JSON.parse(await readFile(path.join(dataFolder, "pellory.json"), "utf8"));
      const canvas = path.join(dataFolder, "canvases", "My canvas", ".pellory", "canvas.json");
      return manifest.lastOpenedCanvasId && existsSync(canvas) ? true : undefined;
    });
    return snapshot(dataFolder);
  }

  test("hands a re-open to the instance that holds the folder and writes nothing", async () => {
    const before = await startFirst();
    const id = await app!.xWindow();
    await xdotool("windowunmap", id);
    await waitFor("the window to be minimised", async () =>
      (await app!.windowInfo("main")).minimized ? true : undefined,
    );

    const second = await runToExit([], await withOtherRuntime(profile!));
    expect(second).toMatchObject({ code: 0, stdout: "", stderr: "" });
    await waitFor("the window to come back", async () =>
      (await app!.windowInfo("main")).minimized ? undefined : true,
    );
    expect(await snapshot(dataFolder)).toEqual(before);
  });

  test("names the holder and exits without writing when it cannot be reached", async () => {
    const before = await startFirst();
    await unlink(path.join(profile!.runtimeDir, "pellory-instance.sock"));

    const second = await runToExit([], await withOtherRuntime(profile!));
    expect(second).toMatchObject({
      code: 1,
      stdout: "",
      stderr: `${dataFolder} is in use by another running Pellory (process ${app!.child.pid}).\n`,
    });
    expect(await snapshot(dataFolder)).toEqual(before);
    expect(existsSync(path.join(profile!.root, "other-runtime", "pellory-instance.sock"))).toBe(
      false,
    );
  });
});

/** Whether the page's local storage on disk holds `value` (stored as UTF-16 text). */
async function localStorageHolds(profile: Profile, value: string): Promise<true | undefined> {
  const folder = path.join(
    profile.env.XDG_DATA_HOME!,
    "app.pellory.desktop",
    "webview",
    "localstorage",
  );
  const wanted = Buffer.from(value, "utf16le");
  for (const name of await readdir(folder).catch(() => [] as string[])) {
    const bytes = await readFile(path.join(folder, name)).catch(() => Buffer.alloc(0));
    if (bytes.includes(wanted)) return true;
  }
  return undefined;
}

describe("a restart", () => {
  test("keeps the page's local storage", async () => {
    profile = await makeProfile();
    const first = await RunningApp.start(profile);
    await first.waitForPage();
    await first.evalIn("main", `localStorage.setItem("probe", "kept"); return null`);
    // WebKit writes local storage to disk shortly after a change, not at once: its database
    // (or the database's log) holds the value once it has.
    await waitFor("the stored value on disk", () => localStorageHolds(profile!, "kept"));
    await first.stop();

    app = await RunningApp.start(profile);
    await app.waitForPage();
    expect(await app.evalIn("main", `return localStorage.getItem("probe")`)).toBe("kept");
  });
});
