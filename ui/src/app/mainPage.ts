// The main window's page: every view is built first, without waiting for anything, so that
// the interface shows before the data is read; then the data is opened and the canvas
// session starts. A failure while opening the data shows the failure screen.
import { CanvasController } from "../canvas/controller";
import { bindClipboard } from "../canvas/clipboard";
import { ScaleLegend } from "../canvas/view/legend";
import { createDebugHud } from "../controls";
import { NoticeBoard } from "../controls/notices";
import { bindDropTarget } from "../input/dropTarget";
import { installCanvasInput, type CanvasInput } from "../input/install";
import type { CardMenuHooks } from "../input/cardMenu";
import { markFeature } from "../services/usageMarks";
import type { FocusCoordinator } from "../focusProgress/focusCoordinator";
import { PopOutManager } from "./popOut/popOutManager";
import { FocusPadController } from "./popOut/focusPad";
import { bindOpenOutside, tellWhereSeen } from "./openOutside";
import type { ClientId } from "../agents/clients";
import { startAgentAccess } from "./session/agentAccess";
import { buildFocusViews, type FocusViews } from "../focusProgress/focusStartup";
import type { Point } from "../model/rect";
import { NewCardRow } from "../intake/newCardRow";
import type { Settings } from "../model/settings";
import { BrowserFileStore, devDatabaseName } from "../storage/browserFileStore";
import { canvasesFolder } from "../storage/layout";
import type { DamagedCanvas } from "../storage/dataStore";
import { Workspace } from "./session/workspace";
import { CaptureController } from "../intake/captureController";
import { NotAttached, SkippedFiles } from "../intake/fileIntake";
import {
  followPointerSetting,
  keepWindowGround,
  loadInterfaceFonts,
  onThemeChange,
  setSystemPointers,
  setThemeChoice,
  startTheme,
} from "../theme";
import {
  appLocalFile,
  getCurrentWindow,
  onQuitRequested,
  onPageReloaded,
  revealInDataFolder,
  shellCan,
} from "../shell";
import { KeptAside, keptAsideFileName } from "../storage/keptAside";
import { tellUnsaved } from "./unsavedNotice";
import { keptBesideNotice } from "./keptBesideNotice";
import { InkTool } from "../ink/inkTool";
import { buildCanvasPanels, type CanvasPanels } from "./canvasPanels";
import { createCanvasSwitcher } from "./canvasSwitcher";
import { closeFlushLimitMs, flushBeforeClose } from "./closeFlush";
import { QuitQuestion, quitWouldLose } from "./quitQuestion";
import {
  openDataFolderStorage,
  openReadableStore,
  type DataFolderAccess,
  type DataFolderStatus,
  type StoreStart,
} from "./dataFolderStorage";
import { DataFolderFileStore } from "../storage/dataFolderFileStore";
import { pageReads, type DataAhead } from "./earlyReads";
import { nextFramePainted, startupMarks } from "./startupMarks";
import { DataFolderDialog } from "./dataFolderDialog";
import {
  shellDataFolderAccess,
  shellDataFolderDialogHooks,
  type PauseHooks,
} from "./shellDataFolder";
import { createDock, type Dock } from "./dock";
import { showFatalScreen } from "./fatalScreen";
import { afterNextPaint, LateView } from "../controls/lateView";
import {
  mainWindowLabel,
  productName,
  revivalOf,
  sampleCount,
  type PageEndReason,
} from "../model/identity";
import {
  pageStorage,
  PlaceKeeper,
  readerToReopen,
  readPagePlace,
  revivalNotice,
  windowRevivalNotice,
  type PagePlace,
} from "./pagePlace";
import { SettingsHooks } from "./settingsHooks";
import { createTitleBar, type TitleBar } from "./titleBar";
import { buildReader, type ReaderWiring } from "./readerWiring";
import { detailAtLeast } from "../canvas/camera";
import { UpdateControls } from "./updateControls";
import { FeedbackDialog } from "../feedback/feedbackDialog";
import { feedbackHooks } from "../feedback/hooks";
import { webFetcher } from "../services/webFetcher";
import { makerServiceUrl } from "../services/serviceSettings";
import { appVersion } from "../settings/pages";
import { startUsage } from "./usageWiring";
import { tellPasteWork } from "./pasteWork";
import { openUsageStorage, type UsageReporter } from "../usage/usageReporter";

