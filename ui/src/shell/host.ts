// The shell's plug-ins and the controls' shell helpers, bound to this module's `invoke`.
import type { ShellHost } from "../controls/shell";
import { invoke } from "./bridge";
import {
  createFs,
  createHttp,
  createOpener,
  createTray,
  type FsPlugin,
  type HttpFetch,
  type OpenerPlugin,
  type TrayPlugin,
} from "./plugins";
import { getCurrentWindow } from "./windows";

export interface ShellPlugins {
  fs: FsPlugin;
  http: HttpFetch;
  opener: OpenerPlugin;
  tray: TrayPlugin;
}

export function shellPlugins(): ShellPlugins {
  return {
    fs: createFs(invoke),
    http: createHttp(invoke),
    opener: createOpener(invoke),
    tray: createTray(invoke),
  };
}

/** What the controls' shell helpers need, for `useShellHost`. */
export function desktopShellHost(): ShellHost {
  const opener = createOpener(invoke);
  return {
    openUrl: (url) => opener.openUrl(url),
    invoke: (command, args) => invoke(command, args),
    setWindowTheme: (theme) => getCurrentWindow().setTheme(theme),
  };
}
