// The data-folder dialog's screens laid out with the application's style sheet: a failure
// that names a long path stays inside the panel at the window's default size and a narrow one.
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { blankPage, useChromium } from "./harness";

const served = useChromium();
let page: Page | undefined;

afterEach(async () => {
  await page?.close();
  page = undefined;
});

/** A folder many levels down, named without a space a line could break at. */
const deepFolder =
  "/media/user/External_backup_drive_2026/Archives/Reading_and_planning_material/" +
  "Pellory_data_folder_copies/Pellory";

/** Opens the dialog on a stage of the window's size and runs a move that fails. */
async function failedMove(width: number, height: number): Promise<Page> {
  page = await blankPage(served.browser, served.site);
  await page.setViewportSize({ width, height });
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async () => {
    await import("/src/styles/index.css");
    const { startTheme } = await import("/src/theme/index.ts");
    const { DataFolderDialog } = await import("/src/app/dataFolderDialog.ts");
    await startTheme().catch(() => undefined);
    const app = document.createElement("div");
    app.id = "app";
    const stage = document.createElement("div");
    stage.className = "stage";
    app.append(stage);
    document.body.append(app);
    const failure = "Couldn't copy ${deepFolder}/canvases/Reading/Files/A_long_recording_name.mp4.\\nOperation not supported";
    const dialog = new DataFolderDialog(stage, {
      suspend: async () => undefined,
      resume: () => undefined,
      apply: async () => { throw new Error(failure); },
    });
    await dialog.run("move", "${deepFolder}");
  })()`);
  return page;
}

describe("the failed move", () => {
  it.each([
    ["at the window's default size", 1280, 760],
    ["in a narrow window", 560, 700],
  ])("keeps its long paths inside the panel %s", async (_, width, height) => {
    const p = await failedMove(width, height);
    await expect(p.locator(".data-folder-title").textContent()).resolves.toBe(
      "Pellory couldn't move your data",
    );
    const layout = await p.evaluate(() => {
      const panel = document.querySelector(".data-folder-panel")!;
      const box = panel.getBoundingClientRect();
      const parts = [...panel.querySelectorAll(".data-folder-path, .data-folder-note")];
      return {
        sideways: panel.scrollWidth - panel.clientWidth,
        outside: parts
          .map((part) => part.getBoundingClientRect())
          .filter((r) => r.left < box.left || r.right > box.right).length,
        notes: parts.filter((part) => part.classList.contains("data-folder-note")).length,
      };
    });
    expect(layout).toEqual({ sideways: 0, outside: 0, notes: 2 });
    await p.screenshot({ path: `/tmp/pellory-move-failed-${width}.png` });
  });
});
