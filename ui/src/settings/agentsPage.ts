// The settings' AI agents page: linking the listed AI apps, allowing another app with the
// command to set it up, and the instructions for pasting a plan from any chat.
import { productName } from "../model/identity";
import type { Settings } from "../model/settings";
import {
  agentClientRowState,
  agentClientTable,
  deriveAgentAccess,
  otherAgentsText,
  type ClientAction,
  type ClientStatus,
} from "../agents/clients";
import { agentCommandLine, agentServerEntry } from "../agents/bridge";
import type { AgentLinks } from "./agentLinks";
import {
  copyButton,
  flatButton,
  intro,
  note,
  sectionHeading,
  separator,
  settingsRow,
  settingsSwitch,
  valueText,
} from "./rows";

/** What the panel keeps about the AI apps while it is open. */
export interface AgentsState {
  clients?: ClientStatus[];
  /** Why the last read of the list failed, shown in place of the rows. */
  readError?: string;
  justConnected: Set<string>;
  busy?: string;
  error?: string;
}

export interface AgentsPageContext {
  settings: Settings;
  update(patch: Partial<Settings>): void;
  links: AgentLinks | undefined;
  state: AgentsState;
  change(client: string, action: ClientAction): void;
  /** The instructions a chat needs to write a plan. */
  planInstructions(): string;
  nowMs: number;
}

const actionLabels: Record<ClientAction, string> = {
  connect: "Connect",
  reconnect: "Reconnect",
  disconnect: "Disconnect",
};

function clientRows(ctx: AgentsPageContext, links: AgentLinks): HTMLElement[] {
  const { state } = ctx;
  if (state.clients === undefined) {
    return state.readError === undefined ? [] : [note(state.readError, true)];
  }
  const activity = links.activity();
  return agentClientTable.map((client) => {
    const link = state.clients?.find((s) => s.client === client.id)?.link ?? "not-installed";
    const justConnected = state.justConnected.has(client.id);
    const row = agentClientRowState(client, link, activity, justConnected, ctx.nowMs);
    const controls: HTMLElement[] = [];
    if (row.state) controls.push(valueText(row.state));
    const { action } = row;
    if (action) {
      const button = flatButton(actionLabels[action], () => ctx.change(client.id, action));
      button.disabled = state.busy !== undefined;
      controls.push(button);
    }
    const descriptions = row.note ? [client.description, row.note] : [client.description];
    return settingsRow({ label: client.label, descriptions, controls });
  });
}

function commandBlock(executable: string): HTMLElement {
  const block = document.createElement("div");
  block.className = "settings-command";
  const command = document.createElement("code");
  command.textContent = agentCommandLine(executable);
  const buttons = document.createElement("div");
  buttons.className = "settings-command-buttons";
  buttons.append(
    copyButton("Copy command", () => agentCommandLine(executable)),
    separator(),
    copyButton("Copy JSON", () => agentServerEntry(executable)),
  );
  block.append(command, buttons);
  return block;
}

function otherAppRow(ctx: AgentsPageContext, links: AgentLinks): HTMLElement {
  const on = ctx.settings.agentOtherApps;
  const descriptions = [
    on
      ? `In the other app, add ${productName} as an MCP server with the command or JSON configuration below. The app runs the command itself.`
      : "Allow an app that isn't listed above to connect. It needs to support MCP, and you set it up yourself.",
  ];
  const unlisted = otherAgentsText(links.activity());
  if (unlisted) descriptions.push(unlisted);
  const executable = links.executable;
  return settingsRow({
    label: "Another app",
    descriptions,
    example: on && executable !== undefined ? commandBlock(executable) : undefined,
    controls: [
      settingsSwitch(
        "Another app",
        [
          { value: false, label: "Off" },
          { value: true, label: "On" },
        ],
        on,
        (agentOtherApps) =>
          ctx.update({
            agentOtherApps,
            agentAccess: deriveAgentAccess(ctx.state.clients ?? [], agentOtherApps),
          }),
      ),
    ],
  });
}

/** Pasting a plan needs no connected app, so these rows show wherever the page runs. */
function planRows(ctx: AgentsPageContext): HTMLElement[] {
  return [
    sectionHeading("Use any other chat"),
    settingsRow({
      label: "Paste a plan from a chat",
      descriptions: [
        "Copy the instructions into ChatGPT, Claude, or another AI chat. Paste the resulting plan onto your canvas to create a group of cards sized by time.",
      ],
      controls: [copyButton("Copy instructions", ctx.planInstructions)],
    }),
  ];
}

export function agentsPage(ctx: AgentsPageContext): HTMLElement[] {
  const { links } = ctx;
  // Without the agent bridge (outside the desktop shell) no app can connect.
  if (links === undefined) return planRows(ctx);
  const rows: HTMLElement[] = [
    sectionHeading("Connect an AI app"),
    intro([
      "A connected app can add plans and read the outline of your open canvas, including card titles, time estimates, and progress.",
      "It can't read card contents or private notes, move or delete cards, or mark cards as done. It may share the outline it reads with its AI provider.",
    ]),
    ...clientRows(ctx, links),
    otherAppRow(ctx, links),
  ];
  if (ctx.state.error !== undefined) rows.push(note(ctx.state.error, true));
  return [...rows, ...planRows(ctx)];
}
