// A canvas whose "Files" folder is a link that leads outside the data folder, in the real
// application: a file card measured from there (one left pending by an earlier run) fails
// with a reason in Pellory's words and no path of the machine's; the host's text, with the
// whole path, goes to the console only.
import { mkdir, symlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { defaultDataFolder, useRunningApp, waitFor, writeDataFile } from "./harness";
import { dropsCanvas, seedDropsCanvas, storedCards } from "./fileDrops";

const created = "2026-01-05T10:00:00.000Z";
const reason =
  "A link leads the file's folder outside the data folder, and Pellory reads and writes only inside it";

describe("a canvas folder that leads outside the data folder", () => {
  const session = useRunningApp({
    prepare: async (profile) => {
      const folder = defaultDataFolder(profile);
      const canvasFolder = path.join(folder, "canvases", dropsCanvas);
      const outside = path.join(profile.root, "elsewhere");
      await seedDropsCanvas(folder);
      await mkdir(outside);
      await writeFile(path.join(outside, "report.pdf"), "%PDF-1.4 not much of one");
      await symlink(outside, path.join(canvasFolder, "Files"));
      // Its copy landed before the last run ended, and its measuring did not.
      await writeDataFile(canvasFolder, ".pellory/cards/report.json", {
        id: "report",
        title: "Report",
        type: "document",
        rect: { x: 2, y: -1, w: 2, h: 2 },
        hours: 1,
        progress: 0,
        source: {
          kind: "file",
          type: "pdf",
          originalName: "report.pdf",
          assetPath: "Files/report.pdf",
        },
        estimate: { kind: "pending" },
        createdAt: created,
        updatedAt: created,
      });
    },
  });

  test("fails a card measured from there with Pellory's words, naming no path", async () => {
    const canvasFolder = path.join(session.dataFolder, "canvases", dropsCanvas);
    const card = await waitFor("the card measured again, and failed", async () =>
      (await storedCards(canvasFolder)).find(
        (stored) => stored.id === "report" && stored.estimate.kind === "failed",
      ),
    );
    expect(card.estimate).toEqual({ kind: "failed", reason });
  });
});
