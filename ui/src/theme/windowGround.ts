// The ground the host paints the main window in before its page's first frame. The host reads
// it from an app-local record at start, before any page has run, so the main page keeps that
// record equal to its active theme's ground.
import { appLocalFile, type AppLocalFile } from "../shell/appLocal";
import { activeTheme, onThemeChange } from "./theme";

export const windowGroundFile = "window-ground.json";

function recordedGround(text: string | null): string | undefined {
  try {
    const record: unknown = JSON.parse(text ?? "null");
    const ground = (record as { ground?: unknown } | null)?.ground;
    return typeof ground === "string" ? ground : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The active theme's ground as an option of a window the page opens, which the window shows
 * until its page's first frame; none before a theme is active.
 */
export function windowGroundOption(): { ground?: string } {
  const ground = activeTheme()?.palette.ground;
  return ground === undefined ? {} : { ground };
}

/**
 * Keeps the record equal to the active theme's ground from now on: written only when it
 * differs, one write at a time, so that the last theme's ground is the one that stays.
 * Answers the end of keeping it.
 */
export function keepWindowGround(file: AppLocalFile = appLocalFile(windowGroundFile)): () => void {
  let recorded = file.read().then(recordedGround, () => undefined);
  const record = () => {
    const ground = activeTheme()?.palette.ground;
    if (ground === undefined) return;
    recorded = recorded
      .then(async (last) => {
        if (last === ground) return last;
        await file.write(JSON.stringify({ ground }));
        return ground;
      })
      .catch((error: unknown) => {
        // Only the next start's first frame is at stake: it shows the toolkit's colour.
        console.warn("The window's ground could not be recorded", error);
        return undefined;
      });
  };
  record();
  return onThemeChange(record);
}
