// Starts agent access for the main window once the canvas session is open. The tools work only
// while the user's agent access setting is on; it is read afresh for every line.
import { version } from "../../../../package.json";
import type { Workspace } from "./workspace";
import { startAgentBridge, type AgentBridge } from "../../agents/bridge";
import type { AgentToolSet } from "../../agents/mcpHandler";
import { markFeature, markRoute } from "../../services/usageMarks";
import { addPlanFromAgent, workspaceOutlineInParts } from "./agentTools";

export const appVersion: string = version;

/**
 * The tools on the open canvas. A plan is added where the user can see it arrive, so the window
 * first leaves the Progress page for the canvas.
 */
export function workspaceTools(workspace: Workspace, showCanvas: () => void): AgentToolSet {
  return {
    readCanvas: async () => {
      markFeature("agent-read");
      return workspaceOutlineInParts(workspace);
    },
    addPlan: (plan) => {
      showCanvas();
      markRoute("agent");
      return addPlanFromAgent(workspace, plan);
    },
  };
}

/** The bridge, or nothing when agent access could not start (the rest of the app carries on). */
export async function startAgentAccess(
  workspace: Workspace,
  showCanvas: () => void,
  activityChanged: () => void = () => undefined,
): Promise<AgentBridge | undefined> {
  try {
    return await startAgentBridge({
      tools: () =>
        workspace.settings.agentAccess ? workspaceTools(workspace, showCanvas) : undefined,
      appVersion,
      reportError: (error) => console.error("agent access", error),
      activityChanged,
    });
  } catch (error) {
    console.error("agent access failed to start", error);
    return undefined;
  }
}
