// The tray's menu (systems other than macOS): bring the main window back, or quit. On Linux the
// indicator shows only a menu and gets no clicks.
import { productName } from "../../model/identity";
import { listen, shellPlugins } from "../../shell";
import { trayMenuEvent, type TrayMenuChoice } from "../../shell/plugins/tray";

export const trayId = "main";

export interface TrayHooks {
  showMain(): void;
  quit(): void;
}

export async function installTray(hooks: TrayHooks): Promise<void> {
  await listen<TrayMenuChoice>(trayMenuEvent, ({ payload }) => {
    if (payload?.trayId !== trayId) return;
    if (payload.itemId === "show") hooks.showMain();
    else if (payload.itemId === "quit") hooks.quit();
  });
  await shellPlugins().tray.create(trayId, productName, [
    { id: "show", text: `Show ${productName}` },
    { id: "quit", text: "Quit" },
  ]);
}