/** The hint shown when files are pasted with no single card to attach them to. */
export const pasteFilesHint = "Select a single card, then paste again.";

export interface MainPageViews {
  titleBar: TitleBar;
  menuHooks: CardMenuHooks;
  stage: HTMLElement;
  controller: CanvasController;
  corner: HTMLElement;
  dock: Dock;
  /** Failures and start-up notices the user must read, at every window size. */
  notices: NoticeBoard;
  settings: SettingsHooks;
  updates: UpdateControls;
  panels: CanvasPanels;
  inkTool: InkTool;
  focus: FocusViews;
  newCardRow: NewCardRow;
  reader: ReaderWiring;
  sampleCards: number;
  /** Ready once agent access has started, made when first opened; until then the title bar's
   * tool does nothing. */
  feedback: { dialog?: LateView<FeedbackDialog> };
}

/** What the data phase leaves for the rest of the page, filled in as it goes. */
export interface DataSession {
  /** What the page does before a data-folder move or an update, and after one that failed. */
  pause: PauseHooks;
  /** The data-folder dialog, inside the desktop shell only; made when it is first shown. */
  dataFolderDialog?: LateView<DataFolderDialog>;
  /** The data folder's path once its store is made; the failure screen shows it. */
  folderPath?: string;
  /** The weekly usage summary, once started (inside the shell with a service only). */
  usage?: UsageReporter;
  /** The data folder's access, its location already asked for (inside the shell only). */
  dataFolder?: DataFolderAccess;
  /** The data folder's store, opened while the page loads (inside the shell only). */
  ahead?: Promise<DataAhead | undefined>;
  /** What an earlier run kept aside, read while the page loads (inside the shell only). */
  keptAside?: Promise<string | null>;
  /** Set when this page was loaded again after the last one ended, with where that one was. */
  revived?: { reason: PageEndReason; place?: PagePlace };
}

function element(className: string): HTMLDivElement {
  const div = document.createElement("div");
  div.className = className;
  return div;
}

function logFailure(what: string): (error: unknown) => void {
  return (error) => console.error(what, error);
}

/**
 * The main page's views, built before any data is read. Notices count their reading time from
 * `seenFrom`, the page's first paint once its data is shown (from when they are told without it).
 */
