// The main window's settings sheet: categories on the left, the chosen category's rows on the
// right. Every control writes through the start-up's update hook and the page is redrawn from
// the settings at once, so a corrected value shows corrected.
import { FocusTrap, carrySwitchPositions, keepFocusOnPress, keepFocusPlace } from "../controls";
import { createCloseButton, createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import type { Settings } from "../model/settings";
import {
  agentClientOfName,
  deriveAgentAccess,
  type ClientAction,
  type ClientStatus,
} from "../agents/clients";
import type { AgentLinks } from "./agentLinks";
import { agentsPage, type AgentsState } from "./agentsPage";
import {
  aboutPage,
  appearancePage,
  estimatesPage,
  generalPage,
  keyboardPage,
  noticesPage,
  type DataFolderInfo,
  type PageContext,
} from "./pages";
import { updatesOff, type UpdateState } from "./updateState";
import type { UsagePreview } from "./usageRow";

export type SettingsCategory =
  "general" | "estimates" | "appearance" | "agents" | "keyboard" | "about";

export const settingsCategories: readonly {
  id: SettingsCategory;
  label: string;
  icon: IconName;
}[] = Object.freeze([
  { id: "general", label: "General", icon: "controls" },
  { id: "estimates", label: "Time estimates", icon: "hourglass" },
  { id: "appearance", label: "Appearance", icon: "palette" },
  { id: "agents", label: "AI agents", icon: "bot" },
  { id: "keyboard", label: "Keyboard", icon: "keyboard" },
  { id: "about", label: "About", icon: "info" },
]);

export interface SettingsPanelHooks {
  settings(): Settings;
  update(patch: Partial<Settings>): void;
  dataFolder(): DataFolderInfo | undefined;
  /** The agent bridge once it has started; nothing outside the shell or before it starts. */
  agents(): AgentLinks | undefined;
  /** The instructions a chat needs to write a plan, which the AI agents page copies. */
  planInstructions(): string;
  appUpdate?(): UpdateState;
  checkForUpdates?(): void;
  installUpdate?(): void;
  /** The usage reporter while it runs; nothing outside the shell or when it did not start. */
  usage?(): UsagePreview | undefined;
}

export const noticesHeading = "Open-source licenses";

export class SettingsPanel {
  readonly element: HTMLDivElement;
  private readonly nav: HTMLElement;
  private readonly heading: HTMLHeadingElement;
  private readonly body: HTMLDivElement;
  private readonly categoryButtons = new Map<SettingsCategory, HTMLButtonElement>();
  private category: SettingsCategory = "general";
  private showingNotices = false;
  private agents: AgentsState = { justConnected: new Set() };
  private open_ = false;
  /** Drops answers of a client list read that an earlier close made stale. */
  private readToken = 0;
  private readonly focusTrap: FocusTrap;

  constructor(
    stage: HTMLElement,
    private readonly hooks: SettingsPanelHooks,
  ) {
    this.element = document.createElement("div");
    this.element.className = "settings";
    this.element.hidden = true;
    const sheet = document.createElement("div");
    sheet.className = "settings-panel";
    this.nav = this.buildNav();
    const main = document.createElement("div");
    main.className = "settings-main";
    const head = document.createElement("div");
    head.className = "settings-head";
    this.heading = document.createElement("h2");
    this.heading.className = "settings-heading";
    head.append(
      this.heading,
      createCloseButton("Back to the canvas (Esc)", () => this.close()),
    );
    this.body = document.createElement("div");
    this.body.className = "settings-body";
    main.append(head, this.body);
    sheet.append(this.nav, main);
    this.element.append(sheet);
    this.element.addEventListener("pointerdown", (event) => {
      if (event.target === this.element) this.close();
    });
    stage.append(this.element);
    this.focusTrap = new FocusTrap(this.element);
  }

  private buildNav(): HTMLElement {
    const nav = document.createElement("nav");
    nav.className = "settings-nav";
    nav.setAttribute("aria-label", "Settings categories");
    const title = document.createElement("div");
    title.className = "settings-title";
    title.textContent = "Settings";
    nav.append(title);
    for (const { id, label, icon } of settingsCategories) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "settings-category";
      const text = document.createElement("span");
      text.textContent = label;
      button.append(createIcon(icon), text);
      keepFocusOnPress(button);
      button.addEventListener("click", () => this.show(id));
      this.categoryButtons.set(id, button);
      nav.append(button);
    }
    return nav;
  }

  get isOpen(): boolean {
    return this.open_;
  }

  /** The category on show; the panel reopens on it. */
  get shownCategory(): SettingsCategory {
    return this.category;
  }

  open(category: SettingsCategory = this.category): void {
    if (!this.open_) {
      this.open_ = true;
      this.element.hidden = false;
      requestAnimationFrame(() => {
        if (this.open_) this.element.classList.add("is-open");
      });
      this.focusTrap.open();
    }
    this.show(category);
  }

  close(): void {
    if (!this.open_) return;
    this.open_ = false;
    this.showingNotices = false;
    this.agents = { clients: this.agents.clients, justConnected: new Set() };
    this.readToken++;
    this.element.classList.remove("is-open");
    this.element.hidden = true;
    this.focusTrap.close();
  }

  toggle(): void {
    if (this.open_) this.close();
    else this.open();
  }

  show(category: SettingsCategory, notices = false): void {
    this.category = category;
    this.showingNotices = notices;
    for (const [id, button] of this.categoryButtons) {
      const current = id === category;
      button.classList.toggle("is-active", current);
      button.setAttribute("aria-current", current ? "page" : "false");
    }
    const label = settingsCategories.find((c) => c.id === category)?.label ?? "";
    this.heading.textContent = notices ? noticesHeading : label;
    this.redraw(this.page());
    this.body.scrollTop = 0;
    if (category === "agents") this.readAgentClients();
  }

  refresh(): void {
    if (this.open_) this.show(this.category, this.showingNotices);
  }

  refreshAbout(): void {
    if (this.open_ && this.category === "about" && !this.showingNotices) this.show("about");
  }

  /** Agent activity changed: apps now in use no longer need their finish-connecting note. */
  refreshAgents(): void {
    const connected = this.hooks.agents()?.activity().connected ?? [];
    for (const name of connected) {
      const client = agentClientOfName(name);
      if (client !== undefined) this.agents.justConnected.delete(client);
    }
    this.redrawAgents();
  }

  /** Stores a change and shows the page again, where the user was. */
  update(patch: Partial<Settings>): void {
    const scroll = this.body.scrollTop;
    this.hooks.update(patch);
    this.show(this.category, this.showingNotices);
    this.body.scrollTop = scroll;
  }

  redraw(rows: readonly HTMLElement[]): void {
    const sliding = slidingSwitches(this.body);
    carrySwitchPositions(this.body, rows);
    keepSliding(sliding, rows);
    keepFocusPlace(this.body, () => this.body.replaceChildren(...rows));
  }

  redrawAgents(): void {
    if (!this.open_ || this.category !== "agents") return;
    const scroll = this.body.scrollTop;
    this.redraw(this.page());
    this.body.scrollTop = scroll;
  }

  private pageContext(): PageContext {
    const { hooks } = this;
    return {
      settings: hooks.settings(),
      update: (patch) => this.update(patch),
      dataFolder: hooks.dataFolder(),
      usage: hooks.usage?.(),
      appUpdate: hooks.appUpdate?.() ?? updatesOff,
      checkForUpdates: () => hooks.checkForUpdates?.(),
      installUpdate: () => hooks.installUpdate?.(),
      showNotices: () => this.show("about", true),
    };
  }

  private page(): HTMLElement[] {
    const ctx = this.pageContext();
    switch (this.category) {
      case "general":
        return generalPage(ctx);
      case "estimates":
        return estimatesPage(ctx);
      case "appearance":
        return appearancePage(ctx);
      case "agents":
        return agentsPage({
          settings: ctx.settings,
          update: ctx.update,
          links: this.hooks.agents(),
          state: this.agents,
          change: (client, action) => void this.changeAgentClient(client, action),
          planInstructions: () => this.hooks.planInstructions(),
          nowMs: Date.now(),
        });
      case "keyboard":
        return keyboardPage();
      case "about":
        return this.showingNotices ? noticesPage(() => this.show("about")) : aboutPage(ctx);
    }
  }

  /** Stores agent access when the apps or the other-app switch changed what it should be. */
  private followAgentAccess(clients: readonly ClientStatus[] | undefined): void {
    const settings = this.hooks.settings();
    const access = deriveAgentAccess(clients ?? [], settings.agentOtherApps);
    if (access !== settings.agentAccess) this.hooks.update({ agentAccess: access });
  }

  private readAgentClients(): void {
    const links = this.hooks.agents();
    if (links === undefined) return;
    const token = ++this.readToken;
    links.clients().then(
      (clients) => {
        if (token !== this.readToken) return;
        this.agents.clients = clients;
        this.agents.readError = undefined;
        this.followAgentAccess(clients);
        this.redrawAgents();
      },
      (error: unknown) => {
        console.error("AI apps' settings could not be read", error);
        if (token !== this.readToken) return;
        this.agents.clients = undefined;
        this.agents.readError = `The AI apps' settings couldn't be read: ${messageOf(error)}`;
        this.redrawAgents();
      },
    );
  }

  private async changeAgentClient(client: string, action: ClientAction): Promise<void> {
    const links = this.hooks.agents();
    if (links === undefined || this.agents.busy !== undefined) return;
    this.agents.busy = client;
    this.agents.error = undefined;
    this.redrawAgents();
    try {
      const clients =
        action === "disconnect" ? await links.disconnect(client) : await links.connect(client);
      if (action === "disconnect") this.agents.justConnected.delete(client);
      else this.agents.justConnected.add(client);
      this.agents.clients = clients;
      this.followAgentAccess(clients);
    } catch (error) {
      this.agents.error = messageOf(error);
    } finally {
      this.agents.busy = undefined;
      this.redrawAgents();
    }
  }
}

/** Switches whose cap is still sliding, by name, with where the slide began. */
function slidingSwitches(container: Element): Map<string, string> {
  const sliding = new Map<string, string>();
  for (const element of container.querySelectorAll<HTMLElement>(".switch.is-arriving")) {
    const name = element.getAttribute("aria-label");
    if (name !== null) sliding.set(name, element.style.getPropertyValue("--switch-from"));
  }
  return sliding;
}

/**
 * A redraw that follows at once (a theme change redraws the page again) must not cut a slide
 * short: the new switch of the same name goes on sliding from the same place.
 */
function keepSliding(sliding: Map<string, string>, rows: readonly Element[]): void {
  if (sliding.size === 0) return;
  for (const row of rows) {
    for (const element of row.querySelectorAll<HTMLElement>(".switch")) {
      const from = sliding.get(element.getAttribute("aria-label") ?? "");
      if (from === undefined || element.classList.contains("is-arriving")) continue;
      element.style.setProperty("--switch-from", from);
      element.classList.add("is-arriving");
      element.addEventListener("animationend", () => element.classList.remove("is-arriving"), {
        once: true,
      });
    }
  }
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
