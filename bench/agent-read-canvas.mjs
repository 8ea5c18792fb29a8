// Round trips of the agent tool read_canvas through `pellory --mcp` with the application running
// (run it inside xvfb-run): an AI client's request goes through the relay, the agent socket and
// the page's protocol handler, and the canvas outline comes back. The data folder is seeded
// with a sample canvas of N cards and agent access on. A `ping` over the same link, taken in
// turn with the calls, is the floor: prints the median and the 95th percentile of both for
// each card count, then how the time of read_canvas above the ping grows with the cards.
// Nothing passes or fails on a time. PELLORY_BIN picks another build, to compare two in turn.
// Run after `npm run build` and the host build:
// node bench/agent-read-canvas.mjs [--quick] [--calls=50] [--cards=1000,5000,20000]
import { spawn } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { numbers, option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));

const calls = option("calls", 50, 3);
const cardCounts = numbers("cards", [1000, 5000, 20000]);

/**
 * Parses each line of a byte stream as JSON. A chunk is searched for a line feed only once and
 * the bytes of a line are decoded once, when it is whole: an answer of a megabyte comes in
 * many chunks, and scanning and decoding all that came before at each one would cost the
 * client more than the answer cost the application.
 */
function receiveLines(stream, onMessage) {
  let held = [];
  stream.on("data", (chunk) => {
    let start = 0;
    for (let end = chunk.indexOf(10); end >= 0; end = chunk.indexOf(10, start)) {
      held.push(chunk.subarray(start, end));
      onMessage(JSON.parse(Buffer.concat(held).toString("utf8")));
      held = [];
      start = end + 1;
    }
    if (start < chunk.length) held.push(chunk.subarray(start));
  });
}

/** A relay process and its answers by id. */
function startRelay(env) {
  const child = spawn(harness.pelloryBin, ["--mcp"], { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = new Map();
  let nextId = 1;
  receiveLines(child.stdout, (message) => {
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  const request = (method, params) =>
    new Promise((done) => {
      const id = nextId++;
      waiting.set(id, done);
      child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
  return { child, request };
}

/** Loading 20,000 cards on a busy machine takes a while before the outline counts them all. */
const wholeCanvasTimeoutMs = 300_000;

const percentile = (sorted, p) =>
  sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: percentile(sorted, 0.5), p95: percentile(sorted, 0.95) };
}

/** Round-trip time of one request, in milliseconds. */
async function timed(call) {
  const start = performance.now();
  const answer = await call();
  return { ms: performance.now() - start, answer };
}

async function measure(cards) {
  const profile = await harness.makeProfile();
  const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
  await mkdir(dataFolder, { recursive: true });
  await seeding.seedDataFolder(dataFolder, cards);
  const manifestPath = path.join(dataFolder, "pellory.json");
  const manifest = JSON.parse(await readFile(manifestPath, "utf8"));
  manifest.settings = { ...manifest.settings, agentAccess: true };
  await writeFile(manifestPath, JSON.stringify(manifest, null, 2) + "\n");
  const app = await harness.RunningApp.start(profile);
  const relay = startRelay(profile.env);
  try {
    await relay.request("initialize", {
      protocolVersion: "2025-06-18",
      clientInfo: { name: "bench" },
    });
    const readCanvas = () => relay.request("tools/call", { name: "read_canvas", arguments: {} });
    // The page starts and the canvas loads in batches: wait until the outline counts every card.
    await harness.waitFor(
      "the whole canvas",
      async () => {
        const text = (await readCanvas()).result?.content?.[0]?.text ?? "";
        return text.split("\n")[1]?.startsWith(`${cards} cards`) ? true : undefined;
      },
      wholeCanvasTimeoutMs,
    );
    const ping = () => relay.request("ping", {});
    const pings = [];
    const reads = [];
    let bytes = 0;
    // In turn, so that a busy moment of the machine weighs on both alike.
    for (let i = 0; i < calls; i++) {
      pings.push((await timed(ping)).ms);
      const { ms, answer } = await timed(readCanvas);
      reads.push(ms);
      bytes = answer.result.content[0].text.length;
    }
    return { ping: summary(pings), read: summary(reads), bytes };
  } finally {
    relay.child.stdin.end();
    await app.stop();
    await harness.removeProfile(profile);
  }
}

const ms = (value) => `${value.toFixed(1)} ms`;
const results = [];
for (const cards of cardCounts) {
  const { ping, read, bytes } = await measure(cards);
  results.push({ cards, ping, read });
  console.log(
    `${cards} cards (${bytes} characters), ${calls} calls each through pellory --mcp: ` +
      `read_canvas median ${ms(read.median)}, p95 ${ms(read.p95)}; ` +
      `ping median ${ms(ping.median)}, p95 ${ms(ping.p95)}; ` +
      `read_canvas p95 / (3 × ping p95 + 10 ms) = ${(read.p95 / (3 * ping.p95 + 10)).toFixed(2)}`,
  );
}
// Linear growth keeps the time above the ping per thousand cards about the same.
for (const { cards, ping, read } of results) {
  const above = read.median - ping.median;
  console.log(
    `growth: ${cards} cards, read_canvas above ping ${ms(above)} = ${ms((1000 * above) / cards)} per 1,000 cards`,
  );
}
