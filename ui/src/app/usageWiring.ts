// Starts the weekly usage summary inside the desktop shell: the reporter over the open canvas,
// the marks, the window's focus changes, the settings' summary and the first-run question.
import type { CanvasController } from "../canvas/controller";
import { codeName } from "../model/identity";
import { isApplePlatform } from "../shell";
import { setUsageSink } from "../services/usageMarks";
import type { Fetcher } from "../services/webFetcher";
import { showFirstRunDialog } from "../usage/firstRunDialog";
import type { UsageContext } from "../usage/usageReport";
import { UsageReporter, type UsageStorage } from "../usage/usageReporter";
import type { CanvasPanels } from "./canvasPanels";
import type { Workspace } from "./session/workspace";
import type { SettingsSource } from "./settingsHooks";

export interface UsageParts {
  stage: HTMLElement;
  controller: CanvasController;
  workspace: Pick<Workspace, "current" | "progressEvents" | "canvases">;
  panels: CanvasPanels;
  settings: SettingsSource;
  /** Where the record is kept: "usage.json" beside the host's own data. */
  storage: UsageStorage;
  fetcher: Fetcher;
  /** The maker's service. */
  baseUrl: string;
}

/** The product and system a report names; this build runs on Linux unless a Mac is named. */
export function usageContext(): UsageContext {
  return { product: codeName, platform: isApplePlatform() ? "macos" : "linux" };
}

/** The reporter once started, or nothing when it could not start. */
export async function startUsage(parts: UsageParts): Promise<UsageReporter | undefined> {
  const { workspace, controller, settings } = parts;
  let reporter: UsageReporter;
  try {
    reporter = await UsageReporter.start({
      storage: parts.storage,
      fetcher: parts.fetcher,
      baseUrl: parts.baseUrl,
      sharing: () => settings.settings().shareUsage,
      context: usageContext,
      look: () => ({
        canvasId: workspace.current.id,
        cards: controller.allCards,
        events: workspace.progressEvents,
        canvases: workspace.canvases.length,
      }),
    });
  } catch (error) {
    console.error("usage totals failed to start", error);
    return undefined;
  }
  setUsageSink((mark) => reporter.mark(mark));
  window.addEventListener("focus", () => reporter.windowChanged());
  window.addEventListener("blur", () => reporter.windowChanged());
  parts.panels.data.usage = reporter;
  if (reporter.answerDue) {
    showFirstRunDialog(parts.stage, {
      example: () => reporter.example(),
      answer: (shareUsage) => {
        reporter.answered();
        settings.update({ shareUsage });
      },
    });
  }
  return reporter;
}
