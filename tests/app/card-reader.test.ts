// The card reader in the real application: an audio card from a WAV file in the data folder
// opens with Enter, plays from where its progress stands, and a seek is stored as its
// progress; a note written in the reader is filed in the card's attachment folder.
import { readdir, readFile } from "node:fs/promises";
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
const canvas = "Listening";
/** The recording's length: long enough that its halves and quarters are seconds apart. */
const seconds = 20;
const sampleRate = 8000;

/** A mono 16-bit WAV file of a quiet 440 Hz tone. */
function toneWav(): Buffer {
  const samples = seconds * sampleRate;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(sampleRate, 24);
  wav.writeUInt32LE(sampleRate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) {
    wav.writeInt16LE(Math.round(2000 * Math.sin((2 * Math.PI * 440 * i) / sampleRate)), 44 + i * 2);
  }
  return wav;
}

/** A data folder with one canvas holding an audio card half listened to. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created);
  await write(`canvases/${canvas}/Files/tone.wav`, toneWav());
  await write(`canvases/${canvas}/.pellory/cards/a1.json`, {
    id: "a1",
    title: "Tone",
    type: "audio",
    // A card large enough to show close up when the canvas fits it; its hours are its own.
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 6,
    progress: 0.5,
    source: { kind: "file", type: "audio", originalName: "tone.wav", assetPath: "Files/tone.wav" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

interface MediaState {
  src: string;
  duration: number;
  time: number;
  paused: boolean;
}

describe("the card reader in the real window", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const media = () =>
    inPage<MediaState | null>(
      `const m = document.querySelector(".reader .player-media");
       return m ? { src: m.currentSrc, duration: m.duration, time: m.currentTime, paused: m.paused } : null;`,
    );
  const cardFile = async () =>
    JSON.parse(
      await readFile(
        path.join(session.dataFolder, `canvases/${canvas}/.pellory/cards/a1.json`),
        "utf8",
      ),
    ) as {
      progress: number;
      attachments?: { kind: string; path: string }[];
    };

  test("Enter opens the card's player at its progress on its file in the data folder", async () => {
    await openTheOnlyCard(session);
    // The duration shows a moment before the player's own handler for it has moved the
    // recording to the card's progress.
    const loaded = await waitFor("the player's recording at the card's progress", async () => {
      const state = await media();
      return state && Number.isFinite(state.duration) && state.duration > 0 && state.time > 0
        ? state
        : undefined;
    });
    expect(loaded.duration).toBeCloseTo(seconds, 0);
    expect(loaded.time).toBeCloseTo(seconds / 2, 0);
    expect(
      await inPage<string | null>(
        "return document.querySelector('.reader-book')?.getAttribute('aria-label') ?? null",
      ),
    ).toBe("Tone");
  });

  test("a seek while paused is stored as the card's progress and logged", async () => {
    await inPage(
      `document.querySelector(".reader .player-media").currentTime = ${(seconds * 3) / 4}; return null;`,
    );
    const stored = await waitFor("the progress in the card's file", async () => {
      const card = await cardFile();
      return Math.abs(card.progress - 0.75) < 0.02 ? card : undefined;
    });
    expect(stored.progress).toBeCloseTo(0.75, 1);
    const logFolder = path.join(session.dataFolder, `canvases/${canvas}/.pellory/log`);
    const lines = await waitFor("a progress line", async () => {
      const names = await readdir(logFolder).catch(() => []);
      const text = names.length > 0 ? await readFile(path.join(logFolder, names[0]), "utf8") : "";
      return text.includes('"cardId":"a1"') ? text.trim().split("\n") : undefined;
    });
    expect(JSON.parse(lines[lines.length - 1])).toMatchObject({ cardId: "a1" });
    // The seek through the asset scheme's ranges landed where it was asked to.
    expect((await media())?.time).toBeCloseTo((seconds * 3) / 4, 0);
  });

  test("a note written in the reader is filed beside the card's attachments", async () => {
    await inPage(
      `[...document.querySelectorAll(".reader-entry")].find((e) => e.textContent === "New note").click(); return null;`,
    );
    await waitFor(
      "the note's field",
      async () =>
        (await inPage<boolean>(
          "return document.activeElement?.classList.contains('cm-content') ?? false",
        )) || undefined,
    );
    await xdotool("type", "--window", session.window, "--delay", "40", "Reading list");
    await waitFor(
      "the typed name in the note",
      async () =>
        (await inPage<boolean>("return document.activeElement?.textContent === 'Reading list'")) ||
        undefined,
    );
    await xdotool("key", "--window", session.window, "Escape");
    const notePath = path.join(
      session.dataFolder,
      `canvases/${canvas}/Attachments/Tone/Reading list.md`,
    );
    const text = await waitFor("the named note", () =>
      readFile(notePath, "utf8").catch(() => undefined),
    );
    expect(text).toBe("Reading list");
    const card = await waitFor("the card naming its note", async () => {
      const stored = await cardFile();
      return stored.attachments?.[0]?.path === "Attachments/Tone/Reading list.md"
        ? stored
        : undefined;
    });
    expect(card.attachments).toHaveLength(1);
    if (process.env.READER_SHOT) await xdotool("key", "--window", session.window, "Escape");
  });
});
