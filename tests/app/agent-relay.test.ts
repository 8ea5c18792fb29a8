// The whole application driven as an AI client drives it: a client speaking JSON-RPC lines to
// `pellory --mcp` with a private HOME. The relay answers the handshake itself, starts the
// application when a tool is called, and passes the tools through to the running page.
import http from "node:http";
import net, { type AddressInfo } from "node:net";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { accessRefusalText } from "../../ui/src/agents/mcpHandler";
import { sampleScene } from "../../ui/src/model/sample";
import { DataFolderFileStore } from "../../ui/src/storage/dataFolderFileStore";
import { DataStore } from "../../ui/src/storage/dataStore";
import { nodeShell } from "../../ui/src/storage/testing/nodeShell";
import {
  ControlClient,
  defaultDataFolder,
  makeProfile,
  removeProfile,
  RunningApp,
  sleep,
  waitFor,
  type Profile,
} from "./harness";
import { RelayClient } from "./relayClient";

async function control(profile: Profile): Promise<ControlClient> {
  return waitFor("the control socket", () => ControlClient.connect(profile.controlPath));
}

const evalMain = (client: ControlClient, js: string) =>
  client.request({ op: "eval", window: "main", js });
const invokeJs = (command: string) =>
  `return await window.__PELLORY_INTERNALS__.invoke(${JSON.stringify(command)}, {});`;

/** Whether nothing listens on a Unix socket any more. */
function refuses(socketPath: string): Promise<boolean> {
  return new Promise((done) => {
    const socket = net.createConnection(socketPath);
    socket.once("connect", () => (socket.destroy(), done(false)));
    socket.once("error", () => done(true));
  });
}

/**
 * Ends the running application the way the page's own quit does, so its writes land first,
 * and waits until its agent socket no longer answers.
 */
async function quitApp(profile: Profile): Promise<void> {
  const client = await control(profile);
  await evalMain(
    client,
    `setTimeout(() => window.__PELLORY_INTERNALS__.invoke("quit", {}), 50); return true;`,
  );
  client.close();
  const agentSocket = path.join(profile.runtimeDir, "pellory-agent.sock");
  await waitFor("the application to end", async () =>
    (await refuses(agentSocket)) && (await refuses(profile.controlPath)) ? true : undefined,
  );
}

const plan = [
  "# Pellory plan: Learn Rust",
  "",
  "Work through the basics, in order.",
  "",
  "1. goal: Read the book chapters (6h)",
  "2. goal: Build a small CLI",
  "   - Parse arguments (1h)",
  "   - Write tests (2h)",
].join("\n");

