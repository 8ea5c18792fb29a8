import { describe, expect, it } from "vitest";
import {
  agentClientOfName,
  agentClientRowState,
  agentClientTable,
  deriveAgentAccess,
  lastUsedPhrase,
  otherAgentsText,
  parseAgentActivity,
  readClientStatuses,
  type AgentActivity,
  type ClientLink,
} from "./clients";

const [desktop, code] = agentClientTable;
const idle: AgentActivity = { connected: [], lastUsedMs: {} };
const at = (y: number, m: number, d: number, h = 12) => new Date(y, m, d, h).getTime();

describe("AI client helpers", () => {
  it.each([
    ["Claude Code", "claude-code"],
    ["claude_code", "claude-code"],
    ["codex-mcp-client", "codex"],
    ["claude-ai", "claude-desktop"],
    ["Cursor", undefined],
  ])("%s belongs to %s", (name, client) => {
    expect(agentClientOfName(name)).toBe(client);
  });

  it.each([
    [null, {}],
    ["not json", {}],
    ["[1]", {}],
    ["null", {}],
    ['{"Codex": 5, "x": "7", "y": null}', { Codex: 5 }],
  ])("reads the activity record %j", (text, record) => {
    expect(parseAgentActivity(text)).toEqual(record);
  });

  it.each([
    [at(2026, 2, 5, 23), at(2026, 2, 6, 0), "yesterday"],
    [at(2026, 2, 6, 1), at(2026, 2, 6, 23), "today"],
    [at(2026, 2, 5), at(2026, 5, 1), "March 5"],
    [at(2024, 2, 5), at(2026, 5, 1), "March 5, 2024"],
  ])("last used %s seen at %s is %s", (date, now, phrase) => {
    expect(lastUsedPhrase(date, now)).toBe(phrase);
  });

  it("gives each row its state, note and action", () => {
    const now = at(2026, 5, 1);
    expect(agentClientRowState(code, "not-installed", idle, false, now)).toEqual({
      state: "Not found on this computer",
    });
    expect(agentClientRowState(code, "elsewhere", idle, false, now).action).toBe("reconnect");
    const live = { connected: ["claude-code"], lastUsedMs: {} };
    expect(agentClientRowState(code, "connected", live, true, now).note).toBe("In use now.");
    expect(agentClientRowState(code, "connected", idle, true, now).note).toBe(code.afterConnect);
    const used = {
      connected: [],
      lastUsedMs: { "Claude Code": at(2026, 4, 31), claude_code: at(2026, 4, 2) },
    };
    expect(agentClientRowState(code, "connected", used, false, now).note).toBe(
      "Last used yesterday.",
    );
    expect(agentClientRowState(desktop, "connected", used, false, now).note).toBeUndefined();
  });

  it("names other apps once and derives agent access", () => {
    expect(
      otherAgentsText({ connected: ["Cursor", "codex", "Cursor", "Zed"], lastUsedMs: {} }),
    ).toBe("In use now: Cursor, Zed.");
    expect(otherAgentsText(idle)).toBeUndefined();
    expect(deriveAgentAccess([{ client: "codex", link: "elsewhere" }], false)).toBe(false);
    expect(deriveAgentAccess([{ client: "codex", link: "connected" }], false)).toBe(true);
    expect(deriveAgentAccess([], true)).toBe(true);
  });
});

describe("readClientStatuses", () => {
  it("keeps the well-formed entries of listed apps and refuses an answer that is no list", () => {
    const answer = [
      { client: "codex", link: "connected" },
      { client: "claude-code", link: "sideways" },
      { client: "cursor", link: "connected" },
      { link: "connected" },
      null,
    ];
    expect(readClientStatuses(answer)).toEqual([{ client: "codex", link: "connected" }]);
    expect(() => readClientStatuses({ clients: [] })).toThrow(
      "The AI apps' list came back in an unknown form.",
    );
  });
});

describe("agentClientRowState", () => {
  it.each<[ClientLink, AgentActivity, boolean, object]>([
    ["not-installed", idle, false, { state: "Not found on this computer" }],
    ["not-connected", idle, false, { action: "connect" }],
    [
      "unreadable",
      idle,
      false,
      { note: "Pellory couldn't read this app's settings file, so it changed nothing." },
    ],
    [
      "elsewhere",
      idle,
      false,
      { note: "Connected to a different copy of Pellory.", action: "reconnect" },
    ],
    ["connected", idle, false, { state: "Connected", action: "disconnect" }],
    [
      "connected",
      idle,
      true,
      {
        state: "Connected",
        action: "disconnect",
        note: "Quit Claude and open it again to finish connecting.",
      },
    ],
    [
      "connected",
      { connected: ["Claude Desktop"], lastUsedMs: {} },
      true,
      { state: "Connected", action: "disconnect", note: "In use now." },
    ],
    [
      "connected",
      { connected: [], lastUsedMs: { "claude-ai": new Date(2026, 5, 14, 23).getTime() } },
      false,
      { state: "Connected", action: "disconnect", note: "Last used yesterday." },
    ],
  ])("%s", (link, activity, justConnected, expected) => {
    expect(agentClientRowState(desktop, link, activity, justConnected, at(2026, 5, 15))).toEqual(
      expected,
    );
  });
});
