// The main window's page: every view is built first, without waiting for anything, so that
// the interface shows before the data is read; then the data is opened and the canvas
// session starts. A failure while opening the data shows the failure screen.
import { CanvasController } from "../canvas/controller";
import { bindClipboard } from "../canvas/clipboard";
import { ScaleLegend } from "../canvas/view/legend";
import { createDebugHud } from "../controls";
import { bindDropTarget } from "../input/dropTarget";
import { installCanvasInput } from "../input/install";
import { bindOpenOutside } from "./openOutside";
import { createNoteCard } from "../model/textCards";
import type { Rect } from "../model/rect";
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
import { getCurrentWindow, inDesktopShell } from "../shell";
import { createCanvasSwitcher } from "./canvasSwitcher";
import { flushBeforeClose } from "./closeFlush";
import { openDataFolderStorage } from "./dataFolderStorage";
import { shellDataFolderAccess } from "./shellDataFolder";
import { createDock, type Dock } from "./dock";
import { showFatalScreen } from "./fatalScreen";
import { sampleCount } from "../model/identity";
import { SettingsHooks } from "./settingsHooks";
import { createTitleBar, type TitleBar } from "./titleBar";

/** The hint shown when files are pasted with no single card to attach them to. */
export const pasteFilesHint = "Select a single card, then paste again.";

export interface MainPageViews {
  titleBar: TitleBar;
  stage: HTMLElement;
  controller: CanvasController;
  corner: HTMLElement;
  dock: Dock;
  settings: SettingsHooks;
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
  // The place switch and the settings, feedback and update tools come with their views.
  const titleBar = createTitleBar(root, {});
  const stage = element("stage");
  root.append(stage);
  const controller = new CanvasController(stage);
  onThemeChange(() => controller.invalidate());
  const corner = element("corner");
  stage.append(corner);
  void loadInterfaceFonts().then(() => controller.invalidate());
  const settings = new SettingsHooks();
  const input = installCanvasInput(stage, controller, {
    wheelMode: () => settings.settings().wheel,
    drawCard: (rect) => drawCard(controller, rect),
  });
  const dock = createDock(stage, {
    controller,
    navigationMode: input.navigationMode,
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
    sampleCards: sampleCount(address),
  };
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
function settingsUpdater(workspace: Workspace, controller: CanvasController) {
  return (patch: Partial<Settings>) => {
    workspace.updateSettings(patch);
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

/** The data phase: opens the store and the canvas session, then what needs them. */
export async function openData(views: MainPageViews, session: DataSession): Promise<Workspace> {
  const { controller, dock } = views;
  const { fs, folderPath } = await openFileStore();
  session.folderPath = folderPath;
  const workspace = await Workspace.open(fs, controller, {
    sampleCards: views.sampleCards > 0 ? views.sampleCards : undefined,
  });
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
    update: settingsUpdater(workspace, controller),
  });
  createCanvasSwitcher(views.corner, workspace, { sampleButton: false });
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
    copyInk: () => undefined,
    pasteInk: () => false,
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
  try {
    await openData(views, session);
  } catch (error) {
    console.error(error);
    showFatalScreen(views.stage, error, session.folderPath);
  }
}
