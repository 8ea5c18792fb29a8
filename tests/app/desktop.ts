// A private X server with openbox on it, for the tests that need a window manager: it places,
// frames and remembers windows as a desktop does, which a bare Xvfb does not. Each block of
// tests starts its own, so that no other test sees the manager.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll } from "vitest";
import { waitFor } from "./harness";

const execText = promisify(execFile);

/** The private server's screen: larger than the main window, so that it can be anywhere. */
export const desktopScreen = { width: 1600, height: 1000 };

/** Starts a private X server and answers its display name once it accepts clients. */
export async function startXServer(
  screen: { width: number; height: number } = desktopScreen,
): Promise<{ display: string; server: ChildProcess }> {
  const server = spawn(
    "Xvfb",
    // -noreset: a server resets when its last client leaves and refuses clients meanwhile.
    [
      "-displayfd",
      "3",
      "-screen",
      "0",
      `${screen.width}x${screen.height}x24`,
      "-nolisten",
      "tcp",
      "-noreset",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const number = await new Promise<string>((resolve, reject) => {
    let text = "";
    server.stdio[3]!.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    server.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { display: `:${number}`, server };
}

/** How long a server or manager asked to end may take before it is killed. */
const endWithinMs = 15_000;

/**
 * Ends a server or manager: asked with SIGTERM, then killed if it has not ended meanwhile (an
 * X server busy with a client on a loaded machine was seen to outlast a test file's hooks).
 */
export function stopProcess(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const kill = setTimeout(() => {
      console.warn(`${child.spawnfile} (${child.pid}) did not end on SIGTERM; killed`);
      child.kill("SIGKILL");
    }, endWithinMs);
    child.once("exit", () => {
      clearTimeout(kill);
      done();
    });
    child.kill("SIGTERM");
  });
}

/** Starts openbox on the current display and waits until it manages the screen. */
async function startOpenbox(): Promise<ChildProcess> {
  const running = spawn("openbox", ["--sm-disable"], {
    stdio: ["ignore", "ignore", "pipe"],
    env: process.env,
  });
  let said = "";
  running.stderr.setEncoding("utf8").on("data", (text: string) => (said += text));
  // The manager announces itself on the root window once it manages the screen.
  await waitFor("the window manager", async () => {
    if (running.exitCode !== null) throw new Error(`openbox ended (${running.exitCode}): ${said}`);
    const { stdout } = await execText("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
    return stdout.includes("window id") ? true : undefined;
  });
  return running;
}

/**
 * Runs the tests of the calling describe block on a private X server with openbox: DISPLAY
 * names it from before them until after them, so profiles made meanwhile start their
 * applications there. `ready` and `done` run inside that span (after the manager started,
 * before it stops).
 */
export function useWindowManager(
  hooks: { ready?: () => Promise<void>; done?: () => Promise<void> } = {},
): void {
  const display = process.env.DISPLAY;
  let xServer: ChildProcess | undefined;
  let manager: ChildProcess | undefined;
  beforeAll(async () => {
    const started = await startXServer();
    xServer = started.server;
    process.env.DISPLAY = started.display;
    manager = await startOpenbox();
    await hooks.ready?.();
  });
  afterAll(async () => {
    try {
      await hooks.done?.();
    } finally {
      await stopProcess(manager);
      await stopProcess(xServer);
      process.env.DISPLAY = display;
    }
  });
}
