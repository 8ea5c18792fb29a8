// The tray plug-in: an indicator with a menu (it receives no clicks on Linux). A menu choice
// arrives as the host event `trayMenuEvent` in the window that made the tray.
import type { Invoke } from "./invoke";

export const trayMenuEvent = "tray-menu";

export interface TrayMenuItem {
  id: string;
  text: string;
}

/** The payload of `trayMenuEvent`. */
export interface TrayMenuChoice {
  trayId: string;
  itemId: string;
}

export interface TrayPlugin {
  create(id: string, title: string, menu: TrayMenuItem[]): Promise<void>;
  setMenu(id: string, menu: TrayMenuItem[]): Promise<void>;
  setTooltip(id: string, tooltip: string): Promise<void>;
  setVisible(id: string, visible: boolean): Promise<void>;
  remove(id: string): Promise<void>;
}

export function createTray(invoke: Invoke): TrayPlugin {
  return {
    create: async (id, title, menu) => void (await invoke("tray.new", { id, title, menu })),
    setMenu: async (id, menu) => void (await invoke("tray.set_menu", { id, menu })),
    setTooltip: async (id, tooltip) => void (await invoke("tray.set_tooltip", { id, tooltip })),
    setVisible: async (id, visible) => void (await invoke("tray.set_visible", { id, visible })),
    remove: async (id) => void (await invoke("tray.remove_by_id", { id })),
  };
}
