// Typed wrappers of the shell's plug-in commands, over the bridge's invoke function.
export { assetOrigin, assetUrl } from "./asset";
export { createFs, type DirEntry, type FileInfo, type FsPlugin } from "./fs";
export {
  cancelledText,
  createHttp,
  type HttpAnswer,
  type HttpFetch,
  type HttpOptions,
} from "./http";
export type { Invoke } from "./invoke";
export { createOpener, type OpenerPlugin } from "./opener";
export {
  createTray,
  trayMenuEvent,
  type TrayMenuChoice,
  type TrayMenuItem,
  type TrayPlugin,
} from "./tray";
