// What the settings' AI agents page needs of the agent bridge: the executable's path, the AI
// apps' link states, linking and unlinking an app, and who is using the connection.
import type { AgentActivity, ClientStatus } from "../agents/clients";

export interface AgentLinks {
  /** The running executable's path, or nothing when the host could not tell it. */
  readonly executable: string | undefined;
  clients(): Promise<ClientStatus[]>;
  connect(client: string): Promise<ClientStatus[]>;
  disconnect(client: string): Promise<ClientStatus[]>;
  activity(): AgentActivity;
}
