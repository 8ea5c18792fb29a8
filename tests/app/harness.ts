// Drives the real executable under X: starts it with a private profile (HOME and XDG folders in
// a temporary folder), talks to it over its test-control socket, and cleans up after it.
// The control protocol is documented in src/shell/test_control.hpp.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll } from "vitest";

export const pelloryBin = path.resolve(process.env.PELLORY_BIN ?? "build/pellory");

/** Start-up of WebKit under Xvfb takes a few seconds; this leaves room on a busy machine. */
const startTimeoutMs = 30_000;
const stopTimeoutMs = 5_000;
const pollEveryMs = 100;

export interface Profile {
  root: string;
  runtimeDir: string;
  controlPath: string;
  env: NodeJS.ProcessEnv;
}

export interface WindowInfo {
  label: string;
  visible: boolean;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  x: number;
  y: number;
  minimized: boolean;
  maximized: boolean;
  focused: boolean;
}

/** A fresh HOME with its own XDG folders; the runtime folder is private (0700) as the host expects. */
export async function makeProfile(): Promise<Profile> {
  const root = await mkdtemp(path.join(os.tmpdir(), "pellory-app-"));
  const folders = {
    HOME: path.join(root, "home"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
  };
  for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true });
  await chmod(folders.XDG_RUNTIME_DIR, 0o700);
  const controlPath = path.join(root, "control.sock");
  return {
    root,
    runtimeDir: folders.XDG_RUNTIME_DIR,
    controlPath,
    env: { ...process.env, ...folders, PELLORY_TEST_CONTROL: controlPath },
  };
}

/**
 * Records the usage question as answered (not sharing) in an earlier run, so that a run with a
 * service address does not start behind the first-run question.
 */
export async function answerUsageQuestion(profile: Profile): Promise<void> {
  const appData = path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop");
  await mkdir(appData, { recursive: true });
  const earlier = "2026-01-05T10:00:00.000Z";
  await writeFile(
    path.join(appData, "usage.json"),
    JSON.stringify({ firstRunAt: earlier, answeredAt: earlier, unsent: [] }),
  );
}

