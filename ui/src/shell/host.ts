// The shell's bound plug-ins and the controls' shell helpers, calling through `invoke`.
import type { ShellHost } from "../controls/shell";
import { invoke } from "./bridge";
import {
  fs,
  http,
  opener,
  tray,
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
  return { fs, http: http.fetch, opener, tray };
}

/** What the controls' shell helpers need, for `useShellHost`. */
export function desktopShellHost(): ShellHost {
  return {
    openUrl: (url) => opener.openUrl(url),
    invoke: (command, args) => invoke(command, args),
    setWindowTheme: (theme) => getCurrentWindow().setTheme(theme),
  };
}
