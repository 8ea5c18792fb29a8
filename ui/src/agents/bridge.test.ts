import { describe, expect, it, vi } from "vitest";
import {
  agentCommandLine,
  agentServerEntry,
  startAgentBridge,
  type AgentClosed,
  type AgentHost,
  type AgentLine,
} from "./bridge";
import type { AgentToolSet } from "./mcpHandler";

class FakeHost implements AgentHost {
  calls: [string, Record<string, unknown> | undefined][] = [];
  handlers = new Map<string, (payload: never) => void>();
  files = new Map<string, string>();
  time = 1000;

  async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push([command, args]);
    if (command === "agent_executable") return "/opt/pellory" as T;
    if (command === "read_app_local_file") return (this.files.get(String(args?.name)) ?? null) as T;
    if (command === "write_app_local_file") this.files.set(String(args?.name), String(args?.text));
    return null as T;
  }
  async listen<T>(event: string, handler: (payload: T) => void): Promise<unknown> {
    this.calls.push([`listen ${event}`, undefined]);
    this.handlers.set(event, handler as (payload: never) => void);
    return undefined;
  }
  async reply(connection: number, line: string): Promise<unknown> {
    this.calls.push(["agent_reply", { connection, line }]);
    return null;
  }
  now(): number {
    return this.time;
  }
  line(payload: AgentLine): void {
    (this.handlers.get("agent-line") as (p: AgentLine) => void)(payload);
  }
  closed(payload: AgentClosed): void {
    (this.handlers.get("agent-closed") as (p: AgentClosed) => void)(payload);
  }
  replies(): unknown[] {
    return this.calls.filter(([c]) => c === "agent_reply").map(([, args]) => args);
  }
}

/** A host whose file writes end only when the test lets them. */
class HeldWrites extends FakeHost {
  private held: (() => void)[] = [];

  override async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    const answer = await super.invoke<T>(command, args);
    if (command === "write_app_local_file") await new Promise<void>((done) => this.held.push(done));
    return answer;
  }
  release(): void {
    for (const done of this.held.splice(0)) done();
  }
  writes(): string[] {
    return this.calls
      .filter(([c]) => c === "write_app_local_file")
      .map(([, args]) => String(args?.text));
  }
}

const settle = () => new Promise((done) => setTimeout(done, 0));
const hello = (name: string) =>
  JSON.stringify({
    jsonrpc: "2.0",
    id: "h",
    method: "initialize",
    params: { clientInfo: { name } },
  });
const readCall = JSON.stringify({
  jsonrpc: "2.0",
  id: 2,
  method: "tools/call",
  params: { name: "read_canvas" },
});

async function started(access: { on: boolean }, host = new FakeHost()) {
  const toolSet: AgentToolSet = { readCanvas: async () => "outline", addPlan: async () => "added" };
  const hooks = {
    tools: () => (access.on ? toolSet : undefined),
    appVersion: "0.4.3",
    reportError: vi.fn(),
    activityChanged: vi.fn(),
  };
  const bridge = await startAgentBridge(hooks, host);
  return { bridge, host, hooks };
}

describe("startAgentBridge", () => {
  it("listens to both events before it opens the socket", async () => {
    const { bridge, host } = await started({ on: true });
    expect(host.calls.map(([c]) => c)).toEqual([
      "agent_executable",
      "read_app_local_file",
      "listen agent-line",
      "listen agent-closed",
      "agent_listen",
    ]);
    expect(bridge.executable).toBe("/opt/pellory");
  });

  it("answers each line on its own connection and records uses of named clients", async () => {
    const host = new FakeHost();
    host.files.set("agent-activity.json", '{"Codex":5,"bad":"x"}');
    const { bridge, hooks } = await started({ on: true }, host);
    host.line({ connection: 0, line: hello(" Claude Code ") });
    host.line({ connection: 1, line: hello("Claude Code") });
    host.line({ connection: 2, line: readCall });
    await settle();
    expect(bridge.activity()).toEqual({
      connected: ["Claude Code", "Claude Code"],
      lastUsedMs: { Codex: 5 },
    });
    expect(host.files.get("agent-activity.json")).toBe('{"Codex":5,"bad":"x"}');

    host.time = 2000;
    host.line({ connection: 1, line: readCall });
    await settle();
    expect(host.files.get("agent-activity.json")).toBe('{"Codex":5,"Claude Code":2000}');
    expect(host.replies().map((r) => (r as { connection: number }).connection)).toEqual([
      0, 1, 2, 1,
    ]);

    host.closed({ connection: 0 });
    expect(bridge.activity().connected).toEqual(["Claude Code"]);
    expect(hooks.activityChanged).toHaveBeenCalled();
  });

  it("answers before the use is written, and writes one record at a time with the latest uses", async () => {
    const host = new HeldWrites();
    await started({ on: true }, host);
    host.line({ connection: 0, line: hello("Codex") });
    host.line({ connection: 0, line: readCall });
    await settle();
    const commands = host.calls.map(([c]) => c);
    expect(commands.indexOf("write_app_local_file")).toBeGreaterThan(
      commands.lastIndexOf("agent_reply"),
    );
    // Uses while the first write waits for the disk: answered at once, written once after it.
    for (const time of [2000, 3000]) {
      host.time = time;
      host.line({ connection: 0, line: readCall });
      await settle();
    }
    expect(host.replies()).toHaveLength(4);
    expect(host.writes()).toEqual(['{"Codex":1000}']);
    host.release();
    await settle();
    expect(host.writes()).toEqual(['{"Codex":1000}', '{"Codex":3000}']);
    host.release();
    await settle();
    expect(host.writes()).toHaveLength(2);
  });

  it("records nothing while access is off", async () => {
    const { host } = await started({ on: false });
    host.line({ connection: 0, line: hello("Codex") });
    host.line({ connection: 0, line: readCall });
    await settle();
    expect(host.files.has("agent-activity.json")).toBe(false);
    const last = host.replies().at(-1) as { line: string };
    expect(JSON.parse(last.line).result.isError).toBe(true);
  });
});

describe("linking another app by hand", () => {
  it("gives the command line and the server entry", () => {
    expect(agentCommandLine("/opt/Pellory/pellory")).toBe('"/opt/Pellory/pellory" --mcp');
    expect(agentServerEntry("/opt/p")).toBe(
      '{\n  "pellory": {\n    "command": "/opt/p",\n    "args": [\n      "--mcp"\n    ]\n  }\n}',
    );
  });
});