/** WebKit's helper processes may still write their caches for a moment after the app ends. */
export function removeProfile(profile: Profile): Promise<void> {
  return rm(profile.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Polls `probe` until it gives a value other than undefined. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined>,
  timeoutMs = startTimeoutMs,
): Promise<T> {
  const giveUpAt = Date.now() + timeoutMs;
  let lastError: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > giveUpAt) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ""}`);
    }
    await sleep(pollEveryMs);
  }
}

/** How long one control request may take before the caller hears it went unanswered. */
const requestTimeoutMs = 15_000;

type Reply = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

/** One connection to the test-control socket; replies are matched to requests by id. */
export class ControlClient {
  private nextId = 1;
  private buffered = "";
  private readonly pending = new Map<number, (reply: Reply) => void>();

  private constructor(private readonly socket: net.Socket) {
    socket.setEncoding("utf8");
    socket.on("data", (chunk: string) => this.receive(chunk));
    socket.on("close", () => {
      for (const settle of this.pending.values()) {
        settle({ id: 0, ok: false, error: "the control socket closed" });
      }
      this.pending.clear();
    });
  }

  static connect(socketPath: string): Promise<ControlClient> {
    return new Promise((resolve, reject) => {
      const socket = net.createConnection(socketPath);
      socket.once("connect", () => resolve(new ControlClient(socket)));
      socket.once("error", reject);
    });
  }

  /**
   * Sends one request. A script evaluated while its page navigates away may never be answered,
   * so a request gives up after `timeoutMs` and callers that poll simply ask again.
   */
  async request(message: Record<string, unknown>, timeoutMs = requestTimeoutMs): Promise<unknown> {
    const id = this.nextId++;
    let timer: NodeJS.Timeout | undefined;
    const reply = await new Promise<Reply>((settle) => {
      this.pending.set(id, settle);
      timer = setTimeout(() => {
        this.pending.delete(id);
        settle({
          id,
          ok: false,
          error: `no answer to ${String(message.op)} within ${timeoutMs} ms`,
        });
      }, timeoutMs);
      this.socket.write(JSON.stringify({ ...message, id }) + "\n");
    });
    clearTimeout(timer);
    if (!reply.ok) throw new Error(reply.error);
    return reply.value;
  }

  close(): void {
    this.socket.destroy();
  }

  private receive(chunk: string): void {
    this.buffered += chunk;
    for (let end = this.buffered.indexOf("\n"); end >= 0; end = this.buffered.indexOf("\n")) {
      const reply = JSON.parse(this.buffered.slice(0, end)) as Reply;
      this.buffered = this.buffered.slice(end + 1);
      this.pending.get(reply.id)?.(reply);
      this.pending.delete(reply.id);
    }
  }
}

export interface ExitResult {
  code: number | null;
  signal: NodeJS.Signals | null;
  stdout: string;
  stderr: string;
}

/** What the process has written so far. */
export interface Output {
  stdout: string;
  stderr: string;
}

function collectExit(child: ChildProcess, said: Output = { stdout: "", stderr: "" }) {
  child.stdout?.setEncoding("utf8").on("data", (text: string) => (said.stdout += text));
  child.stderr?.setEncoding("utf8").on("data", (text: string) => (said.stderr += text));
  return new Promise<ExitResult>((resolve) => {
    child.once("exit", (code, signal) => resolve({ code, signal, ...said }));
  });
}

/** Runs the executable to its end (for runs that are meant to end by themselves). */
export async function runToExit(
  args: string[],
  profile: Profile,
  timeoutMs = startTimeoutMs,
): Promise<ExitResult> {
  const child = spawn(pelloryBin, args, { env: profile.env, stdio: ["pipe", "pipe", "pipe"] });
  child.stdin?.end();
  const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
  const result = await collectExit(child);
  clearTimeout(timer);
  return result;
}

/** Pids of running pellory processes started with this profile's HOME. */
export async function instancesOf(profile: Profile): Promise<number[]> {
  const pids: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const [cmdline, environ, stat] = await Promise.all([
        readFile(`/proc/${entry}/cmdline`, "utf8"),
        readFile(`/proc/${entry}/environ`, "utf8"),
        readFile(`/proc/${entry}/stat`, "utf8"),
      ]);
      const zombie = stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
      if (zombie || cmdline.split("\0")[0] !== pelloryBin) continue;
      if (environ.split("\0").includes(`HOME=${profile.env.HOME}`)) pids.push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return pids;
}

/** The pointer events `RunningApp.pointerSeen` can wait for. */
export type PointerType = "pointermove" | "pointerdown" | "pointerup";

export class RunningApp {
  private constructor(
    readonly child: ChildProcess,
    readonly profile: Profile,
    readonly control: ControlClient,
    readonly exited: Promise<ExitResult>,
    /** What the application has written so far. */
    readonly said: Output,
  ) {}

  /** Starts the application (from another copy of the program if given) and waits until its
   * control socket answers. */
  static async start(profile: Profile, executable = pelloryBin): Promise<RunningApp> {
    const child = spawn(executable, [], { env: profile.env, stdio: ["ignore", "pipe", "pipe"] });
    const said: Output = { stdout: "", stderr: "" };
    const exited = collectExit(child, said);
    let ended: ExitResult | undefined;
    void exited.then((result) => {
      ended = result;
      // A crash is told with what the program said last, for the log of the run.
      if (
        ["SIGSEGV", "SIGABRT", "SIGBUS", "SIGTRAP", "SIGILL", "SIGFPE"].includes(
          result.signal ?? "",
        )
      ) {
        const last = result.stderr.split("\n").slice(-40).join("\n");
        console.error(`pellory crashed (${result.signal}):\n${last}`);
      }
    });
    const control = await waitFor("the control socket", async () => {
      if (ended) throw new Error(`pellory exited early: ${JSON.stringify(ended)}`);
      if (!existsSync(profile.controlPath)) return undefined;
      return ControlClient.connect(profile.controlPath);
    }).catch((error: unknown) => {
      child.kill("SIGKILL");
      throw error;
    });
    return new RunningApp(child, profile, control, exited, said);
  }

  /** Runs `js` as the body of an async function in the window's page and returns its result. */
  async evalIn<T = unknown>(window: string, js: string): Promise<T> {
    return (await this.control.request({ op: "eval", window, js })) as T;
  }

  async windowInfo(label: string): Promise<WindowInfo> {
    return (await this.control.request({ op: "window", window: label })) as WindowInfo;
  }

  async windows(): Promise<string[]> {
    return (await this.control.request({ op: "windows" })) as string[];
  }

  /** Waits until the page's main module has started (it marks the root element "ready"). */
  async waitForPage(window = "main"): Promise<void> {
    await waitFor(`the page of ${window}`, async () => {
      const ready = await this.evalIn<string | null>(
        window,
        "return document.documentElement.dataset.ready ?? null",
      );
      return ready === "1" ? true : undefined;
    });
  }

  /**
   * Runs `act` (a move or a click through xdotool) and waits until the window's page has seen
   * a pointer event of `type` at `at`: its handlers have run, so the next step meets a page
   * that has taken the move or the click.
   */
  async pointerSeen(
    type: PointerType,
    at: { x: number; y: number },
    act: () => Promise<unknown>,
    window = "main",
  ): Promise<void> {
    await this.evalIn(
      window,
      `const seen = (window.__pelloryTestPointer ??= {});
       if (!seen.watching) {
         seen.watching = true;
         for (const name of ["pointermove", "pointerdown", "pointerup"]) {
           window.addEventListener(name, (e) => {
             seen[name] = { x: Math.round(e.clientX), y: Math.round(e.clientY) };
           }, true);
         }
       }
       seen[${JSON.stringify(type)}] = null;
       return null;`,
    );
    await act();
    await waitFor(`the page to see a ${type} at ${at.x}, ${at.y}`, async () => {
      const point = await this.evalIn<{ x: number; y: number } | null>(
        window,
        `return window.__pelloryTestPointer[${JSON.stringify(type)}];`,
      );
      return point && point.x === at.x && point.y === at.y ? true : undefined;
    });
  }

  /**
   * Moves the pointer to `at` in the X window and waits until the page has seen it there. It
   * comes from a pixel beside, so that there is a move to see even when it already was there.
   */
  async movePointer(xWindow: string, at: { x: number; y: number }, window = "main"): Promise<void> {
    await this.pointerSeen(
      "pointermove",
      at,
      async () => {
        await xdotool("mousemove", "--window", xWindow, String(at.x + 1), String(at.y));
        await xdotool("mousemove", "--window", xWindow, String(at.x), String(at.y));
      },
      window,
    );
  }

  /**
   * Clicks `button` where the pointer is (at `at` in the page) and waits until the page has
   * seen the release there.
   */
  async click(at: { x: number; y: number }, button = "1", window = "main"): Promise<void> {
    await this.pointerSeen("pointerup", at, () => xdotool("click", button), window);
  }

  /** The X window id of the visible top-level window with this title. */
  async xWindow(title = "Pellory"): Promise<string> {
    return waitFor(`the X window "${title}"`, async () => {
      const ids = await xdotool(
        "search",
        "--all",
        "--onlyvisible",
        "--pid",
        String(this.child.pid),
        "--name",
        `^${title}$`,
      ).catch(() => "");
      return ids.split("\n").find((id) => id !== "") || undefined;
    });
  }

  async stop(): Promise<ExitResult> {
    this.control.close();
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill("SIGTERM");
      const timer = setTimeout(() => this.child.kill("SIGKILL"), stopTimeoutMs);
      const result = await this.exited;
      clearTimeout(timer);
      return result;
    }
    return this.exited;
  }
}

const execFileText = promisify(execFile);

export async function xdotool(...args: string[]): Promise<string> {
  const { stdout } = await execFileText("xdotool", args);
  return stdout.trim();
}

/** Writes folder/file, making its parents: text and bytes as they are, other values as JSON. */
export async function writeDataFile(folder: string, file: string, value: unknown): Promise<void> {
  const full = path.join(folder, file);
  await mkdir(path.dirname(full), { recursive: true });
  await writeFile(
    full,
    typeof value === "string" || value instanceof Uint8Array
      ? value
      : JSON.stringify(value, null, 2) + "\n",
  );
}

/** Seeds a data folder's own file and one canvas in it, the one the next start opens. */
export async function writeOpenCanvas(
  folder: string,
  canvas: string,
  created: string,
  canvasFields: Record<string, unknown> = {},
): Promise<void> {
  await writeDataFile(folder, "pellory.json", {
    formatVersion: 2,
    createdAt: created,
    lastOpenedCanvasId: canvas,
    settings: {},
  });
  await writeDataFile(folder, `canvases/${canvas}/.pellory/canvas.json`, {
    id: canvas,
    title: canvas,
    createdAt: created,
    ...canvasFields,
  });
}

/** The data folder a first start makes in the profile's home. */
export function defaultDataFolder(profile: Profile): string {
  return path.join(profile.root, "home", "Documents", "Pellory");
}

export interface AppSessionOptions {
  /** Readies the profile (seeds a data folder, sets its environment) before the start. */
  prepare?: (profile: Profile) => Promise<void>;
  /** Also finds the main X window, for tests that send keys and clicks through xdotool. */
  xWindow?: boolean;
  /** Leaves the first start to the tests (through `start`), for tests about what a start does. */
  startLater?: boolean;
  /** What each start runs instead of the program (a wrapper that runs it), if anything. */
  executable?: (profile: Profile) => string | undefined;
}

export interface AppSession {
  readonly profile: Profile;
  readonly app: RunningApp;
  /** The X window of the main page ("" unless asked for). */
  readonly window: string;
  /** The profile's default data folder. */
  readonly dataFolder: string;
  /**
   * Starts the application in the session's profile, its main page ready (and its X window
   * found when asked for): the first time, or again after it was stopped or ended.
   */
  start(): Promise<RunningApp>;
  /** Stops the application and starts it again in the same profile. */
  restart(): Promise<RunningApp>;
}

/**
 * One running application over a fresh profile for the tests of a describe block: started,
 * its main page ready, before them (unless they start it themselves); stopped and its profile
 * removed after them.
 */
export function useRunningApp(options: AppSessionOptions = {}): AppSession {
  let profile: Profile | undefined;
  let app: RunningApp | undefined;
  let window = "";
  const start = async () => {
    app = await RunningApp.start(profile!, options.executable?.(profile!));
    await app.waitForPage();
    if (options.xWindow) window = await app.xWindow();
    return app;
  };
  beforeAll(async () => {
    profile = await makeProfile();
    await options.prepare?.(profile);
    if (!options.startLater) await start();
  });
  afterAll(async () => {
    await app?.stop();
    if (profile) await removeProfile(profile);
  });
  return {
    start,
    async restart() {
      await app?.stop();
      return start();
    },
    get profile() {
      return profile!;
    },
    get app() {
      return app!;
    },
    get window() {
      return window;
    },
    get dataFolder() {
      return defaultDataFolder(profile!);
    },
  };
}

/**
 * Selects the canvas's only card with a click, as a user would, and opens it with Return. The
 * page must have taken the click before the key, so the key waits for the page's pointerup.
 */
export function openTheOnlyCard(session: AppSession): Promise<void> {
  return openCardWithReturn(session);
}

/** Selects a card (the only one when no id is given) with a click and opens it with Return. */
export async function openCardWithReturn(session: AppSession, cardId?: string): Promise<void> {
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const selector = JSON.stringify(
    cardId === undefined ? ".near-card" : `.near-card[data-card-id="${cardId}"]`,
  );
  const stage = await waitFor(`the card ${cardId ?? ""} on the canvas`, async () =>
    (cardId !== undefined ||
      (await inPage<number>("return document.querySelectorAll('.near-card').length")) === 1) &&
    (await inPage<boolean>(`return document.querySelector(${selector}) !== null`))
      ? inPage<{ x: number; y: number }>(
          `const r = document.querySelector(${selector}).getBoundingClientRect();
           return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 12) };`,
        )
      : undefined,
  );
  await focusWindow(session.window);
  await xdotool("mousemove", "--window", session.window, String(stage.x), String(stage.y));
  await session.app.pointerSeen("pointerup", stage, () => xdotool("click", "1"));
  await pressKeys(session.window, "Return");
}

/**
 * Gives the X window the keyboard focus: activated through the window manager when one runs,
 * else (a bare server has none to ask) focused directly.
 */
export async function focusWindow(xWindow: string): Promise<void> {
  await xdotool("windowactivate", "--sync", xWindow).catch(() =>
    xdotool("windowfocus", "--sync", xWindow),
  );
}

/**
 * Presses keys as a user does: real key events to the window with the focus, which the window
 * takes first. A key sent to a window by its id (xdotool key --window) is a synthetic event,
 * which a window managed by a window manager does not take.
 */
export async function pressKeys(xWindow: string, ...keys: string[]): Promise<void> {
  await focusWindow(xWindow);
  await xdotool("key", ...keys);
}