export function buildViews(
  root: HTMLElement,
  address: string,
  seenFrom?: Promise<unknown>,
): MainPageViews {
  void startTheme().catch(logFailure("the window's look could not be set"));
  if (shellCan("write_app_local_file")) keepWindowGround();
  followPointerSetting();
  // The feedback and update tools come with their views.
  const framed = shellCan("windowFrame");
  let panels: CanvasPanels | undefined;
  const updates = new UpdateControls();
  const feedback: MainPageViews["feedback"] = {};
  const titleBar = createTitleBar(root, {
    installUpdate: () => void updates.install(),
    window: framed ? getCurrentWindow() : undefined,
    openSettings: () => panels?.settings.get().toggle(),
    openFeedback: () => feedback.dialog?.get().toggle(),
    showPlace: (place) => focus.showPlace(place),
  });
  const stage = element("stage");
  root.append(stage);
  const controller = new CanvasController(stage);
  let reader: ReaderWiring | undefined;
  const focus = buildFocusViews(stage, controller, {
    setPlace: (place) => {
      if (place === "progress") reader?.close();
      titleBar.setPlace(place);
    },
    openMenu: (cardId, point) => input.menu.open(cardId, point),
    openSettings: () => panels?.settings.get().toggle(),
  });
  onThemeChange(() => controller.view.invalidate());
  const corner = element("corner");
  stage.append(corner);
  // Asking for the fonts holds the web view up for a good while, so it waits until the first
  // frame (which has no card text yet) is painted; the canvas draws again once they have come.
  afterNextPaint(() => void loadInterfaceFonts().then(() => controller.view.invalidate()));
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
  let dock: Dock | undefined;
  let notices: NoticeBoard | undefined;
  const newCardRow = new NewCardRow(stage, controller, {
    flashHint: (text) => dock?.flashHint(text),
    notify: (text) => notices?.show(text),
  });
  controller.onFindTitle((id) => newCardRow.lookUp(id));
  const startCard = (point?: Point) =>
    void newCardRow.start(point).catch(logFailure("no new card"));
  reader = buildReader(stage, controller, () => focus.progress.built?.refresh());
  const input = installCanvasInput(stage, controller, {
    offers: { reader: true, lookUp: true },
    wheelMode: () => settings.settings().wheel,
    drawCard: (rect) => void newCardRow.startDrawn(rect).catch(logFailure("no drawn card")),
    newCardAt: (point) => startCard(point),
    newCardActive: () => newCardRow.isActive,
    ink: inkTool,
    keyParts: {
      newCardRow: { start: () => startCard() },
      progress: focus.progressKeys,
      reader: reader.keys,
      inkTool,
      search: built.search,
      index: built.index,
      archive: {
        isOpen: () => built.archive.built?.isOpen ?? false,
        close: () => built.archive.built?.close(),
      },
      settings: {
        isOpen: () => sheet.built?.isOpen ?? false,
        toggle: () => sheet.get().toggle(),
        close: () => sheet.built?.close(),
      },
    },
  });
  openMenu = (id, point) => input.menu.open(id, point);
  bindInkToolAndMode(inkTool, input.navigationMode, controller);
  dock = createDock(stage, {
    controller,
    newCardRow: { start: () => startCard() },
    navigationMode: input.navigationMode,
    inkTool,
    wheel: {
      current: () => settings.settings().wheel,
      set: (wheel) => settings.update({ wheel }),
    },
  });
  notices = new NoticeBoard(stage, { seenFrom });
  new ScaleLegend(stage, controller);
  createDebugHud(stage, controller, false);
  return {
    titleBar,
    menuHooks: input.menuHooks,
    stage,
    controller,
    corner,
    dock,
    notices,
    settings,
    updates,
    panels: built,
    inkTool,
    focus,
    newCardRow,
    reader,
    sampleCards: sampleCount(address),
    feedback,
  };
}

/** Drawing a card and an ink tool never hold together; the canvas shows which tool is on. */
function bindInkToolAndMode(
  inkTool: InkTool,
  mode: CanvasInput["navigationMode"],
  controller: CanvasController,
): void {
  const surface = controller.view.canvasElement;
  inkTool.onToolChange((tool) => {
    if (tool !== null) mode.release();
    surface?.classList.toggle("is-label-tool", tool === "label");
    surface?.classList.toggle("is-arrow-tool", tool === "arrow");
  });
  mode.onChange((now) => {
    if (now === "draw") inkTool.setTool(null);
  });
}

async function openFileStore(
  dialog: LateView<DataFolderDialog> | undefined,
  access: DataFolderAccess | undefined,
): Promise<StoreStart> {
  if (!shellCan("data_folder")) return { fs: await new BrowserFileStore(devDatabaseName).open() };
  const settler = dialog && { settle: (status: DataFolderStatus) => dialog.get().settle(status) };
  return openDataFolderStorage(access ?? shellDataFolderAccess(), settler);
}

/** The windows that take the theme from the main window. */
interface ThemedWindows {
  themeChanged(): void;
}

