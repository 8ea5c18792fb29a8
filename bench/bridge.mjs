// Round trips through the command bridge of the real executable under X (run it inside
// `xvfb-run -a`): a trivial command, and a 1 MiB raw-bytes call (`write_data_bytes` into the
// data folder of a temporary profile). Each call is timed in the page, from the call to its
// answer; prints the median and the 99th percentile in milliseconds.
// Run: xvfb-run -a node bench/bridge.mjs [--calls=1000]
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, rm } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const bin = path.resolve(process.env.PELLORY_BIN ?? "build/pellory");
const callsArg = process.argv.find((a) => a.startsWith("--calls="));
const calls = callsArg ? Number(callsArg.split("=")[1]) : 1000;
if (!(calls > 0)) throw new Error("--calls must be a positive number");
const mebibyte = 1 << 20;

async function profile() {
  const root = await mkdtemp(path.join(os.tmpdir(), "pellory-bench-"));
  const env = { ...process.env, PELLORY_TEST_CONTROL: path.join(root, "control.sock") };
  for (const [key, name] of [
    ["HOME", "home"],
    ["XDG_DATA_HOME", "data"],
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_CACHE_HOME", "cache"],
    ["XDG_RUNTIME_DIR", "runtime"],
  ]) {
    env[key] = path.join(root, name);
    await mkdir(env[key], { recursive: true });
  }
  await chmod(env.XDG_RUNTIME_DIR, 0o700);
  return { root, env };
}

function connect(socketPath) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath);
    socket.once("error", reject);
    socket.once("connect", () => {
      let buffered = "";
      let nextId = 1;
      const pending = new Map();
      socket.setEncoding("utf8");
      socket.on("data", (chunk) => {
        buffered += chunk;
        for (let end = buffered.indexOf("\n"); end >= 0; end = buffered.indexOf("\n")) {
          const reply = JSON.parse(buffered.slice(0, end));
          buffered = buffered.slice(end + 1);
          pending.get(reply.id)?.(reply);
          pending.delete(reply.id);
        }
      });
      const evalIn = (js) =>
        new Promise((settle, fail) => {
          const id = nextId++;
          pending.set(id, (reply) =>
            reply.ok ? settle(reply.value) : fail(new Error(reply.error)),
          );
          socket.write(JSON.stringify({ id, op: "eval", window: "main", js }) + "\n");
        });
      resolve({ evalIn, close: () => socket.destroy() });
    });
  });
}

async function until(what, probe, timeoutMs = 30_000) {
  const giveUp = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch {
      // not yet
    }
    if (Date.now() > giveUp) throw new Error(`timed out waiting for ${what}`);
    await new Promise((wait) => setTimeout(wait, 100));
  }
}

// Runs in the page: `calls` timed round trips of one call.
const timedCalls = (call) => `
  const internals = window.__PELLORY_INTERNALS__;
  const folder = (await internals.invoke("data_folder")).path;
  const bytes = new Uint8Array(${mebibyte}).map((_, i) => i & 255);
  const times = [];
  for (let i = 0; i < ${calls}; i++) {
    const start = performance.now();
    await ${call};
    times.push(performance.now() - start);
  }
  return times;`;

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = times.reduce((sum, time) => sum + time, 0) / times.length;
  // WebKit coarsens page timers to whole milliseconds; the mean shows what lies below that.
  return `median ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, mean ${mean.toFixed(3)} ms`;
}

const { root, env } = await profile();
const child = spawn(bin, [], { env, stdio: "ignore" });
try {
  const control = await until("the control socket", async () =>
    existsSync(env.PELLORY_TEST_CONTROL) ? connect(env.PELLORY_TEST_CONTROL) : undefined,
  );
  await until("the page", async () =>
    (await control.evalIn("return document.documentElement.dataset.ready ?? null")) === "1"
      ? true
      : undefined,
  );
  const trivial = await control.evalIn(timedCalls(`internals.invoke("window.is_visible")`));
  console.log(`trivial command (window.is_visible), ${calls} calls: ${summary(trivial)}`);
  const raw = await control.evalIn(
    timedCalls(
      `internals.invokeBytes("write_data_bytes", bytes, { path: encodeURIComponent(folder + "/bench.bin") })`,
    ),
  );
  console.log(`1 MiB raw-bytes call (write_data_bytes), ${calls} calls: ${summary(raw)}`);
  control.close();
} finally {
  child.kill("SIGTERM");
  await new Promise((done) => child.once("exit", done));
  await rm(root, { recursive: true, force: true });
}
