// The shell's bound plug-ins, calling through `invoke`.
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

export interface ShellPlugins {
  fs: FsPlugin;
  http: HttpFetch;
  opener: OpenerPlugin;
  tray: TrayPlugin;
}

export function shellPlugins(): ShellPlugins {
  return { fs, http: http.fetch, opener, tray };
}