/** Stores a settings patch, then hands each changed setting to whoever applies it. */
function settingsUpdater(
  workspace: Workspace,
  controller: CanvasController,
  focus: FocusViews,
  windows: () => readonly ThemedWindows[],
  sharingChanged: () => void,
) {
  return (patch: Partial<Settings>) => {
    workspace.updateSettings(patch);
    if (patch.nowLimit !== undefined) focus.corner.refresh();
    if (patch.theme) {
      void setThemeChoice(patch.theme);
      for (const window of windows()) window.themeChanged();
    }
    if (patch.groupOutline) controller.view.setGroupOutlineStyle(patch.groupOutline);
    if (patch.systemPointers !== undefined) setSystemPointers(patch.systemPointers);
    if (patch.shareUsage !== undefined) sharingChanged();
  };
}

function applyStoredSettings(settings: Settings, controller: CanvasController): void {
  void setThemeChoice(settings.theme);
  setSystemPointers(settings.systemPointers);
  controller.view.setGroupOutlineStyle(settings.groupOutline);
}

/** What the user is told when the settings file could not be read and was set aside. */
export function manifestKeptNotice(name: string, folderPath: string | undefined): string {
  const where = folderPath ? `${folderPath}/${name}` : name;
  return `Pellory couldn't read its settings file, so settings are back to their defaults. The old file was kept as ${where}.`;
}

/** What the user is told about canvases whose canvas.json could not be read. */
export function unreadableCanvasesNotice(
  names: readonly string[],
  folderPath: string | undefined,
): string {
  const where = (name: string) =>
    folderPath ? `${folderPath}/${canvasesFolder}/${name}` : `${canvasesFolder}/${name}`;
  if (names.length === 1) {
    return `Pellory couldn't read the canvas "${names[0]}" (its canvas.json is damaged), so it isn't shown. Its folder is ${where(names[0])}.`;
  }
  return `Pellory couldn't read ${names.length} canvases (their canvas.json files are damaged), so they aren't shown. Their folders are ${names.map(where).join(", ")}.`;
}

/** What the user is told of canvases whose damaged canvas.json was set aside and made again. */
export function damagedCanvasesNotice(
  damaged: readonly DamagedCanvas[],
  folderPath: string | undefined,
): string {
  const where = ({ canvas, keptAs }: DamagedCanvas) => {
    const inside = `${canvasesFolder}/${canvas}/${keptAs}`;
    return folderPath ? `${folderPath}/${inside}` : inside;
  };
  const [only] = damaged;
  if (damaged.length === 1 && only !== undefined) {
    return `Pellory couldn't read the canvas.json of the canvas "${only.canvas}", so it made it again from its cards. The damaged file was kept as ${where(only)}.`;
  }
  return `Pellory couldn't read the canvas.json of ${damaged.length} canvases, so it made them again from their cards. The damaged files were kept as ${damaged.map(where).join(", ")}.`;
}

/** What the user is told of the record of what waited, kept aside, that could not be read. */
export function damagedKeptAsideNotice(keptAs: string): string {
  return `${productName} couldn't read what it kept aside when it last closed, so it started without it. The damaged file was kept as ${keptAs}.`;
}

/** What the user is told about canvases whose missing canvas.json was made again. */
export function rebuiltCanvasesNotice(names: readonly string[]): string {
  if (names.length === 1) {
    return `The canvas "${names[0]}" had lost its canvas.json, so Pellory made it again from its cards.`;
  }
  return `${names.length} canvases had lost their canvas.json files, so Pellory made them again from their cards: ${names.map((name) => `"${name}"`).join(", ")}.`;
}

