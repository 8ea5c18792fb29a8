// The main page's panels over the canvas: search in the corner, the Index beside the canvas,
// the Archive and the Settings sheet. Search and the Index are built with the other views,
// before any data is read; the Archive and Settings sheets, which the first frame never shows,
// on first use. What needs the data (the folder, the covers, the canvas's title) is filled in
// later.
import { ArchivePanel, type ArchiveHooks } from "../archive/archivePanel";
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import type { Point } from "../model/rect";
import { IndexPanel, createIndexKey } from "../index/indexPanel";
import { planPromptText } from "../plans/guide";
import { SearchPanel } from "../search/searchPanel";
import type { AgentLinks } from "../settings/agentLinks";
import type { DataFolderInfo } from "../settings/pages";
import type { UsagePreview } from "../settings/usageRow";
import { SettingsPanel } from "../settings/settingsPanel";
import { layoutTokens, onThemeChange } from "../theme";
import type { SettingsSource } from "./settingsHooks";
import type { UpdateControls } from "./updateControls";
import { LateView } from "../controls/lateView";

/** What the panels read once the data is open; empty until then. */
export interface PanelData {
  dataFolder?: DataFolderInfo;
  agents?: AgentLinks;
  /** The usage reporter, once it has started. */
  usage?: UsagePreview;
  coverBytes?(card: Card): Promise<Uint8Array | undefined>;
  /** The open canvas's archive; until the data is open the archive lists nothing. */
  archive?: ArchiveHooks;
}

export interface CanvasPanels {
  settings: LateView<SettingsPanel>;
  search: SearchPanel;
  index: IndexPanel;
  archive: LateView<ArchivePanel>;
  data: PanelData;
}

export interface PanelParts {
  stage: HTMLElement;
  corner: HTMLElement;
  controller: CanvasController;
  settings: SettingsSource;
  updates: UpdateControls;
  openMenu(cardId: string, point: Point): void;
}

export function buildCanvasPanels(parts: PanelParts): CanvasPanels {
  const { stage, corner, controller } = parts;
  const data: PanelData = {};
  const search = new SearchPanel(corner, controller, {
    coverBytes: async (card) => data.coverBytes?.(card),
  });
  const index = new IndexPanel(stage, controller, {
    openMenu: (id, point) => parts.openMenu(id, point),
  });
  createIndexKey(corner, index);
  index.onVisibilityChange((open) =>
    controller.motion.setViewInset("left", open ? layoutTokens.indexWidth : 0),
  );
  const settings = new LateView(
    () =>
      new SettingsPanel(stage, {
        settings: () => parts.settings.settings(),
        update: (patch) => parts.settings.update(patch),
        dataFolder: () => data.dataFolder,
        agents: () => data.agents,
        planInstructions: planPromptText,
        usage: () => data.usage,
        appUpdate: () => parts.updates.state(),
        checkForUpdates: () => parts.updates.check(),
        installUpdate: () => void parts.updates.install(),
      }),
  );
  onThemeChange(() => settings.built?.refresh());
  const archive = new LateView(
    () =>
      new ArchivePanel(stage, controller, {
        list: async () => (data.archive ? data.archive.list() : []),
        remove: async (cardId) => data.archive?.remove(cardId),
      }),
  );
  return { settings, search, index, archive, data };
}
