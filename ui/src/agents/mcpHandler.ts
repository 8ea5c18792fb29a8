// The application's answer to one line of the agent protocol: the handshake, the tool list
// and the two tools, or a JSON-RPC error. The relay answers the same requests with the same
// offer while the application is closed.
import {
  agentInstructions,
  agentTools,
  protocolVersions,
  serverCapabilities,
  serverName,
  serverTitle,
} from "./offer";

export interface AgentToolSet {
  readCanvas(): Promise<string>;
  addPlan(plan: string): Promise<string>;
}

/** The tool result while the user has not let AI apps in. */
export const accessRefusalText =
  "AI app connections are turned off in Pellory. To enable them, the user can open Settings \u203a AI agents in Pellory and connect this app there.";

export const planArgumentText = "add_plan needs the plan as text";

type Id = string | number;
type JsonObject = Record<string, unknown>;

const isObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null;
const isId = (value: unknown): value is Id =>
  typeof value === "string" || typeof value === "number";

const result = (id: Id, value: unknown) => JSON.stringify({ jsonrpc: "2.0", id, result: value });
const error = (id: Id | null, code: number, message: string) =>
  JSON.stringify({ jsonrpc: "2.0", id, error: { code, message } });
const toolResult = (id: Id, text: string, isError: boolean) =>
  result(id, { content: [{ type: "text", text }], isError });

function parse(line: string): { value: unknown } | undefined {
  try {
    return { value: JSON.parse(line) as unknown };
  } catch {
    return undefined;
  }
}

function initializeResult(params: JsonObject, appVersion: string): JsonObject {
  const asked = params.protocolVersion;
  return {
    protocolVersion:
      typeof asked === "string" && protocolVersions.includes(asked) ? asked : protocolVersions[0],
    capabilities: serverCapabilities,
    serverInfo: { name: serverName, title: serverTitle, version: appVersion },
    instructions: agentInstructions,
  };
}

async function runTool(name: string, args: JsonObject, tools: AgentToolSet): Promise<string> {
  if (name === "read_canvas") return tools.readCanvas();
  if (typeof args.plan !== "string") throw new Error(planArgumentText);
  return tools.addPlan(args.plan);
}

async function callTool(id: Id, params: JsonObject, tools: AgentToolSet | undefined) {
  const args = isObject(params.arguments) ? params.arguments : {};
  const name = params.name;
  if (name !== "read_canvas" && name !== "add_plan") {
    return error(id, -32602, `Pellory has no tool called ${String(name)}`);
  }
  if (tools === undefined) return toolResult(id, accessRefusalText, true);
  try {
    return toolResult(id, await runTool(name, args, tools), false);
  } catch (failure) {
    return toolResult(id, failure instanceof Error ? failure.message : String(failure), true);
  }
}

/** The reply line to one incoming line, or nothing when it asks for none. */
export async function mcpHandler(
  line: string,
  tools: AgentToolSet | undefined,
  appVersion: string,
): Promise<string | undefined> {
  const parsed = parse(line);
  if (parsed === undefined) return error(null, -32700, "Not JSON");
  const message = parsed.value;
  if (!isObject(message) || Array.isArray(message)) return error(null, -32600, "Not a request");
  const { id, method } = message;
  if (typeof method !== "string") {
    const response = "result" in message || "error" in message;
    return isId(id) && !response ? error(id, -32600, "No method") : undefined;
  }
  if (!isId(id)) return undefined;
  const params = isObject(message.params) ? message.params : {};
  switch (method) {
    case "initialize":
      return result(id, initializeResult(params, appVersion));
    case "ping":
      return result(id, {});
    case "tools/list":
      return result(id, { tools: agentTools });
    case "tools/call":
      return callTool(id, params, tools);
    default:
      return error(id, -32601, `Pellory has no ${method}`);
  }
}