/** Gives the panels what they read of the open data: the folder, covers, the canvas's title. */
function connectPanels(
  panels: CanvasPanels,
  workspace: Workspace,
  folderPath?: string,
  dialog?: LateView<DataFolderDialog>,
): void {
  if (folderPath !== undefined) {
    panels.data.dataFolder = {
      location: folderPath,
      reveal: () => void revealInDataFolder(folderPath).catch(logFailure("revealing failed")),
      change: dialog && (() => void dialog.get().change(folderPath)),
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

/** The Archive lists the open canvas's archive and closes whenever another canvas opens. */
function connectArchive(panels: CanvasPanels, workspace: Workspace): void {
  panels.data.archive = {
    list: () => workspace.listArchive(),
    remove: (cardId) => workspace.deleteArchived(cardId),
  };
  let shownId = workspace.current.id;
  workspace.onChange(() => {
    if (workspace.current.id === shownId) return;
    shownId = workspace.current.id;
    panels.archive.built?.close();
  });
}

/** Starts agent access; the settings' AI agents page then reads and links through its bridge. */
async function connectAgents(views: MainPageViews, workspace: Workspace): Promise<void> {
  const { panels, focus } = views;
  const bridge = await startAgentAccess(
    workspace,
    () => focus.showPlace("canvas"),
    () => panels.settings.built?.refreshAgents(),
  );
  if (bridge === undefined) return;
  panels.data.agents = {
    executable: bridge.executable,
    clients: () => bridge.clients(),
    connect: (client) => bridge.connect(client as ClientId),
    disconnect: (client) => bridge.disconnect(client as ClientId),
    activity: () => bridge.activity(),
  };
}

interface PopOutWindows {
  popOuts: PopOutManager;
  pad: FocusPadController;
}

/** Popped-out cards and the Focus pad (inside the desktop shell only). */
async function startPopOutWindows(
  views: MainPageViews,
  workspace: Workspace,
  coordinator: FocusCoordinator,
): Promise<PopOutWindows> {
  const { controller, focus } = views;
  const themeSettings = () => workspace.settings.theme;
  const popOuts = new PopOutManager(controller, workspace, {
    showCard: async (canvasId, cardId, face) => {
      await popOuts.showMain();
      focus.showPlace("canvas");
      if (workspace.current.id !== canvasId) await workspace.openCanvas(canvasId);
      controller.content.openCard(cardId, face);
    },
    themeSettings,
    focusLimitFor: (canvasId) => coordinator.limitFor(canvasId),
    filesChanged: (canvasId) => void coordinator.reload(canvasId).catch(focus.reportError),
    reportFailure: (message) => tellInMain(message),
  });
  // A card's window asked: the main window, perhaps hidden or behind it, comes forward to tell.
  const tellInMain = (message: string) => {
    views.notices.show(message);
    void popOuts.showMain().catch(logFailure("the main window could not be shown"));
  };
  views.menuHooks.popOut = {
    isOut: (cardId) => popOuts.isOut(cardId),
    popOut: (cardId) => {
      markFeature("pop-out");
      void popOuts.popOut(cardId).catch(focus.reportError);
    },
    putBack: (cardId) => void popOuts.putBack(workspace.current.id, cardId),
  };
  const pad = new FocusPadController(focus.corner, {
    showMain: () => popOuts.showMain(),
    showCanvas: () => focus.showPlace("canvas"),
    themeSettings,
    cameBack: () => popOuts.showMainIfAlone(),
  });
  popOuts.holdOpenFor(() => pad.isOut);
  focus.corner.setPad(pad);
  await popOuts.start();
  await pad.start();
  return { popOuts, pad };
}

/**
 * Where the canvas session's failures go: the console, and the notices too for what the user
 * must hear of (files a drop brought that became no cards, files not attached after all).
 */
function sessionErrors(views: MainPageViews): (error: unknown) => void {
  return (error) => {
    views.focus.reportError(error);
    if (error instanceof SkippedFiles || error instanceof NotAttached) {
      views.notices.show(error.message);
    }
  };
}

/** The data phase: opens the store and the canvas session, then what needs them. */
export async function openData(views: MainPageViews, session: DataSession): Promise<Workspace> {
  const { controller, dock } = views;
  const dialog = session.dataFolderDialog;
  const ahead = await session.ahead;
  const start = ahead ?? (await openFileStore(dialog, session.dataFolder));
  session.folderPath = start.folder?.path;
  const { fs, folder, opened } = await openReadableStore(
    start,
    dialog && {
      dialog: dialog.get(),
      makeStore: (path) => new DataFolderFileStore(path, shellDataFolderAccess().shell),
    },
  );
  const folderPath = folder?.path;
  session.folderPath = folderPath;
  performance.mark(startupMarks.storeOpen);
  const keptAside = shellCan("write_app_local_file")
    ? new KeptAside(appLocalFile(keptAsideFileName), session.keptAside)
    : undefined;
  const workspace = await Workspace.open(fs, controller, {
    sampleCards: views.sampleCards > 0 ? views.sampleCards : undefined,
    reportError: sessionErrors(views),
    opened,
    keptAside,
    revisit: session.revived?.place,
  });
  ahead?.endFirstReads();
  performance.mark(startupMarks.canvasOpen);
  // A label being written as its canvas or the application is left keeps what was typed, as a
  // card's text does: its writing ends before what is pending is written.
  workspace.onLeave(() => views.inkTool.endWriting());
  const { notices } = views;
  tellUnsaved(workspace.unsaved, notices, keptAside);
  if (workspace.keptBeside.length > 0) notices.show(keptBesideNotice(workspace.keptBeside));
  if (keptAside?.setAsideAs !== undefined) {
    notices.show(damagedKeptAsideNotice(keptAside.setAsideAs));
  }
  workspace.store.onManifestKept((name) => notices.show(manifestKeptNotice(name, folderPath)));
  if (workspace.store.unreadableCanvases.length > 0) {
    notices.show(unreadableCanvasesNotice(workspace.store.unreadableCanvases, folderPath));
  }
  if (workspace.store.rebuiltCanvases.length > 0) {
    notices.show(rebuiltCanvasesNotice(workspace.store.rebuiltCanvases));
  }
  if (workspace.store.damagedCanvases.length > 0) {
    notices.show(damagedCanvasesNotice(workspace.store.damagedCanvases, folderPath));
  }
  session.pause = {
    // A restart may follow (an update, a new data folder): a clean end of what is measured.
    suspend: async () => {
      views.reader.close();
      await Promise.all([workspace.suspend(), workspace.capture.closing?.()]);
    },
    resume: () => workspace.resume(),
  };
  let windows: PopOutWindows | undefined;
  // Closing the main window ends the application: pending autosaves land first. While a card
  // or the Focus pad is out, the window only hides. A close or the quit key that would lose
  // what waits (it could not be kept aside either) asks first.
  if (shellCan("windows")) {
    const question = new LateView(
      () =>
        new QuitQuestion(
          views.stage,
          () => quitWouldLose(workspace.unsaved, keptAside),
          async () => windows?.popOuts.showMain(),
        ),
    );
    const mayQuit = () =>
      quitWouldLose(workspace.unsaved, keptAside) ? question.get().mayQuit() : true;
    flushBeforeClose(
      getCurrentWindow(),
      () => workspace.flushForClose(),
      closeFlushLimitMs,
      async () =>
        ((await windows?.popOuts.hideMainInsteadOfClosing()) ?? false) || !(await mayQuit()),
    ).catch((error: unknown) => console.error("Closing will not wait for pending changes:", error));
    onQuitRequested(async (request) => {
      if (!(await mayQuit())) request.preventDefault();
    }).catch((error: unknown) => console.error("The quit key will not ask first:", error));
  }
  applyStoredSettings(workspace.settings, controller);
  views.settings.use({
    settings: () => workspace.settings,
    update: settingsUpdater(
      workspace,
      controller,
      views.focus,
      () => (windows ? [windows.popOuts, windows.pad] : []),
      () => session.usage?.sharingChanged(),
    ),
  });
  connectPanels(views.panels, workspace, folderPath, dialog);
  connectArchive(views.panels, workspace);
  createCanvasSwitcher(views.corner, workspace, {
    sampleButton: false,
    openArchive: () => views.panels.archive.get().open(),
  });
  const coordinator = views.focus.start(workspace);
  if (shellCan("windows")) windows = await startPopOutWindows(views, workspace, coordinator);
  const tell = tellWhereSeen(views.reader.notices, (message) => notices.show(message));
  bindOpenOutside(controller, {
    filePathOf: (card) => workspace.store.filePathOf(workspace.current.id, card),
    report: tell,
  });
  const capture = workspace.capture instanceof CaptureController ? workspace.capture : undefined;
  if (capture !== undefined) {
    views.newCardRow.setSource({
      capture,
      fetcher: () => capture.fetcher(),
      rates: () => workspace.settings.rates,
    });
  }
  views.reader.connect(workspace, tell);
  keepPlace(views, workspace, session.revived);
  const drops = bindDropTarget(views.stage, controller, {
    targetAt: (point) => dropTargetAt(controller, views.reader, point),
    isBlankNewCard: capture && ((id) => capture.isBlankNewCard(id)),
    attachFiles: (id, files) => workspace.attachFiles(id, files),
    attachUrls: (id, urls) => workspace.attachUrls(id, urls),
    newCardFromFiles: capture && ((files) => capture.newCardToFiles(files)),
    newCardFromUrl: capture && ((url) => capture.newCardToLink(url)),
    onFiles: (files, point) => void workspace.dropFiles(files, point),
    onText: (text, point) => void workspace.pasteText(text, point),
  });
  // A drop the page had not heard of when it closed goes where it was let go.
  capture?.files.routeUnheardDrops(({ at, files }) => drops.dropFilesAt(files, at));
  tellPasteWork(window, () => workspace.arrived());
  bindClipboard(workspace, {
    canvasHidden: () => views.reader.keys.isOpen() || views.focus.progressKeys.isOpen(),
    takesFilesWhileHidden: () => views.reader.openCardId() !== null,
    copyInk: () => views.inkTool.copyText(),
    pasteInk: (text) => views.inkTool.pasteText(text),
    pasteFiles: (files) => {
      const only = views.reader.openCardId() ?? singleSelected(controller);
      if (only === null) dock.flashHint(pasteFilesHint);
      else if (capture?.isBlankNewCard(only)) capture.newCardToFiles(files);
      else workspace.attachFiles(only, files);
    },
  });
  if (folder?.leftBehind) dialog?.get().leftBehind(folder.leftBehind);
  return workspace;
}

/**
 * Keeps where the page is for a page loaded again after this one ended; on such a page, comes
 * back where the last one was and says so. The reader opens again too, unless the last page
 * ended with the reader it had opened that way: its document may be what ends the page. The
 * main page also tells when another window's page came back.
 */
function keepPlace(views: MainPageViews, workspace: Workspace, revived: DataSession["revived"]) {
  const { controller, reader, notices } = views;
  let reopened: string | undefined;
  if (revived !== undefined) {
    notices.show(revivalNotice(revived.reason));
    const place = revived.place;
    const open = place && readerToReopen(place);
    if (open !== undefined && workspace.current.id === place?.canvasId) {
      reader.reader.get().open(open.cardId, open.notes ? "notes" : "content");
      reopened = open.cardId;
    }
  }
  if (shellCan("windows")) {
    onPageReloaded((label) => {
      if (label !== mainWindowLabel) notices.show(windowRevivalNotice(label));
    }).catch(logFailure("windows that come back will not be told"));
  }
  const storage = pageStorage();
  if (storage === undefined) return;
  const keeper = new PlaceKeeper(storage, {
    canvasId: () => workspace.current.id,
    camera: () => controller.camera,
    reader: () => {
      const shown = reader.place();
      return shown !== undefined && shown.cardId === reopened
        ? { ...shown, reopened: true }
        : shown;
    },
  });
  keeper.write();
  // A moving view is kept a moment later; a canvas or a card opened, seldom and at once, is kept
  // at once, so that a page ending just after still comes back to it.
  controller.onCameraChange(() => keeper.changed());
  workspace.onChange(() => keeper.write());
  reader.onChange(() => {
    reopened = undefined;
    keeper.write();
  });
}

/** While the reader is open every drop goes to its card; else to a card large enough to aim at. */
function dropTargetAt(controller: CanvasController, reader: ReaderWiring, point: Point) {
  const open = reader.openCardId();
  if (open !== null) return controller.scene.cards.get(open);
  const card = controller.view.cardAtScreen(point);
  if (card === undefined || !detailAtLeast(controller.view.detailLevelOf(card.id), "mid"))
    return undefined;
  return card;
}

function singleSelected(controller: CanvasController): string | null {
  return controller.selectedIds.size === 1 ? controller.selectedId : null;
}

/** The weekly usage summary, only where the maker's service exists (inside the shell). */
/**
 * After the data: agent access, then the feedback dialog and, with a service address, the
 * weekly usage summary. None of them can keep the page from working.
 */
async function connectServices(
  views: MainPageViews,
  session: DataSession,
  workspace: Workspace,
): Promise<void> {
  if (shellCan("agent_listen")) {
    await connectAgents(views, workspace).catch(logFailure("agent access failed"));
  }
  try {
    const fetcher = await webFetcher();
    const serviceUrl = await makerServiceUrl();
    const hooks = feedbackHooks(fetcher, serviceUrl, appVersion);
    views.feedback.dialog = new LateView(() => new FeedbackDialog(views.stage, hooks));
    if (serviceUrl === undefined) return;
    session.usage = await startUsage({
      stage: views.stage,
      controller: views.controller,
      workspace,
      panels: views.panels,
      settings: views.settings,
      storage: openUsageStorage(),
      fetcher,
      baseUrl: serviceUrl,
    });
  } catch (error) {
    console.error("feedback and usage could not start", error);
  }
}

/**
 * Makes the sheets and the reader once the canvas shows, so that their first opening is as
 * quick as any later one; the dialogs wait for their first use.
 */
function buildLateViews(views: MainPageViews): void {
  views.panels.settings.get();
  views.panels.archive.get();
  views.focus.progress.get();
  views.reader.reader.get();
}

export async function startMainPage(root: HTMLElement, address: string): Promise<void> {
  performance.mark(startupMarks.scriptStart);
  const reads = pageReads.take();
  const reason = revivalOf(address);
  const session: DataSession = {
    pause: { suspend: async () => undefined, resume: () => undefined },
    dataFolder: reads.dataFolder,
    ahead: reads.ahead,
    keptAside: reads.keptAside,
    revived: reason && { reason, place: readPagePlace(pageStorage()) },
  };
  // A notice told at start (a canvas that can't be read) is read from when the window shows
  // it, which a busy machine paints seconds after the page has asked.
  let dataShown: () => void = () => undefined;
  const seenFrom = new Promise<void>((shown) => (dataShown = shown)).then(nextFramePainted);
  const views = buildViews(root, address, seenFrom);
  performance.mark(startupMarks.viewsBuilt);
  // The page's first style and layout are made now, while the host's answer with the data is
  // on its way, rather than after the canvas has opened.
  void views.stage.clientWidth;
  if (shellCan("data_folder")) {
    session.dataFolderDialog = new LateView(
      () =>
        new DataFolderDialog(
          views.stage,
          shellDataFolderDialogHooks(() => session.pause),
        ),
    );
  }
  void views.updates.start(
    {
      setUpdateNote: (text, title) => views.titleBar.setUpdateNote(text, title),
      refreshAbout: () => views.panels.settings.built?.refreshAbout(),
    },
    () => session.pause,
  );
  try {
    const workspace = await openData(views, session);
    dataShown();
    afterNextPaint(() => buildLateViews(views));
    await connectServices(views, session, workspace);
  } catch (error) {
    console.error(error);
    showFatalScreen(views.stage, error, session.folderPath);
  }
}
