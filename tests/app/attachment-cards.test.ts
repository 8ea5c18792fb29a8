// "Create card from attachment" in the real application: a recording larger than a gigabyte
// attached to a card becomes a card of its own, copied by the host within the data folder (never
// through the page) and measured to its playing time; once the application has ended and started
// again, the attachment's copy that no card lists any more is gone, and the user's own file
// beside it is not.
import { open, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  openTheOnlyCard,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Talks";
const attachmentPath = "Attachments/Host/long talk.wav";
/** 48 kHz stereo 16-bit: bytes of sound a second. */
const byteRate = 48_000 * 2 * 2;
/** Past a gigabyte, what a page could never hold: 6,000 seconds of silence. */
const seconds = 6000;

/**
 * A WAV file of `seconds` of silence, written sparse: its header, then a hole as long as the
 * sound, which reads as zeros (silence) and takes no room on the disk.
 */
async function silentWav(file: string): Promise<number> {
  const bytes = seconds * byteRate;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + bytes, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(2, 22); // stereo
  header.writeUInt32LE(48_000, 24);
  header.writeUInt32LE(byteRate, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(bytes, 40);
  const handle = await open(file, "w");
  try {
    await handle.write(header, 0, header.length, 0);
    await handle.truncate(header.length + bytes);
  } finally {
    await handle.close();
  }
  return header.length + bytes;
}

let wavSize = 0;

async function seedDataFolder(dataFolder: string): Promise<void> {
  await writeOpenCanvas(dataFolder, canvas, created);
  const wav = path.join(dataFolder, "canvases", canvas, attachmentPath);
  await writeDataFile(dataFolder, `canvases/${canvas}/${attachmentPath}`, "");
  wavSize = await silentWav(wav);
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/cards/host.json`, {
    id: "host",
    title: "Host",
    type: "task",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 6,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    attachments: [
      { id: "talk", kind: "file", name: "long talk.wav", path: attachmentPath, addedAt: created },
    ],
    createdAt: created,
    updatedAt: created,
  });
}

interface StoredCard {
  id: string;
  source: { kind: string; assetPath?: string };
  estimate: { kind: string; reason?: string; basis?: { measure: string; seconds?: number } };
  attachments?: unknown[];
}

describe("an attachment made a card of its own", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });
  const canvasFolder = () => path.join(session.dataFolder, "canvases", canvas);
  const cards = async (): Promise<StoredCard[]> => {
    const folder = path.join(canvasFolder(), ".pellory", "cards");
    const names = await readdir(folder).catch(() => [] as string[]);
    return Promise.all(
      names.map(async (name) => JSON.parse(await readFile(path.join(folder, name), "utf8"))),
    );
  };

  /** Clicks, with real X input, the element the script finds in the page. */
  async function clickOn(what: string, find: string): Promise<void> {
    const at = await waitFor(what, () =>
      session.app
        .evalIn<{ x: number; y: number } | null>(
          "main",
          `const element = (() => { ${find} })();
           if (!element) return null;
           const box = element.getBoundingClientRect();
           if (box.width === 0) return null;
           return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
        )
        .then((point) => point ?? undefined),
    );
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
  }

  test("copies a recording past a gigabyte within the data folder and measures it", async () => {
    expect(wavSize).toBeGreaterThan(1024 ** 3);
    await openTheOnlyCard(session);
    await clickOn("the attachment's tile", `return document.querySelector(".reader .att-tile");`);
    await clickOn("the viewer's More key", `return document.querySelector(".viewer-more button");`);
    await clickOn(
      "Create card from attachment",
      `return [...document.querySelectorAll(".viewer-menu [role=menuitem], .viewer-menu button")]
         .find((item) => item.textContent.includes("Create card from attachment"));`,
    );
    await xdotool("key", "--window", session.window, "Escape").catch(() => "");

    const card = await waitFor(
      "the new card measured",
      async () => {
        const found = (await cards()).find((c) => c.source.assetPath === "Files/long talk.wav");
        return found && found.estimate.kind !== "pending" ? found : undefined;
      },
      300_000,
    );
    expect(card.estimate).toMatchObject({ kind: "derived", basis: { measure: "duration" } });
    expect(card.estimate.basis?.seconds).toBeCloseTo(seconds, 0);
    expect((await stat(path.join(canvasFolder(), "Files/long talk.wav"))).size).toBe(wavSize);
    const host = await waitFor("the attachment taken off its card", async () => {
      const found = (await cards()).find((c) => c.id === "host");
      return found && (found.attachments ?? []).length === 0 ? found : undefined;
    });
    expect(host.attachments ?? []).toEqual([]);

    // Quit and start again: the copy no card lists goes; the user's own file stays.
    const own = path.join(canvasFolder(), "Attachments/Host/mine.txt");
    await writeFile(own, "the user's");
    const attachment = path.join(canvasFolder(), attachmentPath);
    expect((await stat(attachment)).size).toBe(wavSize);
    await session.restart();
    await waitFor("the attachment's copy removed", async () =>
      (await stat(attachment).catch(() => undefined)) === undefined ? true : undefined,
    );
    const listed = new Set(
      (await cards()).flatMap((c) => [
        ...(c.attachments ?? []).map((a) => (a as { path?: string }).path),
        c.source.assetPath,
      ]),
    );
    const left = await readdir(path.join(canvasFolder(), "Attachments"), { recursive: true });
    expect(left.filter((name) => !listed.has(`Attachments/${name}`))).toEqual([
      "Host",
      "Host/mine.txt",
    ]);
    expect(await readFile(own, "utf8")).toBe("the user's");
    expect((await stat(path.join(canvasFolder(), "Files/long talk.wav"))).size).toBe(wavSize);
  }, 600_000);
});
