// The AI apps the settings can link to this program: their table, the state each row shows,
// which connected names belong to which app, and the texts for setting up another app.
import { productName } from "../model/identity";
import { monthNames } from "../focus/pace";

export type ClientLink =
  "not-installed" | "not-connected" | "connected" | "elsewhere" | "unreadable";

export const clientLinks: readonly ClientLink[] = [
  "not-installed",
  "not-connected",
  "connected",
  "elsewhere",
  "unreadable",
];

export interface ClientStatus {
  client: string;
  link: ClientLink;
}

export interface AgentClient {
  id: string;
  label: string;
  description: string;
  /** Shown once the app has been connected while the panel is open. */
  afterConnect: string;
}

export const agentClientTable: readonly AgentClient[] = Object.freeze([
  {
    id: "claude-desktop",
    label: "Claude",
    description: "Chats in the Claude desktop app.",
    afterConnect: "Quit Claude and open it again to finish connecting.",
  },
  {
    id: "claude-code",
    label: "Claude Code",
    description: "In a terminal, an editor, or the Code tab of the Claude desktop app.",
    afterConnect: "Start a new Claude Code session to finish connecting.",
  },
  {
    id: "codex",
    label: "Codex",
    description: "The Codex app, its command line, and its editor extension.",
    afterConnect: "Restart Codex to finish connecting.",
  },
]);

/** Who uses the agent connection now, and when each app last used it. */
export interface AgentActivity {
  connected: readonly string[];
  lastUsedMs: Readonly<Record<string, number>>;
}

export const noActivity: AgentActivity = Object.freeze({ connected: [], lastUsedMs: {} });

export type ClientAction = "connect" | "reconnect" | "disconnect";

export interface ClientRowState {
  state?: string;
  note?: string;
  action?: ClientAction;
}

/** The app an agent connection's name belongs to, or nothing for an app not in the table. */
export function agentClientOfName(name: string): string | undefined {
  const id = name.toLowerCase().replace(/[ _]/g, "-");
  if (id.includes("codex")) return "codex";
  if (id.includes("claude-code")) return "claude-code";
  if (id.startsWith("claude")) return "claude-desktop";
  return undefined;
}

const dayMs = 86_400_000;

function localDayNumber(ms: number): number {
  const d = new Date(ms);
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / dayMs);
}

/** "today", "yesterday", "March 4", or "March 4, 2025" in another year; by local days. */
export function lastUsedDay(ms: number, nowMs: number): string {
  const daysAgo = localDayNumber(nowMs) - localDayNumber(ms);
  if (daysAgo <= 0) return "today";
  if (daysAgo === 1) return "yesterday";
  const date = new Date(ms);
  const day = `${monthNames[date.getMonth()]} ${date.getDate()}`;
  return date.getFullYear() === new Date(nowMs).getFullYear()
    ? day
    : `${day}, ${date.getFullYear()}`;
}

function latestUse(client: string, activity: AgentActivity): number | undefined {
  let latest: number | undefined;
  for (const [name, ms] of Object.entries(activity.lastUsedMs)) {
    if (agentClientOfName(name) !== client || !Number.isFinite(ms)) continue;
    if (latest === undefined || ms > latest) latest = ms;
  }
  return latest;
}

/** What a client's row shows for its link: the state, a note and the action button. */
export function agentClientRowState(
  client: AgentClient,
  link: ClientLink,
  activity: AgentActivity,
  justConnected: boolean,
  nowMs: number,
): ClientRowState {
  switch (link) {
    case "not-installed":
      return { state: "Not found on this computer" };
    case "not-connected":
      return { action: "connect" };
    case "unreadable":
      return {
        note: `${productName} couldn't read this app's settings file, so it changed nothing.`,
      };
    case "elsewhere":
      return { note: `Connected to a different copy of ${productName}.`, action: "reconnect" };
    case "connected": {
      const row: ClientRowState = { state: "Connected", action: "disconnect" };
      const inUse = activity.connected.some((name) => agentClientOfName(name) === client.id);
      const used = latestUse(client.id, activity);
      if (inUse) row.note = "In use now.";
      else if (justConnected) row.note = client.afterConnect;
      else if (used !== undefined) row.note = `Last used ${lastUsedDay(used, nowMs)}.`;
      return row;
    }
  }
}

/** The note on apps outside the table that are connected now, or nothing. */
export function unlistedAppsNote(activity: AgentActivity): string | undefined {
  const names = [
    ...new Set(activity.connected.filter((name) => agentClientOfName(name) === undefined)),
  ];
  return names.length === 0 ? undefined : `In use now: ${names.join(", ")}.`;
}

/** Agent access is on when another app is allowed or any listed app is connected. */
export function deriveAgentAccess(
  otherApps: boolean,
  clients: readonly ClientStatus[] | undefined,
): boolean {
  return otherApps || (clients ?? []).some((status) => status.link === "connected");
}

export function agentCommandLine(executable: string): string {
  return `"${executable}" --mcp`;
}

export function agentServerEntry(executable: string): string {
  return JSON.stringify({ pellory: { command: executable, args: ["--mcp"] } }, null, 2);
}

/** A status list as the host answers it; anything else is refused with a plain error. */
export function readClientStatuses(value: unknown): ClientStatus[] {
  if (!Array.isArray(value)) throw new Error("The AI apps' list came back in an unknown form.");
  return value.flatMap((entry: unknown) => {
    if (typeof entry !== "object" || entry === null) return [];
    const { client, link } = entry as Record<string, unknown>;
    if (typeof client !== "string" || !clientLinks.includes(link as ClientLink)) return [];
    return [{ client, link: link as ClientLink }];
  });
}
