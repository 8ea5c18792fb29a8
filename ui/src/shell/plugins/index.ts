// Typed wrappers of the shell's plug-in commands. The bound instances call through the bridge;
// outside the desktop shell every call rejects as the bridge does.
import { invoke } from "../bridge";
import { createFs } from "./fs";
import { createHttp } from "./http";
import { createMedia } from "./media";
import { createOpener } from "./opener";
import { createTray } from "./tray";

export { assetOrigin, assetUrl } from "./asset";
export { createFs, type DirEntry, type FileInfo, type FsPlugin, type TextFileRead } from "./fs";
export {
  bodyTooLargeText,
  cancelledText,
  createHttp,
  type HttpAnswer,
  type HttpFetch,
  type HttpOptions,
} from "./http";
export type { Invoke } from "./invoke";
export { createMedia, type MediaAddress, type MediaPlugin } from "./media";
export { createOpener, type OpenerPlugin } from "./opener";
export {
  createTray,
  trayMenuEvent,
  type TrayMenuChoice,
  type TrayMenuItem,
  type TrayPlugin,
} from "./tray";

export const fs = createFs(invoke);
export const http = { fetch: createHttp(invoke) };
export const media = createMedia(invoke);
export const opener = createOpener(invoke);
export const tray = createTray(invoke);
