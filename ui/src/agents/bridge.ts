// The agent bridge of the main window: passes every line an AI agent sends through the host's
// agent socket to the protocol handler and sends its answer back, knows which clients are
// connected now, and keeps the record of when each client last used the tools.
import { invokeByName, invokeBytes, listen, type CommandName } from "../shell";
import {
  parseAgentActivity,
  readClientStatuses,
  type AgentActivity,
  type AgentActivityRecord,
  type ClientId,
  type ClientStatus,
} from "./clients";
import { mcpHandler, type AgentToolSet, type ReplyLine } from "./mcpHandler";
import { ReplySender } from "./replies";

/** The app-local file of the last time each client used the tools. */
export const agentActivityFile = "agent-activity.json";

export interface AgentHooks {
  /** The tools, asked for every line; nothing while agent access is off. */
  tools(): AgentToolSet | undefined;
  appVersion: string;
  reportError(error: unknown): void;
  activityChanged(): void;
}

export interface AgentLine {
  connection: number;
  line: string;
}

export interface AgentClosed {
  connection: number;
}

/** What the bridge needs of the host; the shell's commands and events unless a test stands in. */
export interface AgentHost {
  invoke<T>(command: CommandName, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<unknown>;
  /** Sends the answer line to the connection. */
  reply(connection: number, line: ReplyLine): Promise<unknown>;
  now(): number;
}

export interface AgentBridge {
  executable: string;
  clients(): Promise<ClientStatus[]>;
  connect(client: ClientId): Promise<ClientStatus[]>;
  disconnect(client: ClientId): Promise<ClientStatus[]>;
  activity(): AgentActivity;
}

export function shellAgentHost(): AgentHost {
  const replies = new ReplySender((body, headers) => invokeBytes("agent_reply", body, headers));
  return {
    invoke: (command, args) => invokeByName(command, args),
    listen: (event, handler) => listen(event, (message) => handler(message.payload as never)),
    reply: (connection, line) => replies.reply(connection, line),
    now: () => Date.now(),
  };
}

/** The client name an `initialize` line reports, trimmed; nothing for any other line. */
export function clientNameOf(line: string): string | undefined {
  let message: unknown;
  try {
    message = JSON.parse(line);
  } catch {
    return undefined;
  }
  if (typeof message !== "object" || message === null) return undefined;
  const { method, params } = message as Record<string, unknown>;
  if (method !== "initialize" || typeof params !== "object" || params === null) return undefined;
  const info = (params as Record<string, unknown>).clientInfo;
  if (typeof info !== "object" || info === null) return undefined;
  const name = (info as Record<string, unknown>).name;
  return typeof name === "string" && name.trim() !== "" ? name.trim() : undefined;
}

class Bridge {
  /** Client names by connection, in the order the connections were first named. */
  private readonly names = new Map<number, string>();
  private record: AgentActivityRecord;
  /** True while the record holds a use that is not yet written. */
  private unsaved = false;
  /** True while a write of the record is under way; at most one is, whatever the rate of uses. */
  private saving = false;

  constructor(
    private readonly hooks: AgentHooks,
    private readonly host: AgentHost,
    activityText: string | null,
  ) {
    this.record = parseAgentActivity(activityText);
  }

  activity(): AgentActivity {
    return { connected: [...this.names.values()], lastUsedMs: { ...this.record } };
  }

  async onLine({ connection, line }: AgentLine): Promise<void> {
    const name = clientNameOf(line);
    if (name !== undefined && this.names.get(connection) !== name) {
      this.names.set(connection, name);
      this.hooks.activityChanged();
    }
    try {
      const tools = this.hooks.tools();
      const reply = await mcpHandler(
        line,
        tools && this.recording(connection, tools),
        this.version,
      );
      // The answer goes out before the record of the use is written: the write waits for the
      // disk, and the agent need not wait for it.
      const sent = reply === undefined ? undefined : this.host.reply(connection, reply);
      this.saveRecord();
      await sent;
    } catch (error) {
      this.hooks.reportError(error);
    }
  }

  onClosed({ connection }: AgentClosed): void {
    if (this.names.delete(connection)) this.hooks.activityChanged();
  }

  private get version(): string {
    return this.hooks.appVersion;
  }

  /** The tools with each successful use recorded for the connection's client. */
  private recording(connection: number, tools: AgentToolSet): AgentToolSet {
    const used = <T>(value: T): T => {
      this.recordUse(connection);
      return value;
    };
    return {
      readCanvas: () => tools.readCanvas().then(used),
      addPlan: (plan) => tools.addPlan(plan).then(used),
    };
  }

  private recordUse(connection: number): void {
    const name = this.names.get(connection);
    if (name === undefined) return;
    this.record = { ...this.record, [name]: this.host.now() };
    this.unsaved = true;
    this.hooks.activityChanged();
  }

  /** Writes the record unless a write is under way; that one writes the latest when it ends. */
  private saveRecord(): void {
    if (!this.unsaved || this.saving) return;
    this.unsaved = false;
    this.saving = true;
    this.host
      .invoke("write_app_local_file", {
        name: agentActivityFile,
        text: JSON.stringify(this.record),
      })
      .catch((error: unknown) => this.hooks.reportError(error))
      .finally(() => {
        this.saving = false;
        this.saveRecord();
      });
  }
}

/** Starts agent access: listens first, then opens the socket, so no line can be missed. */
export async function startAgentBridge(
  hooks: AgentHooks,
  host: AgentHost = shellAgentHost(),
): Promise<AgentBridge> {
  const executable = await host.invoke<string>("agent_executable");
  const stored = await host
    .invoke<string | null>("read_app_local_file", { name: agentActivityFile })
    .catch(() => null);
  const bridge = new Bridge(hooks, host, stored);
  await host.listen<AgentLine>("agent-line", (payload) => void bridge.onLine(payload));
  await host.listen<AgentClosed>("agent-closed", (payload) => bridge.onClosed(payload));
  await host.invoke("agent_listen");
  return {
    executable,
    clients: () => host.invoke<unknown>("agent_clients").then(readClientStatuses),
    connect: (client) =>
      host.invoke<unknown>("agent_client_connect", { client }).then(readClientStatuses),
    disconnect: (client) =>
      host.invoke<unknown>("agent_client_disconnect", { client }).then(readClientStatuses),
    activity: () => bridge.activity(),
  };
}

/** The command line that starts the relay, for linking another app by hand. */
export function agentCommandLine(executable: string): string {
  return `"${executable}" --mcp`;
}

/** The server entry for an app's settings, for linking another app by hand. */
export function agentServerEntry(executable: string): string {
  return JSON.stringify({ pellory: { command: executable, args: ["--mcp"] } }, null, 2);
}
