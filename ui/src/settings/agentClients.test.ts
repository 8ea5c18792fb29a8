import { describe, expect, it } from "vitest";
import {
  agentClientOfName,
  agentClientRowState,
  agentClientTable,
  lastUsedDay,
  readClientStatuses,
  unlistedAppsNote,
  type AgentActivity,
  type ClientLink,
} from "./agentClients";

const claude = agentClientTable[0];
const now = new Date(2026, 5, 15, 12).getTime();
const idle: AgentActivity = { connected: [], lastUsedMs: {} };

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
    expect(agentClientRowState(claude, link, activity, justConnected, now)).toEqual(expected);
  });
});

describe("names of agent connections", () => {
  it.each([
    ["Codex CLI", "codex"],
    ["claude_code", "claude-code"],
    ["Claude Code", "claude-code"],
    ["claude-ai", "claude-desktop"],
    ["my claude helper", undefined],
    ["Cursor", undefined],
  ])("%s belongs to %s", (name, client) => {
    expect(agentClientOfName(name)).toBe(client);
  });

  it("lists connected apps outside the table once each", () => {
    expect(
      unlistedAppsNote({ connected: ["Cursor", "codex", "Cursor", "Zed"], lastUsedMs: {} }),
    ).toBe("In use now: Cursor, Zed.");
    expect(unlistedAppsNote(idle)).toBeUndefined();
  });
});

describe("lastUsedDay", () => {
  it.each([
    [new Date(2026, 5, 15, 1), "today"],
    [new Date(2026, 5, 16, 9), "today"],
    [new Date(2026, 5, 14, 23, 59), "yesterday"],
    [new Date(2026, 2, 4), "March 4"],
    [new Date(2025, 11, 31), "December 31, 2025"],
  ])("%s reads %s", (date, text) => {
    expect(lastUsedDay(date.getTime(), now)).toBe(text);
  });
});

describe("readClientStatuses", () => {
  it("keeps the well-formed entries and refuses an answer that is no list", () => {
    const answer = [
      { client: "codex", link: "connected" },
      { client: "claude-code", link: "sideways" },
      { link: "connected" },
      null,
    ];
    expect(readClientStatuses(answer)).toEqual([{ client: "codex", link: "connected" }]);
    expect(() => readClientStatuses({ clients: [] })).toThrow(
      "The AI apps' list came back in an unknown form.",
    );
  });
});
