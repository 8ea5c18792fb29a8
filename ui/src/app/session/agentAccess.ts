// Starts agent access for the main window once the canvas session is open. The tools work only
// while the user's agent access setting is on; it is read afresh for every line.
import { version } from "../../../../package.json";
import type { Workspace } from "./workspace";
import { startAgentBridge, type AgentBridge } from "../../agents/bridge";
import type { AgentToolSet } from "../../agents/mcpHandler";
import { addPlanFromAgent, workspaceOutline } from "./agentTools";

export const appVersion: string = version;

function workspaceTools(workspace: Workspace): AgentToolSet {
  return {
    readCanvas: async () => workspaceOutline(workspace),
    addPlan: (plan) => addPlanFromAgent(workspace, plan),
  };
}

/** The bridge, or nothing when agent access could not start (the rest of the app carries on). */
export async function startAgentAccess(
  workspace: Workspace,
  activityChanged: () => void = () => undefined,
): Promise<AgentBridge | undefined> {
  try {
    return await startAgentBridge({
      tools: () => (workspace.settings.agentAccess ? workspaceTools(workspace) : undefined),
      appVersion,
      reportError: (error) => console.error("agent access", error),
      activityChanged,
    });
  } catch (error) {
    console.error("agent access failed to start", error);
    return undefined;
  }
}
