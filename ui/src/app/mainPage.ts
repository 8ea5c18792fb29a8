// The main window's page: every view is built first, without waiting for anything, so that
// the interface shows before the data is read; then the data is opened and the canvas
// session starts. A failure while opening the data shows the failure screen.
import { CanvasController } from "../canvas/controller";
import { bindClipboard } from "../canvas/clipboard";
import { ScaleLegend } from "../canvas/view/legend";
import { createDebugHud } from "../controls";
import { bindDropTarget } from "../input/dropTarget";
import { installCanvasInput, type CanvasInput } from "../input/install";
import { bindOpenOutside } from "./openOutside";
import type { ClientId } from "../agents/clients";
import { startAgentAccess } from "./session/agentAccess";
import { buildFocusViews, type FocusViews } from "../progress/focusStartup";
import { createNoteCard } from "../model/textCards";
import type { Point, Rect } from "../model/rect";
import { noteFilePath } from "../storage/layout";
import type { Settings } from "../model/settings";
import { BrowserFileStore, devDatabaseName } from "../storage/browserFileStore";
import type { FileStore } from "../storage/fileStore";
import { Workspace } from "./session/workspace";
import {
  followPointerSetting,
  loadInterfaceFonts,
  onThemeChange,
  setSystemPointers,
  setThemeChoice,
  startTheme,
} from "../theme";
import { getCurrentWindow, inDesktopShell, isApplePlatform, revealInDataFolder } from "../shell";
import { InkTool } from "../ink/inkTool";
import { buildCanvasPanels, type CanvasPanels } from "./canvasPanels";
import { createCanvasSwitcher } from "./canvasSwitcher";
import { flushBeforeClose } from "./closeFlush";
import { openDataFolderStorage } from "./dataFolderStorage";
import { shellDataFolderAccess } from "./shellDataFolder";
import { createDock, type Dock } from "./dock";
import { showFatalScreen } from "./fatalScreen";
import { sampleCount } from "../model/identity";
import { SettingsHooks } from "./settingsHooks";
import { createTitleBar, type TitleBar } from "./titleBar";
import { UpdateControls } from "./updateControls";

/** The hint shown when files are pasted with no single card to attach them to. */
export const pasteFilesHint = "Select a single card, then paste again.";

export interface MainPageViews {
  titleBar: TitleBar;
  stage: HTMLElement;
  controller: CanvasController;
  corner: HTMLElement;
  dock: Dock;
  settings: SettingsHooks;
  updates: UpdateControls;
  panels: CanvasPanels;
  inkTool: InkTool;
  focus: FocusViews;
  sampleCards: number;
}

/** What the page does before a data-folder move or an update, and after one that failed. */
export interface PauseHooks {
  suspend(): Promise<void>;
  resume(): void;
}

/** What the data phase leaves for the rest of the page, filled in as it goes. */
export interface DataSession {
  pause: PauseHooks;
  /** The data folder's path once its store is made; the failure screen shows it. */
  folderPath?: string;
}

function element(className: string): HTMLDivElement {
  const div = document.createElement("div");
  div.className = className;
  return div;
}

function logFailure(what: string): (error: unknown) => void {
  return (error) => console.error(what, error);
}

