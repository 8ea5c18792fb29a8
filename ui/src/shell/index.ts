// The front end's one module for talking to the native host.
export {
  currentLabel,
  installShellBackend,
  invoke,
  invokeByName,
  invokeBytes,
  NotInDesktopShellError,
  notInDesktopShellText,
  type ShellBackend,
  type ShellEvent,
} from "./bridge";
export {
  commandTable,
  type ArgDecl,
  type ArgKind,
  type CommandAnswer,
  type CommandArgs,
  type CommandName,
} from "./commandTable";
export {
  shellCan,
  shellCapabilities,
  type ShellCapability,
  type ShellFeature,
} from "./capabilities";
export { emit, emitTo, listen, type EventHandler, type Unlisten } from "./events";
export {
  copyDataFile,
  fileImportProgressEvent,
  importOfferedFile,
  isOfferRefusal,
  offerRefusalTexts,
  takeOfferedFiles,
  takePendingOffers,
  type OfferedFile,
  type PendingOffers,
} from "./offeredFiles";
export {
  allWindowLabels,
  closeRequestedEvent,
  createWindow,
  getCurrentWindow,
  getWindow,
  onWindowCreated,
  onWindowDestroyed,
  onPageReloaded,
  onQuitRequested,
  quitRequestedEvent,
  ShellWindow,
  type CloseRequest,
  type PageBox,
  type QuitRequest,
  type WindowOptions,
  type WindowTheme,
} from "./windows";
export { shellPlugins, type ShellPlugins } from "./host";
export {
  applyDataFolderChoice,
  chooseDataFolder,
  dataFolderCommands,
  restartApp,
  useDefaultDataFolder,
  type ApplyChoice,
  type DataFolderCommands,
} from "./dataFolder";
export { isWebAddress, openExternalUrl, openInDataFolder, revealInDataFolder } from "./outside";
export { appLocalFile, type AppLocalFile } from "./appLocal";
export {
  hostFailureWords,
  isPathRefusal,
  outsideDataFolderWords,
  unusablePathWords,
} from "./hostFailures";
export { hostMeasures, measureOnHost } from "./measuring";
export { workingOnUserAct } from "./userActs";
export { isAppleAgent, isApplePlatform, pageAgent } from "./platform";
