// A recording dropped while the data folder is full, larger than half the room the folder has:
// once space is freed its copy lands, and its card is measured as any dropped file's, also when
// the application is quitted while that measuring is still under way.
//
// The data folder is a small file system of its own (a tmpfs), which only root may mount; where
// it cannot be mounted the test is skipped, saying why.
import { execFileSync } from "node:child_process";
import { mkdir, open, rm } from "node:fs/promises";
import path from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { defaultDataFolder, useRunningApp, waitFor, type AppSession } from "./harness";
import { dragFiles, dropsCanvas, seedDropsCanvas, stageBox, storedCards } from "./fileDrops";

/** The data folder's room. */
const tmpfsSize = "48m";
/** Mono 8 kHz 16-bit: bytes of sound a second. */
const byteRate = 8_000 * 2;
/** Some 29 MB of sound: more than half the room, and seconds of measuring for its waveform. */
const seconds = 1800;
/** Retries come a few times a minute: once the folder takes writes, the copy lands well within. */
const landsWithinMs = 90_000;

/** A WAV file of a tone, every byte written: a copy into a tmpfs takes all of its room. */
async function toneWav(file: string): Promise<void> {
  const bytes = seconds * byteRate;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + bytes, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(8_000, 24);
  header.writeUInt32LE(byteRate, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(bytes, 40);
  const second = Buffer.alloc(byteRate);
  for (let at = 0; at < byteRate / 2; at++) {
    second.writeInt16LE(Math.round(8000 * Math.sin((at * 2 * Math.PI * 440) / 8000)), at * 2);
  }
  const handle = await open(file, "w");
  try {
    await handle.write(header);
    for (let s = 0; s < seconds; s++) await handle.write(second);
  } finally {
    await handle.close();
  }
}

/** Mounts a small tmpfs on the folder; false when this user may not. */
function mountSmall(folder: string): boolean {
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${tmpfsSize}`, "tmpfs", folder], {
      stdio: "ignore",
    });
    return true;
  } catch {
    return false;
  }
}

/** Fills the folder's file system with one file until it takes no more. */
async function fill(file: string): Promise<void> {
  const handle = await open(file, "w");
  const block = Buffer.alloc(64 * 1024, 1);
  try {
    for (;;) await handle.write(block);
  } catch {
    // full
  } finally {
    await handle.close();
  }
}

describe("a recording whose copy lands late", () => {
  let mounted = false;
  const session: AppSession = useRunningApp({
    xWindow: true,
    prepare: async (profile) => {
      const folder = defaultDataFolder(profile);
      await mkdir(folder, { recursive: true });
      mounted = mountSmall(folder);
      await seedDropsCanvas(folder);
    },
  });

  afterAll(async () => {
    await session.app?.stop();
    if (mounted) execFileSync("umount", ["-l", session.dataFolder], { stdio: "ignore" });
  });

  const notice = () =>
    session.app.evalIn<string>(
      "main",
      `return document.querySelector(".notice.is-standing .notice-text")?.textContent ?? ""`,
    );

  test("is measured once it lands, also past a quit during its measuring", async (context) => {
    if (!mounted) context.skip("this user cannot mount a small file system");
    const name = "long tone.wav";
    const recording = path.join(session.profile.root, name);
    await toneWav(recording);
    const filler = path.join(session.dataFolder, "filler");
    await fill(filler);
    const box = await stageBox(session.app);
    await dragFiles(session.app, [recording], {
      x: Math.round(box.left + box.width * 0.75),
      y: Math.round(box.top + box.height * 0.3),
    });
    await waitFor("the notice to name the recording", async () =>
      (await notice()).includes(name) ? true : undefined,
    );

    await rm(filler);
    await waitFor(
      "the copy to land",
      async () => ((await notice()) === "" ? true : undefined),
      landsWithinMs,
    );
    // Quitted at once, while the recording is measured: the next start measures it.
    await session.restart();
    const folder = path.join(session.dataFolder, "canvases", dropsCanvas);
    const card = await waitFor("the recording's card measured", async () => {
      const found = (await storedCards(folder)).find((c) => c.source.originalName === name);
      return found?.estimate.kind === "derived" ? found : undefined;
    });
    expect(card.estimate.basis).toMatchObject({ measure: "duration", seconds });
    await session.restart();
    const again = (await storedCards(folder)).find((c) => c.source.originalName === name);
    expect(again?.estimate).toMatchObject({ kind: "derived" });
  });
});