/** The main page's views, built before any data is read. */
export function buildViews(root: HTMLElement, address: string): MainPageViews {
  void startTheme().catch(logFailure("the window's look could not be set"));
  followPointerSetting();
  // The feedback and update tools come with their views.
  // Inside the shell, except on macOS, the system draws no title bar: the page's is the frame.
  const framed = inDesktopShell() && !isApplePlatform();
  let panels: CanvasPanels | undefined;
  const updates = new UpdateControls();
  const titleBar = createTitleBar(root, {
    installUpdate: () => void updates.install(),
    window: framed ? getCurrentWindow() : undefined,
    openSettings: () => panels?.settings.toggle(),
    showPlace: (place) => focus.showPlace(place),
  });
  const stage = element("stage");
  root.append(stage);
  const controller = new CanvasController(stage);
  const focus = buildFocusViews(stage, controller, {
    setPlace: (place) => titleBar.setPlace(place),
    openMenu: (cardId, point) => input.menu.open(cardId, point),
    openSettings: () => panels?.settings.toggle(),
  });
  onThemeChange(() => controller.invalidate());
  const corner = element("corner");
  stage.append(corner);
  void loadInterfaceFonts().then(() => controller.invalidate());
  const settings = new SettingsHooks();
  let openMenu: (id: string, point: Point) => void = () => undefined;
  const built = buildCanvasPanels({
    stage,
    corner,
    controller,
    settings,
    updates,
    openMenu: (id, point) => openMenu(id, point),
  });
  panels = built;
  const sheet = built.settings;
  const inkTool = new InkTool(stage, controller);
  const input = installCanvasInput(stage, controller, {
    wheelMode: () => settings.settings().wheel,
    drawCard: (rect) => drawCard(controller, rect),
    ink: inkTool,
    keyParts: {
      progress: focus.progressKeys,
      inkTool,
      search: built.search,
      index: built.index,
      settings: {
        isOpen: () => sheet.isOpen,
        toggle: () => sheet.toggle(),
        close: () => sheet.close(),
      },
    },
  });
  openMenu = (id, point) => input.menu.open(id, point);
  bindInkToolAndMode(inkTool, input.navigationMode, controller);
  const dock = createDock(stage, {
    controller,
    navigationMode: input.navigationMode,
    inkTool,
    wheel: {
      current: () => settings.settings().wheel,
      set: (wheel) => settings.update({ wheel }),
    },
  });
  new ScaleLegend(stage, controller);
  createDebugHud(stage, controller, false);
  return {
    titleBar,
    stage,
    controller,
    corner,
    dock,
    settings,
    updates,
    panels: built,
    inkTool,
    focus,
    sampleCards: sampleCount(address),
  };
}

/** Drawing a card and an ink tool never hold together; the canvas shows which tool is on. */
function bindInkToolAndMode(
  inkTool: InkTool,
  mode: CanvasInput["navigationMode"],
  controller: CanvasController,
): void {
  const surface = controller.canvasElement;
  inkTool.onToolChange((tool) => {
    if (tool !== null) mode.release();
    surface?.classList.toggle("is-label-tool", tool === "label");
    surface?.classList.toggle("is-arrow-tool", tool === "arrow");
  });
  mode.onChange((now) => {
    if (now === "draw") inkTool.setTool(null);
  });
}

/** A drawn rectangle becomes a blank note card of that size, written at once. */
function drawCard(controller: CanvasController, rect: Rect): void {
  const card = createNoteCard(rect, { contentPath: noteFilePath });
  controller.addCard(card);
  controller.editContent(card.id);
}

async function openFileStore(): Promise<{ fs: FileStore; folderPath?: string }> {
  if (!inDesktopShell()) return { fs: await new BrowserFileStore(devDatabaseName).open() };
  const { fs } = await openDataFolderStorage(shellDataFolderAccess());
  return { fs, folderPath: fs.location };
}

/** Stores a settings patch, then hands each changed setting to whoever applies it. */
function settingsUpdater(workspace: Workspace, controller: CanvasController, focus: FocusViews) {
  return (patch: Partial<Settings>) => {
    workspace.updateSettings(patch);
    if (patch.nowLimit !== undefined) focus.corner.refresh();
    if (patch.theme) void setThemeChoice(patch.theme);
    if (patch.groupOutline) controller.setGroupOutlineStyle(patch.groupOutline);
    if (patch.systemPointers !== undefined) setSystemPointers(patch.systemPointers);
  };
}

function applyStoredSettings(settings: Settings, controller: CanvasController): void {
  void setThemeChoice(settings.theme);
  setSystemPointers(settings.systemPointers);
  controller.setGroupOutlineStyle(settings.groupOutline);
}

/** A notice about the settings is a sentence or two: it stays long enough to be read. */
const manifestNoticeMs = 12_000;

/** What the user is told when the settings file could not be read and was set aside. */
export function manifestKeptNotice(name: string, folderPath: string | undefined): string {
  const where = folderPath ? `${folderPath}/${name}` : name;
  return `Pellory couldn't read its settings file, so settings are back to their defaults. The old file was kept as ${where}.`;
}

