import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { useRunningApp, waitFor } from "./harness";

// Files dropped on the canvas of the running application become cards measured from the
// files themselves: a PDF through pdf.js (its worker and resources served by the app) and an
// MP3 through the media element. Each file is copied into the canvas's "Files" folder.
const fixtures = path.resolve("tests/browser/fixtures/imports");

interface StoredCard {
  title: string;
  type: string;
  hours: number;
  cover?: string;
  rect: { w: number; h: number };
  estimate: { kind: string; basis?: { measure: string; count?: number; seconds?: number } };
  source: { kind: string; assetPath?: string };
  waveform?: number[];
}

describe("dropped files in the running application", () => {
  const session = useRunningApp();
  const canvasFolder = () => path.join(session.dataFolder, "canvases", "My canvas");

  /** Drops files on the middle of the canvas as a file manager's drag would. */
  async function drop(names: string[]): Promise<void> {
    const files = await Promise.all(
      names.map(async (name) => ({
        name,
        base64: (await readFile(path.join(fixtures, name))).toString("base64"),
      })),
    );
    await session.app.evalIn(
      "main",
      `const data = new DataTransfer();
      for (const { name, base64 } of ${JSON.stringify(files)}) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], name));
      }
      const stage = document.querySelector(".stage");
      const box = stage.getBoundingClientRect();
      const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
      stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true, ...at }));
      return true;`,
    );
  }

  async function cardTitled(title: string): Promise<StoredCard> {
    return waitFor(`the measured card "${title}"`, async () => {
      const folder = path.join(canvasFolder(), ".pellory", "cards");
      const names = await readdir(folder).catch(() => [] as string[]);
      for (const name of names) {
        const card = JSON.parse(await readFile(path.join(folder, name), "utf8")) as StoredCard;
        // Cards dropped together take their sizes once all of them are measured.
        const sized = Math.abs(card.rect.w * card.rect.h - card.hours) < 1e-6;
        if (card.title === title && card.estimate.kind === "derived" && sized) return card;
      }
      return undefined;
    });
  }

  test("PDFs and an MP3 become cards sized by their words, pages and playing time", async () => {
    await drop(["report.pdf", "scan.pdf", "tagged.mp3"]);
    const pdf = await cardTitled("A Small Report");
    const scan = await cardTitled("scan");
    const mp3 = await cardTitled("Harbour Walk");
    expect(pdf).toMatchObject({
      type: "document",
      estimate: { basis: { measure: "words", count: 120 } },
    });
    expect(mp3).toMatchObject({ type: "audio" });
    expect(mp3.estimate.basis?.seconds).toBeCloseTo(3, 0);
    expect(mp3.waveform).toHaveLength(480);
    // The report and the recording are shorter than the smallest card, which they take; ten
    // scanned pages are measured by pages and take more.
    expect(pdf.hours).toBeCloseTo(1 / 12, 6);
    expect(scan).toMatchObject({ estimate: { basis: { measure: "pages", count: 10 } } });
    expect(scan.hours).toBeGreaterThan(1 / 12);
    for (const card of [pdf, scan, mp3]) {
      expect(card.rect.w * card.rect.h).toBeCloseTo(card.hours, 6);
      expect(card.cover).toBeTruthy();
    }
    for (const [card, name] of [
      [pdf, "report.pdf"],
      [scan, "scan.pdf"],
      [mp3, "tagged.mp3"],
    ] as const) {
      expect(card.source.assetPath).toBe(`Files/${name}`);
      const copy = await readFile(path.join(canvasFolder(), "Files", name));
      expect(copy.equals(await readFile(path.join(fixtures, name)))).toBe(true);
    }
  });
});
