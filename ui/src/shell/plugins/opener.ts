// The opener plug-in: addresses go to the system's handler (http, https, mailto and tel only);
// files inside the granted folders are shown in the file manager.
import type { Invoke } from "./invoke";

export interface OpenerPlugin {
  openUrl(url: string): Promise<void>;
  revealItemInDir(path: string): Promise<void>;
}

export function createOpener(invoke: Invoke): OpenerPlugin {
  return {
    openUrl: async (url) => void (await invoke("opener.open_url", { url })),
    revealItemInDir: async (path) => void (await invoke("opener.reveal_item_in_dir", { path })),
  };
}
