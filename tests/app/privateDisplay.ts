// Each file of whole-application tests runs on an X server of its own, so that files can run
// side by side: the pointer, the keyboard focus and the windows one file moves never meet
// another's. The server is made before the file's tests and ended after them; the session bus
// of the run is shared, as it holds no window.
import type { ChildProcess } from "node:child_process";
import { afterAll, beforeAll } from "vitest";
import { startXServer, stopProcess } from "./desktop";

/** The screen of the run's own server (tests/with-display.sh), which the tests were made on. */
const screen = { width: 1920, height: 1080 };

let server: ChildProcess | undefined;
const runDisplay = process.env.DISPLAY;

beforeAll(async () => {
  const started = await startXServer(screen);
  server = started.server;
  process.env.DISPLAY = started.display;
});

afterAll(async () => {
  await stopProcess(server);
  process.env.DISPLAY = runDisplay;
});
