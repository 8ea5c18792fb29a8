// What the settings' AI agents page needs of the agent bridge: the executable's path, the AI
// apps' link states, linking and unlinking an app, and who is using the connection. The
// shell's agent commands supply all but the activity, which the bridge itself records.
import { invoke } from "../shell";
import {
  noActivity,
  readClientStatuses,
  type AgentActivity,
  type ClientStatus,
} from "./agentClients";

export interface AgentLinks {
  /** The running executable's path, or nothing when the host could not tell it. */
  readonly executable: string | undefined;
  clients(): Promise<ClientStatus[]>;
  connect(client: string): Promise<ClientStatus[]>;
  disconnect(client: string): Promise<ClientStatus[]>;
  activity(): AgentActivity;
}

async function statuses(command: string, args: Record<string, unknown> = {}) {
  return readClientStatuses(await invoke(command, args));
}

/** The links over the host's agent commands; a command the host lacks rejects with its text. */
export async function shellAgentLinks(): Promise<AgentLinks> {
  let executable: string | undefined;
  try {
    const path = await invoke("agent_executable");
    if (typeof path === "string" && path !== "") executable = path;
  } catch (error) {
    console.error("The executable's path could not be read:", error);
  }
  return {
    executable,
    clients: () => statuses("agent_clients"),
    connect: (client) => statuses("agent_client_connect", { client }),
    disconnect: (client) => statuses("agent_client_disconnect", { client }),
    activity: () => noActivity,
  };
}
