// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { defaultSettings, type Settings } from "../model/settings";
import type { ClientStatus } from "../agents/clients";
import type { AgentLinks } from "./agentLinks";
import { SettingsPanel } from "./settingsPanel";

function fakeLinks(clients: ClientStatus[]): AgentLinks {
  let list = clients;
  const answer = (client: string, link: ClientStatus["link"]) => {
    list = list.map((s) => (s.client === client ? { ...s, link } : s));
    return Promise.resolve(list);
  };
  return {
    executable: "/opt/Pellory/pellory",
    clients: () => Promise.resolve(list),
    connect: (client) =>
      client === "codex"
        ? Promise.reject(new Error("config.toml is not valid TOML"))
        : answer(client, "connected"),
    disconnect: (client) => answer(client, "not-connected"),
    activity: () => ({ connected: [], lastUsedMs: {} }),
  };
}

const planInstructions = "When I ask for a plan, answer in the plan format.";

function panelWith(links: AgentLinks | undefined) {
  let settings: Settings = { ...defaultSettings };
  const update = vi.fn((patch: Partial<Settings>) => (settings = { ...settings, ...patch }));
  const stage = document.createElement("div");
  document.body.replaceChildren(stage);
  const panel = new SettingsPanel(stage, {
    settings: () => settings,
    update,
    dataFolder: () => undefined,
    agents: () => links,
    planInstructions: () => planInstructions,
  });
  const text = () => stage.querySelector(".settings-body")!.textContent ?? "";
  const button = (label: string) =>
    [...stage.querySelectorAll<HTMLButtonElement>(".settings-body button")].find(
      (b) => b.textContent === label,
    );
  return { panel, update, text, button, settings: () => settings };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("the AI agents page", () => {
  it("connects an app, turns agent access on, and shows a failed change's error", async () => {
    const links = fakeLinks([
      { client: "claude-desktop", link: "not-connected" },
      { client: "codex", link: "not-connected" },
    ]);
    const { panel, text, button, settings } = panelWith(links);
    panel.open("agents");
    await settle();
    expect(text()).toContain("Not found on this computer");
    button("Connect")!.click();
    await settle();
    expect(settings().agentAccess).toBe(true);
    expect(text()).toContain("Quit Claude and open it again to finish connecting.");

    const codex = [...document.querySelectorAll<HTMLButtonElement>(".settings-body button")].filter(
      (b) => b.textContent === "Connect",
    );
    codex[0].click();
    await settle();
    expect(document.querySelector(".settings-note.is-error")?.textContent).toBe(
      "config.toml is not valid TOML",
    );

    // Closing forgets the error and the just-connected note.
    panel.close();
    panel.open();
    await settle();
    expect(document.querySelector(".settings-note.is-error")).toBeNull();
    expect(text()).not.toContain("finish connecting");
  });

  it("stores agent access with the other-app switch and shows the command", async () => {
    const { panel, update, text } = panelWith(fakeLinks([]));
    panel.open("agents");
    await settle();
    const on = [
      ...document.querySelectorAll<HTMLButtonElement>('[aria-label="Another app"] button'),
    ].find((b) => b.textContent === "On")!;
    on.click();
    expect(update).toHaveBeenCalledWith({ agentOtherApps: true, agentAccess: true });
    expect(text()).toContain('"/opt/Pellory/pellory" --mcp');
  });

  it("says so when the app list cannot be read, and leaves the rows out", async () => {
    const links = {
      ...fakeLinks([]),
      clients: () => Promise.reject(new Error("unknown command: agent_clients")),
    };
    const { panel, text } = panelWith(links);
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    panel.open("agents");
    await settle();
    expect(text()).toContain(
      "The AI apps' settings couldn't be read: unknown command: agent_clients",
    );
    expect(text()).not.toContain("Claude Code");
    expect(text()).toContain("Another app");
    log.mockRestore();
  });

  describe("the plan row for any other chat", () => {
    const pasteDescription =
      "Copy the instructions into ChatGPT, Claude, or another AI chat. Paste the resulting plan onto your canvas to create a group of cards sized by time.";

    it.each([
      ["with the agent bridge", fakeLinks([])],
      ["outside the desktop shell", undefined],
    ])("ends the page %s and copies the plan instructions", async (_, links) => {
      const writeText = vi.fn((_text: string) => Promise.resolve());
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
      const { panel, button } = panelWith(links);
      panel.open("agents");
      await settle();
      const sections = [...document.querySelectorAll(".settings-body .settings-section")];
      expect(sections.at(-1)?.textContent).toBe("Use any other chat");
      const rows = [...document.querySelectorAll(".settings-body .settings-row")];
      const last = rows.at(-1)!;
      expect(last.querySelector(".settings-label")?.textContent).toBe("Paste a plan from a chat");
      expect([...last.querySelectorAll(".settings-description")].map((d) => d.textContent)).toEqual(
        [pasteDescription],
      );
      if (links === undefined) expect(rows).toHaveLength(1);

      button("Copy instructions")!.click();
      await settle();
      expect(writeText).toHaveBeenCalledWith(planInstructions);
      expect(last.querySelector("button")?.textContent).toBe("Copied");
    });
  });
});
