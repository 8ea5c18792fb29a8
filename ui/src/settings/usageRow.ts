// The General page's "Share usage data" row: what is sent, this week's summary so far while
// sharing, and the switch.
import { productName } from "../model/identity";
import type { Settings } from "../model/settings";
import { usageSummaryList, usageSummaryNotice, type UsageReport } from "../usage/usageReport";
import { settingsRow, settingsSwitch } from "./rows";

/** The usage reporter as the settings see it; present only while it runs. */
export interface UsagePreview {
  /** This week's summary so far, or nothing while sharing is off. */
  preview(): UsageReport | undefined;
}

export function usageRow(
  usage: UsagePreview,
  settings: Settings,
  update: (patch: Partial<Settings>) => void,
): HTMLDivElement {
  const report = usage.preview();
  const summary =
    report === undefined
      ? `While sharing is off, ${productName} doesn't collect or send usage data.`
      : "This week's summary so far";
  return settingsRow({
    label: "Share usage data",
    descriptions: [usageSummaryNotice(), summary],
    example: report && usageSummaryList(report),
    controls: [
      settingsSwitch(
        "Share usage data",
        [
          { value: false, label: "Off" },
          { value: true, label: "On" },
        ],
        settings.shareUsage,
        (shareUsage) => update({ shareUsage }),
      ),
    ],
  });
}
