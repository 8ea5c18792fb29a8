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

/**
 * A long text in two parts that join to it: `rest` stays the very same string from call to call
 * while what it says stays the same, so its encoded form is made once and kept.
 */
export interface TextInParts {
  lead: string;
  rest: string;
}

export type ToolText = string | TextInParts;

export interface AgentToolSet {
  readCanvas(): Promise<ToolText>;
  addPlan(plan: string): Promise<string>;
}

/**
 * A reply line in two parts that join to it; `kept` is the same string from call to call while
 * the long part of the answer stays the same, so the host can keep it instead of taking it again.
 */
export interface ReplyInParts {
  lead: string;
  kept: string;
}

export type ReplyLine = string | ReplyInParts;

/** The reply line as one text. */
export const wholeLine = (line: ReplyLine): string =>
  typeof line === "string" ? line : line.lead + line.kept;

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

/** A text as it stands inside a JSON string, without the quotes. */
const encodedInside = (text: string) => JSON.stringify(text).slice(1, -1);

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** What follows the text of a successful tool result, as `toolResult` writes it. */
const successEnd = '"}],"isError":false}}';

/**
 * The end of the last answer in parts, its rest encoded: an answer whose rest is the same text
 * reuses it, so a repeated call encodes only the lead.
 */
let keptRest: { rest: string; kept: string } | undefined;

function keptPart(rest: string): string {
  if (keptRest?.rest !== rest) keptRest = { rest, kept: encodedInside(rest) + successEnd };
  return keptRest.kept;
}

/**
 * The successful tool result of a text in parts, the same bytes as `toolResult` of the joined
 * text. Text is encoded unit by unit, except that a surrogate pair is kept whole, so parts that
 * split a pair are joined first.
 */
function toolResultInParts(id: Id, { lead, rest }: TextInParts): ReplyLine {
  const splitsPair =
    isHighSurrogate(lead.charCodeAt(lead.length - 1)) && isLowSurrogate(rest.charCodeAt(0));
  if (rest === "" || splitsPair) return toolResult(id, lead + rest, false);
  const opening = result(id, { content: [{ type: "text", text: "" }], isError: false });
  const textStarts = opening.length - successEnd.length;
  return { lead: opening.slice(0, textStarts) + encodedInside(lead), kept: keptPart(rest) };
}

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

async function runTool(name: string, args: JsonObject, tools: AgentToolSet): Promise<ToolText> {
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
  let text: ToolText;
  try {
    text = await runTool(name, args, tools);
  } catch (failure) {
    return toolResult(id, failure instanceof Error ? failure.message : String(failure), true);
  }
  return typeof text === "string" ? toolResult(id, text, false) : toolResultInParts(id, text);
}

/** The reply line to one incoming line, or nothing when it asks for none. */
export async function mcpHandler(
  line: string,
  tools: AgentToolSet | undefined,
  appVersion: string,
): Promise<ReplyLine | undefined> {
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
