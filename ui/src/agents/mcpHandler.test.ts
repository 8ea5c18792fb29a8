import { describe, expect, it, vi } from "vitest";
import {
  accessRefusalText,
  mcpHandler,
  planArgumentText,
  wholeLine,
  type AgentToolSet,
} from "./mcpHandler";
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
  return reply === undefined ? undefined : JSON.parse(wholeLine(reply));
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

  describe("a text in parts", () => {
    const inParts = (lead: string, rest: string, id: unknown = 1) =>
      mcpHandler(
        request("tools/call", { name: "read_canvas" }, id),
        tools({ readCanvas: async () => ({ lead, rest }) }),
        "0.4.3",
      );
    const asWhole = (text: string, id: unknown = 1) =>
      JSON.stringify({
        jsonrpc: "2.0",
        id,
        result: { content: [{ type: "text", text }], isError: false },
      });

    it.each([
      ["plain", "Canvas: A\n1 card", "\n\n## Ungrouped (1 card)\n- Book: B"],
      ["quotes, backslashes and controls", 'Canvas: "A\\"\t', '\n\n## "G"\u0001\u001f\\n'],
      ["beyond the Latin letters", "Canvas: Ünïcødé ☃", "\n\n## 日本 \u{1F600} · x"],
      ["lone surrogates", "Canvas: \udc00", "\n\n## \ud800x"],
      ["a surrogate pair split by the parts", "Canvas: \ud83d", "\ude00 and more"],
      ["an empty rest", "Canvas: A\nThis canvas has no cards.", ""],
      ["an empty lead", "", "\n\n## G"],
    ])("answers %s with the bytes of the joined text", async (_, lead, rest) => {
      const reply = await inParts(lead, rest);
      expect(reply).toBeDefined();
      expect(wholeLine(reply!)).toBe(asWhole(lead + rest));
    });

    it("keeps the same end while the rest is the same string, with any id", async () => {
      const rest = '\n\n## Group (2 cards)\n- Book: "X"'.repeat(100);
      const first = await inParts("Canvas: A\nPace one", rest, 1);
      const second = await inParts("Canvas: A\nPace two", rest, 'x"}]');
      const changed = await inParts("Canvas: A", `${rest}!`, 2);
      if (typeof first !== "object" || typeof second !== "object" || typeof changed !== "object") {
        throw new Error("expected answers in parts");
      }
      expect(second.kept).toBe(first.kept);
      expect(wholeLine(second)).toBe(asWhole(`Canvas: A\nPace two${rest}`, 'x"}]'));
      expect(changed.kept).not.toBe(first.kept);
      expect(wholeLine(changed)).toBe(asWhole(`Canvas: A${rest}!`, 2));
    });
  });
});