describe("pellory --mcp as an AI client uses it", () => {
  let profile: Profile;
  let relay: RelayClient;

  beforeAll(async () => {
    profile = await makeProfile();
    relay = RelayClient.start(profile);
  });

  afterAll(async () => {
    await quitApp(profile).catch(() => undefined);
    await relay.end();
    await removeProfile(profile);
  });

  test("answers the handshake itself, starts the app for a tool, and works once access is on", async () => {
    const hello = await relay.request("initialize", {
      protocolVersion: "2025-03-26",
      clientInfo: { name: "Test Client" },
    });
    expect(hello.result.protocolVersion).toBe("2025-03-26");
    expect(hello.result.serverInfo).toEqual({
      name: "pellory",
      title: "Pellory",
      version: "0.4.3",
    });
    const tools = await relay.request("tools/list");
    expect(tools.result.tools.map((t: { name: string }) => t.name)).toEqual([
      "read_canvas",
      "add_plan",
    ]);

    // The application is not running: the call starts it, and access is off by default.
    expect(await relay.tool("read_canvas")).toEqual({ text: accessRefusalText, isError: true });

    // The user turns access on: here by the setting in the data folder's manifest.
    const client = await control(profile);
    const folder = ((await evalMain(client, invokeJs("data_folder"))) as { path: string }).path;
    client.close();
    await quitApp(profile);
    const manifestPath = path.join(folder, "pellory.json");
    const manifest = JSON.parse(await readFile(manifestPath, "utf8"));
    manifest.settings = { ...manifest.settings, agentAccess: true };
    await writeFile(manifestPath, JSON.stringify(manifest, null, 2) + "\n");

    // The next call starts the application again and hands the replayed handshake over first.
    expect(await relay.tool("read_canvas")).toEqual({
      text: "Canvas: My canvas\nThis canvas has no cards.",
      isError: false,
    });

    const added = await relay.tool("add_plan", { plan });
    expect(added).toEqual({
      text: "Added \u201cLearn Rust\u201d to \u201cMy canvas\u201d as a group of 3 cards. The user can undo this in one step. Arrows connect the numbered items in sequence.",
      isError: false,
    });
    expect((await relay.tool("add_plan", { plan: "just words" })).isError).toBe(true);

    const canvas = path.join(folder, "canvases", "My canvas");
    expect(await readFile(path.join(canvas, "Notes", "Learn Rust.md"), "utf8")).toBe(
      "# Learn Rust\n\nWork through the basics, in order.\n",
    );
    expect(await readFile(path.join(canvas, "Notes", "Build a small CLI.md"), "utf8")).toBe(
      "# Build a small CLI\n",
    );
    const cards = await waitFor("the card files", async () => {
      const names = await readdir(path.join(canvas, ".pellory", "cards")).catch(() => []);
      return names.length === 3 ? names : undefined;
    });
    const records = await Promise.all(
      cards.map(async (name) =>
        JSON.parse(await readFile(path.join(canvas, ".pellory", "cards", name), "utf8")),
      ),
    );
    const cli = records.find((card) => card.title === "Build a small CLI");
    expect(cli.hours).toBe(3);
    expect(cli.units.map((unit: { title: string }) => unit.title)).toEqual([
      "Parse arguments",
      "Write tests",
    ]);

    const outline = (await relay.tool("read_canvas")).text.split("\n");
    expect(outline.slice(0, 2)).toEqual(["Canvas: My canvas", "3 cards · 9h total · 9h remaining"]);
    expect(outline).toContain(
      "- Goal: Read the book chapters · 6h, set by user · Not started · then: Build a small CLI",
    );
    // A read of the same canvas comes out the same, and a change shows in the next one.
    expect((await relay.tool("read_canvas")).text.split("\n")).toEqual(outline);
    expect((await relay.tool("add_plan", { plan })).isError).toBe(false);
    const grown = (await relay.tool("read_canvas")).text;
    expect(grown.split("\n")[1]).toBe("6 cards · 18h total · 18h remaining");
    expect((await relay.tool("read_canvas")).text).toBe(grown);

    const activity = JSON.parse(
      await readFile(
        path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop", "agent-activity.json"),
        "utf8",
      ),
    );
    expect(Object.keys(activity)).toEqual(["Test Client"]);
  });

  test("a plan added while the Progress page is shown brings the user to the canvas", async () => {
    const client = await control(profile);
    const shown = async () =>
      (await evalMain(
        client,
        `return {
          progress: !document.querySelector("section.progress").hidden,
          place: document.querySelector(".title-bar-places .is-active")?.textContent ?? null,
        };`,
      )) as { progress: boolean; place: string | null };
    await evalMain(
      client,
      `[...document.querySelectorAll(".title-bar-places button")].find((b) => b.textContent === "Progress").click();
      return null;`,
    );
    expect(await shown()).toEqual({ progress: true, place: "Progress" });

    const added = await relay.tool("add_plan", {
      plan: "# Pellory plan: Garden\n\n- goal: Dig the beds (2h)",
    });
    expect(added.text).toMatch(/^Added \u201cGarden\u201d to \u201cMy canvas\u201d as a group of /);
    // The window changes place before the tool answers.
    expect(await shown()).toEqual({ progress: false, place: "Canvas" });
    client.close();
  });

  test("a new relay is answered while the agent socket is full of silent connections", async () => {
    const agentSocket = path.join(profile.runtimeDir, "pellory-agent.sock");
    // As many as the application serves at once, each connected and never a word. A connect
    // that finds the socket's short queue full is made again once the application took others.
    const connectSilent = (): Promise<net.Socket> =>
      new Promise((connected, failed) => {
        const peer = net.createConnection(agentSocket);
        peer.once("connect", () => connected(peer));
        peer.once("error", (error: NodeJS.ErrnoException) =>
          error.code === "EAGAIN"
            ? setImmediate(() => connectSilent().then(connected, failed))
            : failed(error),
        );
      });
    const silent: net.Socket[] = [];
    while (silent.length < 64) silent.push(await connectSilent());
    const closed = silent.map(
      (peer) => new Promise<boolean>((done) => peer.once("close", () => done(true))),
    );
    const fresh = RelayClient.start(profile);
    try {
      await fresh.request("initialize", {
        protocolVersion: "2025-06-18",
        clientInfo: { name: "Late" },
      });
      const outline = await fresh.tool("read_canvas");
      expect(outline.isError).toBe(false);
      expect(outline.text).toMatch(/^Canvas: My canvas\n/);
      // The oldest silent connection gave way for it.
      expect(await closed[0]).toBe(true);
    } finally {
      for (const peer of silent) peer.destroy();
      await fresh.end();
    }
  });
});

