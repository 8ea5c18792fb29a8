// What the running shell can do. The page asks this instead of asking where it runs: inside the
// desktop shell every command of the command table answers and each window is a native window;
// a plain browser answers its own, smaller set and the page runs on its browser store.
import { shellBackend } from "./bridge";
import { commandTable, type CommandName } from "./commandTable";
import { isApplePlatform } from "./platform";

/** What a shell offers beyond single commands. */
export type ShellFeature =
  /** Each page has a native window of its own: pop-outs, close requests, the window's theme. */
  | "windows"
  /** The system draws no title bar: the page's title bar is the window's frame. */
  | "windowFrame";

/** A command the shell answers, or a feature it has. */
export type ShellCapability = CommandName | ShellFeature;

/** The desktop shell: every command, native windows, and its own frame except on macOS. */
function desktopCapabilities(): ReadonlySet<ShellCapability> {
  const capabilities = new Set<ShellCapability>(Object.keys(commandTable) as CommandName[]);
  capabilities.add("windows");
  if (!isApplePlatform()) capabilities.add("windowFrame");
  return capabilities;
}

/** A plain browser: no host commands and no native windows. */
const browserCapabilities: ReadonlySet<ShellCapability> = new Set();

/** The capabilities of the shell the page runs in; a backend may declare its own set. */
export function shellCapabilities(): ReadonlySet<string> {
  const backend = shellBackend();
  if (!backend) return browserCapabilities;
  return backend.capabilities?.() ?? desktopCapabilities();
}

/** Whether the running shell answers this command or has this feature. */
export function shellCan(capability: ShellCapability): boolean {
  return shellCapabilities().has(capability);
}
