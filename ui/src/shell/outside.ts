// Handing things to the system outside the app: web addresses to the system's browser, and
// files of the data folder to their default application or the file manager. In a plain
// browser a web address opens in a new tab and files are not offered.
import { inDesktopShell, invoke } from "./bridge";
import { opener } from "./plugins";

/** Only these schemes go to the system's opener; anything else could start a local program. */
const openerSchemes = new Set(["http:", "https:"]);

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
  await opener.openUrl(url);
}

/** Shows a file of the data folder in the system's file manager; nothing outside the shell. */
export async function revealInDataFolder(path: string): Promise<void> {
  if (!inDesktopShell()) return;
  await invoke("reveal_in_data_folder", { path });
}

/** Opens a file of the data folder with its default application; nothing outside the shell. */
export async function openInDataFolder(path: string): Promise<void> {
  if (!inDesktopShell()) return;
  await invoke("open_in_data_folder", { path });
}