describe("the agent tools' usage marks while the user shares usage", () => {
  let profile: Profile;
  let app: RunningApp;
  let relay: RelayClient;
  let service: http.Server;

  beforeAll(async () => {
    // The usage reporter runs only with a service to post to; nothing is posted this week.
    service = http.createServer((_req, res) => res.writeHead(200).end());
    await new Promise<void>((done) => service.listen(0, "127.0.0.1", done));
    profile = await makeProfile();
    profile.env.PELLORY_TEST_SERVICE_URL = `http://127.0.0.1:${(service.address() as AddressInfo).port}`;
    app = await RunningApp.start(profile);
    await app.waitForPage();
  });

  afterAll(async () => {
    await relay?.end();
    await app?.stop();
    await new Promise((done) => service?.close(done));
    if (profile) await removeProfile(profile);
  });

  const usageWeek = async () => {
    const file = path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop", "usage.json");
    const record = JSON.parse(await readFile(file, "utf8").catch(() => "{}"));
    return record.week as { features: string[]; routes: string[] } | undefined;
  };

  test("read_canvas and add_plan are counted in the week's features and routes", async () => {
    const press = (selector: string, text: string) =>
      app.evalIn(
        "main",
        `[...document.querySelectorAll(${JSON.stringify(selector)})]
          .find((b) => b.textContent === ${JSON.stringify(text)}).click();
        return null;`,
      );
    await waitFor("the first-run question", async () =>
      (await app.evalIn<boolean>("main", `return document.querySelector(".first-run") !== null;`))
        ? true
        : undefined,
    );
    await press(".first-run-actions button", "Share usage data");
    await waitFor("the week's record", usageWeek);
    // The user lets another app in, which turns agent access on.
    await app.evalIn(
      "main",
      `document.querySelector(".title-bar-tool[aria-label^='Settings']").click(); return null;`,
    );
    await press(".settings-category", "AI agents");
    await press('[aria-label="Another app"] button', "On");

    relay = RelayClient.start(profile);
    await relay.request("initialize", { protocolVersion: "2025-06-18", clientInfo: { name: "T" } });
    expect((await relay.tool("read_canvas")).isError).toBe(false);
    expect(
      (await relay.tool("add_plan", { plan: "# Pellory plan: Walk\n\n- goal: Walk (1h)" })).isError,
    ).toBe(false);
    const week = await waitFor("the marks in the week's record", async () => {
      const now = await usageWeek();
      return now?.features.includes("agent-read") && now.routes.includes("agent") ? now : undefined;
    });
    expect(week.routes).not.toContain("plan");
  });
});

/** Writes a canvas of `count` sample cards through the storage code, opened at the next start. */
async function seedSampleCanvas(root: string, count: number): Promise<void> {
  const store = new DataStore(new DataFolderFileStore(root, nodeShell()));
  await store.open();
  const meta = await store.createCanvas(`Sample ${count}`);
  const scene = sampleScene(count);
  // A few at a time: every card at once would run out of file handles.
  const writes = [...scene.cards.values()].map((card) => () => store.saveCard(meta.id, card));
  for (let at = 0; at < writes.length; at += 64) {
    await Promise.all(writes.slice(at, at + 64).map((write) => write()));
  }
  await store.setLastOpenedCanvas(meta.id);
  const manifestPath = path.join(root, "pellory.json");
  const manifest = JSON.parse(await readFile(manifestPath, "utf8"));
  manifest.settings = { ...manifest.settings, agentAccess: true };
  await writeFile(manifestPath, JSON.stringify(manifest, null, 2) + "\n");
}

/** The resident memory of a process, in bytes. */
async function residentBytes(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)![1]) * 1024;
}

/** A raw connection to the agent socket, as any process of the user may make. */
function connectAgent(socketPath: string): Promise<net.Socket> {
  return new Promise((connected, failed) => {
    const peer = net.createConnection(socketPath);
    peer.once("connect", () => connected(peer));
    peer.once("error", (error: NodeJS.ErrnoException) =>
      error.code === "EAGAIN"
        ? setImmediate(() => connectAgent(socketPath).then(connected, failed))
        : failed(error),
    );
  });
}

/** The first line a connection reads, or null when it ends first. */
function firstLine(peer: net.Socket): Promise<string | null> {
  return new Promise((done) => {
    let text = "";
    peer.setEncoding("utf8");
    const take = (chunk: string) => {
      text += chunk;
      if (!text.includes("\n")) return;
      peer.off("data", take);
      done(text.slice(0, text.indexOf("\n")));
    };
    peer.on("data", take);
    peer.once("close", () => done(null));
    peer.once("error", () => done(null));
  });
}

