// Where the time of an agent round trip goes, hop by hop, with the application running (run it
// inside xvfb-run) on a seeded canvas of N cards with agent access on. Each figure is taken in
// turn with the others, so that a busy moment of the machine weighs on all alike:
// - ping and read_canvas through `pellory --mcp` (client → relay → socket → page and back);
// - the same two straight on the agent socket, without the relay;
// - in the page: one `agent_reply` command carrying a line of read_canvas's size (the page →
//   host hop of the answer; the host drops it, as the connection is unknown), and the write of
//   the agent activity file that every successful tool call makes.
// Prints the median and 95th percentile of each. Nothing passes or fails on a time.
// PELLORY_BIN picks another build, to compare two in turn.
// Run after `npm run build` and the host build:
// node bench/agent-hops.mjs [--quick] [--calls=50] [--cards=5000]
import { spawn } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));

const calls = option("calls", 50, 3);
const cards = option("cards", 5000, 1000);

/** Loading a large canvas on a busy machine takes a while before the outline counts it all. */
const wholeCanvasTimeoutMs = 300_000;
/** The agent socket's name in the runtime folder. */
const agentSocketName = "pellory-agent.sock";

/** JSON-RPC over one line stream; answers by id. */
function lineClient(input, output) {
  const waiting = new Map();
  let nextId = 1;
  // A chunk is searched for a line feed once and a line decoded once, when it is whole, so a
  // large answer costs this client time in proportion to its size.
  let held = [];
  input.on("data", (chunk) => {
    let start = 0;
    for (let end = chunk.indexOf(10); end >= 0; end = chunk.indexOf(10, start)) {
      held.push(chunk.subarray(start, end));
      const message = JSON.parse(Buffer.concat(held).toString("utf8"));
      held = [];
      start = end + 1;
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    }
    if (start < chunk.length) held.push(chunk.subarray(start));
  });
  return (method, params) =>
    new Promise((done) => {
      const id = nextId++;
      waiting.set(id, done);
      output.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
}

function startRelay(env) {
  const child = spawn(harness.pelloryBin, ["--mcp"], { env, stdio: ["pipe", "pipe", "inherit"] });
  return { request: lineClient(child.stdout, child.stdin), end: () => child.stdin.end() };
}

async function connectSocket(runtimeDir) {
  const socket = net.createConnection(path.join(runtimeDir, agentSocketName));
  await new Promise((done, failed) => socket.once("connect", done).once("error", failed));
  socket.setNoDelay(true);
  return { request: lineClient(socket, socket), end: () => socket.end() };
}

const percentile = (sorted, p) =>
  sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: percentile(sorted, 0.5), p95: percentile(sorted, 0.95) };
}

async function timed(call) {
  const start = performance.now();
  await call();
  return performance.now() - start;
}

/** Runs in the page: the time of one command, measured there. */
const inPage = (command, args) => `
  const args = ${args};
  const start = performance.now();
  await window.__PELLORY_INTERNALS__.invoke(${JSON.stringify(command)}, args);
  return performance.now() - start;
`;

/**
 * Runs in the page: the time of one answer handed to the host as the bridge hands it, a text
 * body, or (a build that takes it as a JSON argument) the line inside the arguments.
 */
const replyInPage = (connection, line) => `
  const line = ${JSON.stringify(line)};
  const internals = window.__PELLORY_INTERNALS__;
  const start = performance.now();
  try {
    await internals.invokeBytes("agent_reply", line, { connection: "${connection}" });
  } catch {
    await internals.invoke("agent_reply", { connection: ${connection}, line });
  }
  return performance.now() - start;
`;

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
let direct;
try {
  const hello = { protocolVersion: "2025-06-18", clientInfo: { name: "bench" } };
  await relay.request("initialize", hello);
  const readCanvas = (client) =>
    client.request("tools/call", { name: "read_canvas", arguments: {} });
  let outline = "";
  await harness.waitFor(
    "the whole canvas",
    async () => {
      outline = (await readCanvas(relay)).result?.content?.[0]?.text ?? "";
      return outline.split("\n")[1]?.startsWith(`${cards} cards`) ? true : undefined;
    },
    wholeCanvasTimeoutMs,
  );
  direct = await connectSocket(profile.runtimeDir);
  await direct.request("initialize", hello);
  // A reply line of read_canvas's size, as the page hands it to the host.
  const replyLine = JSON.stringify({
    jsonrpc: "2.0",
    id: 1,
    result: { content: [{ type: "text", text: outline }], isError: false },
  });
  const unknownConnection = 2 ** 40;
  const hops = {
    "relay ping": () => timed(() => relay.request("ping", {})),
    "relay read_canvas": () => timed(() => readCanvas(relay)),
    "socket ping": () => timed(() => direct.request("ping", {})),
    "socket read_canvas": () => timed(() => readCanvas(direct)),
    "page agent_reply of that size": () =>
      app.evalIn("main", replyInPage(unknownConnection, replyLine)),
    "page activity file write": () =>
      app.evalIn(
        "main",
        inPage(
          "write_app_local_file",
          JSON.stringify({ name: "agent-activity.json", text: JSON.stringify({ bench: 1 }) }),
        ),
      ),
  };
  const times = Object.fromEntries(Object.keys(hops).map((name) => [name, []]));
  for (let i = 0; i < calls; i++) {
    for (const [name, hop] of Object.entries(hops)) times[name].push(await hop());
  }
  console.log(
    `${cards} cards, read_canvas answer ${replyLine.length} characters, ${calls} calls each:`,
  );
  for (const [name, list] of Object.entries(times)) {
    const { median, p95 } = summary(list);
    console.log(`  ${name}: median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms`);
  }
} finally {
  direct?.end();
  relay.end();
  await app.stop();
  await harness.removeProfile(profile);
}
