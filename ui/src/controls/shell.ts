// Whether the page runs inside the desktop shell, and the few shell calls that views make
// directly. The shell module supplies the real calls through `useShellHost`; until then,
// and in a plain browser, the helpers take their browser paths.

/** What these helpers need of the desktop shell. */
export interface ShellHost {
  /** Opens an address with the system's handler (the shell's opener). */
  openUrl(url: string): Promise<void>;
  /** Calls a native command with its JSON arguments and answers its JSON result. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Sets the current window's light or dark appearance; null follows the system. */
  setWindowTheme(theme: "light" | "dark" | null): Promise<void>;
}

/** The property the shell injects into every page it hosts. */
const shellInternalsKey = "__PELLORY_INTERNALS__";

/** Only these schemes go to the system's opener; anything else could start a local program. */
const openerSchemes = new Set(["http:", "https:"]);

let host: ShellHost | null = null;

export function useShellHost(next: ShellHost | null): void {
  host = next;
}

/** The shell host, when the page runs inside the shell and the shell module has supplied it. */
export function shellHost(): ShellHost | null {
  return inDesktopShell() ? host : null;
}

export function inDesktopShell(): boolean {
  return (
    typeof window !== "undefined" &&
    (window as unknown as Record<string, unknown>)[shellInternalsKey] != null
  );
}

export function isMac(): boolean {
  return typeof navigator !== "undefined" && navigator.userAgent.includes("Mac");
}

export function orEmpty(text: string | null | undefined): string {
  return text ?? "";
}

/** Whether an address is a web address that may be opened outside the app. */
export function isWebAddress(address: string): boolean {
  try {
    return openerSchemes.has(new URL(address).protocol);
  } catch {
    return false;
  }
}

/** Opens an address outside the app: the system's browser inside the shell, a new tab outside. */
export async function openExternalUrl(url: string): Promise<void> {
  if (!inDesktopShell()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  if (!isWebAddress(url)) {
    console.warn("Only web addresses are opened outside the app:", url);
    return;
  }
  await requireHost().openUrl(url);
}

/** Shows a file of the data folder in the system's file manager; nothing outside the shell. */
export async function revealInDataFolder(path: string): Promise<void> {
  if (!inDesktopShell()) return;
  await requireHost().invoke("reveal_in_data_folder", { path });
}

/** Opens a file of the data folder with its default application; nothing outside the shell. */
export async function openInDataFolder(path: string): Promise<void> {
  if (!inDesktopShell()) return;
  await requireHost().invoke("open_in_data_folder", { path });
}

function requireHost(): ShellHost {
  if (host === null) throw new Error("The desktop shell is not connected yet.");
  return host;
}