/** Gives the panels what they read of the open data: the folder, covers, the canvas's title. */
function connectPanels(panels: CanvasPanels, workspace: Workspace, folderPath?: string): void {
  if (folderPath !== undefined) {
    panels.data.dataFolder = {
      location: folderPath,
      reveal: () => void revealInDataFolder(folderPath).catch(logFailure("revealing failed")),
    };
  }
  panels.data.coverBytes = async (card) =>
    card.cover === undefined
      ? undefined
      : workspace.store.readAsset(workspace.current.id, card.cover);
  const showTitle = () => panels.index.setCanvasTitle(workspace.current.title);
  showTitle();
  workspace.onChange(showTitle);
}

/** Starts agent access; the settings' AI agents page then reads and links through its bridge. */
async function connectAgents(panels: CanvasPanels, workspace: Workspace): Promise<void> {
  const bridge = await startAgentAccess(workspace, () => panels.settings.refreshAgents());
  if (bridge === undefined) return;
  panels.data.agents = {
    executable: bridge.executable,
    clients: () => bridge.clients(),
    connect: (client) => bridge.connect(client as ClientId),
    disconnect: (client) => bridge.disconnect(client as ClientId),
    activity: () => bridge.activity(),
  };
}

/** The data phase: opens the store and the canvas session, then what needs them. */
export async function openData(views: MainPageViews, session: DataSession): Promise<Workspace> {
  const { controller, dock } = views;
  const { fs, folderPath } = await openFileStore();
  session.folderPath = folderPath;
  const workspace = await Workspace.open(fs, controller, {
    sampleCards: views.sampleCards > 0 ? views.sampleCards : undefined,
    reportError: views.focus.reportError,
  });
  workspace.store.onManifestKept((name) =>
    dock.flashHint(manifestKeptNotice(name, folderPath), manifestNoticeMs),
  );
  session.pause = {
    suspend: () => workspace.suspend(),
    resume: () => workspace.resume(),
  };
  // Closing the main window ends the application: pending autosaves land first.
  if (inDesktopShell()) {
    flushBeforeClose(getCurrentWindow(), () => workspace.flush()).catch((error: unknown) =>
      console.error("Closing will not wait for pending changes:", error),
    );
  }
  applyStoredSettings(workspace.settings, controller);
  views.settings.use({
    settings: () => workspace.settings,
    update: settingsUpdater(workspace, controller, views.focus),
  });
  connectPanels(views.panels, workspace, folderPath);
  createCanvasSwitcher(views.corner, workspace, { sampleButton: false });
  views.focus.start(workspace);
  bindOpenOutside(controller, {
    filePathOf: (card) => workspace.store.filePathOf(workspace.current.id, card),
    report: (message) => dock.flashHint(message),
  });
  // Until cards take attachments, every drop is new material at the drop point.
  bindDropTarget(views.stage, controller, {
    targetAt: () => undefined,
    onText: (text, point) => void workspace.pasteText(text, point),
  });
  bindClipboard(workspace, {
    canvasHidden: () => false,
    copyInk: () => views.inkTool.copyText(),
    pasteInk: (text) => views.inkTool.pasteText(text),
    pasteFiles: () => {
      if (controller.selectedIds.size !== 1) dock.flashHint(pasteFilesHint);
    },
  });
  return workspace;
}

export async function startMainPage(root: HTMLElement, address: string): Promise<void> {
  const views = buildViews(root, address);
  const session: DataSession = {
    pause: { suspend: async () => undefined, resume: () => undefined },
  };
  void views.updates.start(
    {
      setUpdateNote: (text, title) => views.titleBar.setUpdateNote(text, title),
      refreshAbout: () => views.panels.settings.refreshAbout(),
    },
    () => session.pause,
  );
  try {
    const workspace = await openData(views, session);
    if (inDesktopShell()) void connectAgents(views.panels, workspace);
  } catch (error) {
    console.error(error);
    showFatalScreen(views.stage, error, session.folderPath);
  }
}
