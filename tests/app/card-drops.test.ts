// Files dragged from a file manager onto the middle of a PDF card, where its list of parts lies:
// the drop is let go just as the pointer crosses from one element of a part's row into the next,
// the move whose answer decides whether the window takes the drop at all. The file is attached
// to the card and a folder dropped with it is named in a notice, as on any other spot of a card.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { makePdf } from "../fixtures/documents";
import { dragFiles, storedCards } from "./fileDrops";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading";
const partTitles = ["Opening", "The case", "Turning point", "Last words", "Notes"];

/** A PDF card in five parts, close up in the middle of the view. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  await writeOpenCanvas(dataFolder, canvas, created, { camera: { x: 0, y: 0, zoom: 100 } });
  await writeDataFile(dataFolder, `canvases/${canvas}/Files/paper.pdf`, makePdf({ pages: 10 }));
  const hours = 0.5;
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/cards/paper.json`, {
    id: "paper",
    title: "A paper in parts",
    type: "document",
    rect: { x: -2, y: -2.5, w: 4, h: 5 },
    hours,
    progress: 0,
    source: { kind: "file", type: "pdf", originalName: "paper.pdf", assetPath: "Files/paper.pdf" },
    estimate: { kind: "derived", basis: { measure: "pages", count: 10 } },
    units: partTitles.map((title, i) => ({
      id: `paper-u${i + 1}`,
      title,
      hours: hours / partTitles.length,
      done: false,
    })),
    createdAt: created,
    updatedAt: created,
  });
}

describe("files dropped on the middle of a PDF card", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  test("are attached to it as the pointer crosses into a part's row, and a folder with them is named", async () => {
    const app = session.app;
    // The drag's last moves go one pixel right and back: the point is the last pixel before an
    // element of the middle part's row, so that the last move enters that element.
    const at = await waitFor("the middle part's row close up", () =>
      app.evalIn<{ x: number; y: number } | undefined>(
        "main",
        `const rows = [...document.querySelectorAll(".near-card .tracker-unit")]
           .filter((row) => row.getClientRects().length > 0);
         const row = rows[Math.floor(rows.length / 2)];
         if (rows.length < ${partTitles.length} || !row) return undefined;
         const box = row.getBoundingClientRect();
         const y = Math.round(box.top + box.height / 2);
         const middle = Math.round(box.left + box.width / 2);
         for (let x = middle; x > box.left; x--) {
           if (document.elementFromPoint(x - 1, y) !== document.elementFromPoint(x, y))
             return { x: x - 1, y };
         }
         return undefined;`,
      ),
    );
    const folder = path.join(session.profile.root, "Scans");
    await mkdir(folder, { recursive: true });
    const note = path.join(session.profile.root, "reading notes.txt");
    await writeFile(note, "What to look up after the third part.");
    await dragFiles(app, [note, folder], at);

    const canvasFolder = path.join(session.dataFolder, "canvases", canvas);
    const attached = await waitFor("the note attached to the card", async () => {
      const card = (await storedCards(canvasFolder)).find((stored) => stored.id === "paper");
      const attachment = card?.attachments?.find((a) => a.name === "reading notes.txt");
      return attachment?.copying ? undefined : attachment;
    });
    expect(attached).toMatchObject({
      kind: "file",
      path: "Attachments/A paper in parts/reading notes.txt",
    });
    const told = await waitFor("the notice of the skipped folder", async () => {
      const texts = await app.evalIn<string[]>(
        "main",
        `return [...document.querySelectorAll(".notice .notice-text")].map((n) => n.innerText);`,
      );
      return texts.find((text) => text.includes("folder"));
    });
    expect(told).toBe("1 folder(s) were skipped: Scans");
    expect((await storedCards(canvasFolder)).map((card) => card.id)).toEqual(["paper"]);
  });
});
