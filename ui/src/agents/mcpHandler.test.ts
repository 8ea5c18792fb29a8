import { describe, expect, it, vi } from "vitest";
import { accessRefusalText, mcpHandler, planArgumentText, type AgentToolSet } from "./mcpHandler";
import { agentTools } from "./offer";
import offer from "./offer.json";

const tools = (overrides: Partial<AgentToolSet> = {}): AgentToolSet => ({
  readCanvas: vi.fn(async () => "Canvas: Mine"),
  addPlan: vi.fn(async (plan: string) => `added ${plan.length}`),
  ...overrides,
});

const request = (method: string, params?: unknown, id: unknown = 1) =>
  JSON.stringify({ jsonrpc: "2.0", id, method, params });

async function answer(line: string, set?: AgentToolSet): Promise<unknown> {
  const reply = await mcpHandler(line, set, "0.4.3");
  return reply === undefined ? undefined : JSON.parse(reply);
}

const toolCall = (name: unknown, args?: unknown) =>
  request("tools/call", { name, arguments: args });
const toolResult = (text: string, isError: boolean) => ({
  jsonrpc: "2.0",
  id: 1,
  result: { content: [{ type: "text", text }], isError },
});

describe("mcpHandler", () => {
  it.each([
    ["2024-11-05", "2024-11-05"],
    ["2030-01-01", "2025-06-18"],
    [undefined, "2025-06-18"],
  ])("initialize asking for %s answers %s with the app's version", async (asked, version) => {
    expect(await answer(request("initialize", { protocolVersion: asked }))).toEqual({
      jsonrpc: "2.0",
      id: 1,
      result: {
        protocolVersion: version,
        capabilities: { tools: {} },
        serverInfo: { name: "pellory", title: "Pellory", version: "0.4.3" },
        instructions: offer.initialize.instructions,
      },
    });
  });

  it.each<[string, string, unknown]>([
    [
      "not JSON",
      "{oops",
      { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Not JSON" } },
    ],
    [
      "an array",
      "[1]",
      { jsonrpc: "2.0", id: null, error: { code: -32600, message: "Not a request" } },
    ],
    [
      "a number",
      "3",
      { jsonrpc: "2.0", id: null, error: { code: -32600, message: "Not a request" } },
    ],
    [
      "an id without a method",
      '{"id":4}',
      { jsonrpc: "2.0", id: 4, error: { code: -32600, message: "No method" } },
    ],
    ["a response", '{"id":4,"result":{}}', undefined],
    ["a notification", '{"method":"notifications/initialized"}', undefined],
    ["ping", request("ping"), { jsonrpc: "2.0", id: 1, result: {} }],
    ["tools/list", request("tools/list"), { jsonrpc: "2.0", id: 1, result: { tools: agentTools } }],
    [
      "an unknown method",
      request("prompts/list"),
      { jsonrpc: "2.0", id: 1, error: { code: -32601, message: "Pellory has no prompts/list" } },
    ],
  ])("%s", async (_, line, expected) => {
    expect(await answer(line, tools())).toEqual(expected);
  });

  it("lists each tool's members in the offer's order", async () => {
    const reply = await mcpHandler(request("tools/list"), undefined, "0.4.3");
    expect(reply).toContain('{"name":"read_canvas","description":"Returns');
    expect(reply).toContain('"annotations":{"readOnlyHint":false,"destructiveHint":false}');
  });

  it("refuses tools while access is off, but names an unknown tool first", async () => {
    expect(await answer(toolCall("read_canvas"))).toEqual(toolResult(accessRefusalText, true));
    for (const set of [undefined, tools()]) {
      expect(await answer(toolCall("delete_everything"), set)).toEqual({
        jsonrpc: "2.0",
        id: 1,
        error: { code: -32602, message: "Pellory has no tool called delete_everything" },
      });
    }
    expect(await answer(request("tools/call", {}), tools())).toMatchObject({
      error: { message: "Pellory has no tool called undefined" },
    });
  });

  it("runs the tools and turns their failures into tool results", async () => {
    const set = tools();
    expect(await answer(toolCall("read_canvas", null), set)).toEqual(
      toolResult("Canvas: Mine", false),
    );
    expect(await answer(toolCall("add_plan", { plan: "abc" }), set)).toEqual(
      toolResult("added 3", false),
    );
    expect(await answer(toolCall("add_plan", { plan: 3 }), set)).toEqual(
      toolResult(planArgumentText, true),
    );
    const failing = tools({
      addPlan: async () => Promise.reject(new Error("No cards were added.")),
    });
    expect(await answer(toolCall("add_plan", { plan: "x" }), failing)).toEqual(
      toolResult("No cards were added.", true),
    );
    expect(set.addPlan).toHaveBeenCalledTimes(1);
  });
});
