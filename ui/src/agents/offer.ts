// The agent offer as the front end answers with it. The same file is stored in the executable
// for the relay's own answers, so both sides introduce the server with the same words.
import offer from "./offer.json";

export interface AgentTool {
  name: string;
  description: string;
  inputSchema: Record<string, unknown>;
  annotations: { readOnlyHint: boolean; destructiveHint?: boolean };
}

/** Protocol versions spoken, the first preferred and offered for any other request. */
export const protocolVersions: readonly string[] = offer.protocolVersions;
export const serverCapabilities = offer.initialize.capabilities;
export const serverName = offer.initialize.serverInfo.name;
export const serverTitle = offer.initialize.serverInfo.title;
export const agentInstructions: string = offer.initialize.instructions;
export const agentTools: readonly AgentTool[] = offer.tools;

/** The add_plan tool's description: a lead paragraph, an empty line, then the format guide. */
export const addPlanDescription: string =
  agentTools.find((tool) => tool.name === "add_plan")?.description ?? "";
