// The AI clients Pellory can link itself into, and the pure rules from which the settings
// panel builds their rows: each row's state, note and action, the note about other connected
// apps, the value of the agent access setting, and the record of when each client last used
// the tools.
import { monthNames } from "../tracking/pace";
import { productName } from "../model/identity";

export type ClientId = "claude-desktop" | "claude-code" | "codex";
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
  client: ClientId;
  link: ClientLink;
}

export interface AgentClientRow {
  id: ClientId;
  label: string;
  description: string;
  afterConnect: string;
}

export const agentClientTable: readonly AgentClientRow[] = Object.freeze([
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

/** Client name → epoch milliseconds of its last successful tool call. */
export type AgentActivityRecord = Record<string, number>;

export interface AgentActivity {
  /** The names the live connections reported, one per named connection. */
  connected: string[];
  lastUsedMs: AgentActivityRecord;
}

export type ClientAction = "connect" | "reconnect" | "disconnect";

export interface ClientRowState {
  state?: string;
  note?: string;
  action?: ClientAction;
}

export const unreadableSettingsText = `${productName} couldn't read this app's settings file, so it changed nothing.`;

/** The known client a reported client name belongs to. */
export function agentClientOfName(name: string): ClientId | undefined {
  const key = name.toLowerCase().replace(/[\s_]+/g, "-");
  if (key.includes("codex")) return "codex";
  if (key.includes("claude-code")) return "claude-code";
  if (key.startsWith("claude")) return "claude-desktop";
  return undefined;
}

/** The activity record in a stored text; anything unreadable is an empty record. */
export function parseAgentActivity(text: string | null | undefined): AgentActivityRecord {
  let value: unknown;
  try {
    value = JSON.parse(text ?? "");
  } catch {
    return {};
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const record: AgentActivityRecord = {};
  for (const [name, ms] of Object.entries(value)) {
    if (typeof ms === "number" && Number.isFinite(ms)) record[name] = ms;
  }
  return record;
}

const msPerDay = 86_400_000;

function localMidnight(ms: number): number {
  const day = new Date(ms);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate()).getTime();
}

/** "today", "yesterday", or the month and day (with the year when it is not this year). */
export function lastUsedPhrase(date: number, now: number): string {
  const days = Math.round((localMidnight(now) - localMidnight(date)) / msPerDay);
  if (days <= 0) return "today";
  if (days === 1) return "yesterday";
  const when = new Date(date);
  const year = when.getFullYear() === new Date(now).getFullYear() ? "" : `, ${when.getFullYear()}`;
  return `${monthNames[when.getMonth()]} ${when.getDate()}${year}`;
}

function connectedNote(
  row: AgentClientRow,
  activity: AgentActivity,
  justConnected: boolean,
  now: number,
): string | undefined {
  if (activity.connected.some((name) => agentClientOfName(name) === row.id)) return "In use now.";
  if (justConnected) return row.afterConnect;
  const times = Object.entries(activity.lastUsedMs)
    .filter(([name]) => agentClientOfName(name) === row.id)
    .map(([, ms]) => ms);
  return times.length === 0 ? undefined : `Last used ${lastUsedPhrase(Math.max(...times), now)}.`;
}

export function agentClientRowState(
  row: AgentClientRow,
  link: ClientLink,
  activity: AgentActivity,
  justConnected: boolean,
  now: number,
): ClientRowState {
  switch (link) {
    case "not-installed":
      return { state: "Not found on this computer" };
    case "not-connected":
      return { action: "connect" };
    case "unreadable":
      return { note: unreadableSettingsText };
    case "elsewhere":
      return { note: `Connected to a different copy of ${productName}.`, action: "reconnect" };
    case "connected":
      return {
        state: "Connected",
        note: connectedNote(row, activity, justConnected, now),
        action: "disconnect",
      };
  }
}

/** The note about connected apps that are none of the known clients. */
export function otherAgentsText(activity: AgentActivity): string | undefined {
  const names = [...new Set(activity.connected)].filter((n) => agentClientOfName(n) === undefined);
  return names.length === 0 ? undefined : `In use now: ${names.join(", ")}.`;
}

/** Agent access is on while a known client is linked or other apps are allowed. */
export function deriveAgentAccess(statuses: readonly ClientStatus[], otherApps: boolean): boolean {
  return otherApps || statuses.some((status) => status.link === "connected");
}

/** A status list as the host answers it: entries for apps outside the table or with an unknown
 * link are left out, and anything but a list is refused with a plain error. */
export function readClientStatuses(value: unknown): ClientStatus[] {
  if (!Array.isArray(value)) throw new Error("The AI apps' list came back in an unknown form.");
  return value.flatMap((entry: unknown) => {
    if (typeof entry !== "object" || entry === null) return [];
    const { client, link } = entry as Record<string, unknown>;
    const known = agentClientTable.find((row) => row.id === client);
    if (!known || !clientLinks.includes(link as ClientLink)) return [];
    return [{ client: known.id, link: link as ClientLink }];
  });
}