const busyText = "Pellory is busy with other agent connections; try again";

describe("agent peers that ask more than the application holds for them", () => {
  const cards = 500;
  let profile: Profile;
  let app: RunningApp;
  let agentSocket: string;

  beforeAll(async () => {
    profile = await makeProfile();
    const folder = defaultDataFolder(profile);
    await mkdir(folder, { recursive: true });
    await seedSampleCanvas(folder, cards);
    app = await RunningApp.start(profile);
    await app.waitForPage();
    agentSocket = path.join(profile.runtimeDir, "pellory-agent.sock");
  });

  afterAll(async () => {
    await app?.stop();
    if (profile) await removeProfile(profile);
  });

  test("a peer that keeps sending read_canvas and never reads leaves the host's memory bounded", async () => {
    const relay = RelayClient.start(profile);
    await relay.request("initialize", { protocolVersion: "2025-06-18", clientInfo: { name: "T" } });
    // The canvas loads in batches: the outline counts every card once it has loaded.
    const outline = await waitFor(
      "the whole canvas",
      async () => {
        const { text } = await relay.tool("read_canvas");
        return text.split("\n")[1]?.startsWith(`${cards} cards`) ? text : undefined;
      },
      120_000,
    );
    expect(outline.length).toBeGreaterThan(20_000);

    const peer = await connectAgent(agentSocket);
    peer.pause(); // reads nothing, ever
    const call = JSON.stringify({
      jsonrpc: "2.0",
      id: 1,
      method: "tools/call",
      params: { name: "read_canvas", arguments: {} },
    });
    const batch = `${call}\n`.repeat(100);
    const bound = 300 * 1024 * 1024;
    let sent = 0;
    // The peer sends as fast as the host takes its calls, until the host has taken none for
    // five seconds in a row: it waits for the peer to read. (Without that bound the host keeps
    // taking them, and its memory grows past the bound within seconds.)
    for (let stalled = 0; stalled < 5;) {
      if (peer.writableLength === 0) {
        peer.write(batch);
        sent += 100;
      }
      const drained =
        peer.writableLength === 0 ||
        (await Promise.race([
          new Promise<boolean>((done) => peer.once("drain", () => done(true))),
          sleep(1000).then(() => false),
        ]));
      stalled = drained ? 0 : stalled + 1;
      const resident = await residentBytes(app.child.pid!);
      expect(resident, `after ${sent} calls`).toBeLessThan(bound);
    }
    peer.destroy();
    // The host answers its page and its other peers as before.
    expect((await relay.tool("read_canvas")).text).toBe(outline);
    await relay.end();
  });

  test("a 65th peer while 64 talk is told the server is full, and the relay tells the AI client", async () => {
    // Each talker sends a ping, and the next as soon as its answer comes. One that finds the
    // places still held by the connections of the test before connects again.
    let talking = true;
    const talker = (): Promise<net.Socket> =>
      waitFor("a place for a talker", async () => {
        const peer = await connectAgent(agentSocket);
        let id = 0;
        const ping = () =>
          peer.write(JSON.stringify({ jsonrpc: "2.0", id: ++id, method: "ping" }) + "\n");
        const first = firstLine(peer);
        peer.on("data", (chunk: string) => {
          for (let n = chunk.split("\n").length - 1; n > 0 && talking; n--) ping();
        });
        ping();
        if (JSON.parse((await first) ?? "null")?.result === undefined) {
          peer.destroy();
          return undefined;
        }
        return peer;
      });
    const talkers: net.Socket[] = [];
    const fresh = RelayClient.start(profile);
    try {
      while (talkers.length < 64) talkers.push(await talker());

      const extra = await connectAgent(agentSocket);
      expect(JSON.parse((await firstLine(extra))!)).toEqual({
        error: { code: -32000, message: busyText },
        id: null,
        jsonrpc: "2.0",
      });
      extra.destroy();

      // The relay answers the handshake as if the application did not run, and the call hears
      // why it was not made.
      const hello = await fresh.request("initialize", {
        protocolVersion: "2025-06-18",
        clientInfo: { name: "Late" },
      });
      expect(hello.result.serverInfo.name).toBe("pellory");
      expect(await fresh.tool("read_canvas")).toEqual({ text: busyText, isError: true });
    } finally {
      talking = false;
      for (const peer of talkers) peer.destroy();
    }
    // Once the talkers have gone, the relay's next call gets through.
    await waitFor("a place for the relay", async () => {
      const { text } = await fresh.tool("read_canvas");
      return text.startsWith("Canvas: ") ? true : undefined;
    });
    await fresh.end();
  });
});
