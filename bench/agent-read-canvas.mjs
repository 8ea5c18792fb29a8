// Round trips of the agent tool read_canvas through `pellory --mcp` with the application running
// (run it inside xvfb-run): an AI client's request goes through the relay, the agent socket and
// the page's protocol handler, and the canvas outline comes back. The data folder is seeded
// with a sample canvas of N cards and agent access on. Prints the median and the 95th
// percentile over the calls; nothing passes or fails on a time.
// Run after `npm run build` and the host build: node bench/agent-read-canvas.mjs [--calls=50] [--cards=100,5000]
import { spawn } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));

function argument(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg === undefined ? fallback : arg.split("=")[1];
}

const calls = Number(argument("calls", "50"));
const cardCounts = argument("cards", "100,5000").split(",").map(Number);
if (!(calls > 0) || !cardCounts.every((n) => n > 0))
  throw new Error("calls and cards must be positive");

/** A relay process and its answers by id. */
function startRelay(env) {
  const child = spawn(harness.pelloryBin, ["--mcp"], { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = new Map();
  let buffered = "";
  let nextId = 1;
  child.stdout.setEncoding("utf8").on("data", (chunk) => {
    buffered += chunk;
    for (let end = buffered.indexOf("\n"); end >= 0; end = buffered.indexOf("\n")) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    }
  });
  const request = (method, params) =>
    new Promise((done) => {
      const id = nextId++;
      waiting.set(id, done);
      child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
  return { child, request };
}

const percentile = (sorted, p) =>
  sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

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
      120_000,
    );
    const times = [];
    let bytes = 0;
    for (let i = 0; i < calls; i++) {
      const start = performance.now();
      const answer = await readCanvas();
      times.push(performance.now() - start);
      bytes = answer.result.content[0].text.length;
    }
    times.sort((a, b) => a - b);
    return { median: percentile(times, 0.5), p95: percentile(times, 0.95), bytes };
  } finally {
    relay.child.stdin.end();
    await app.stop();
    await harness.removeProfile(profile);
  }
}

for (const cards of cardCounts) {
  const { median, p95, bytes } = await measure(cards);
  console.log(
    `read_canvas through pellory --mcp, ${cards} cards (${bytes} characters): median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms over ${calls} calls`,
  );
}
