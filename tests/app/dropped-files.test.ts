// Files dragged in from a file manager, as a user drags them: the host copies each into the
// data folder from the file itself, so a recording larger than a gigabyte becomes a measured
// card; and a drop followed at once by the end of the application is there after the next
// start, each file on its card (or its card failed with its reason), with no file left in
// "Attachments" that no card lists.
import { execFileSync } from "node:child_process";
import { copyFile, mkdir, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { wholeReadMaxBytes } from "../../ui/src/capture/media";
import {
  dragFiles,
  dropOutcome,
  dropPointFor,
  dropsCanvas,
  dropTargets,
  dropTextOf,
  endings,
  seedDropsCanvas,
  stageBox,
  storedCards,
} from "./fileDrops";
import {
  defaultDataFolder,
  sleep,
  useRunningApp,
  waitFor,
  xdotool,
  type AppSession,
} from "./harness";

/** Every file below the folder, as paths relative to `base`. */
async function filesBelow(folder: string, base: string): Promise<string[]> {
  const entries = await readdir(folder, { withFileTypes: true }).catch(() => []);
  const found: string[] = [];
  for (const entry of entries) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...(await filesBelow(full, base)));
    else found.push(path.relative(base, full));
  }
  return found;
}

// In a session of its own: the card it makes would lie where the next tests drop their files.
describe("a folder dropped with a file", () => {
  const session = useRunningApp({ xWindow: true });

  test("a folder is named in a notice and left out, while the files beside it become cards", async () => {
    const folder = path.join(session.profile.root, "Holiday photos");
    await mkdir(folder, { recursive: true });
    await writeFile(path.join(folder, "inside.txt"), "A file the folder holds is not added.");
    const note = path.join(session.profile.root, "beside.txt");
    await writeFile(note, "A few words beside the folder.");
    const stage = await stageBox(session.app);
    await dragFiles(session.app, [folder, note], {
      x: Math.round(stage.left + stage.width * 0.3),
      y: Math.round(stage.top + stage.height * 0.3),
    });
    const told = await waitFor("the notice of the skipped folder", async () => {
      const texts = await session.app.evalIn<string[]>(
        "main",
        `return [...document.querySelectorAll(".notice .notice-text")].map((n) => n.innerText);`,
      );
      return texts.find((text) => text.includes("folder"));
    });
    expect(told).toBe("1 folder(s) were skipped: Holiday photos");
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const cards = await waitFor("the card of the file beside the folder", async () => {
      const stored = await storedCards(canvas);
      return stored.length > 0 ? stored : undefined;
    });
    expect(cards.map((card) => card.source.originalName)).toEqual(["beside.txt"]);
  });
});

describe("files brought in from outside", () => {
  const session = useRunningApp({ xWindow: true });

  test("of kinds that make no card are named in a notice, and no card is made", async () => {
    const names = ["logo.svg", "photo.png"];
    const files = names.map((name) => path.join(session.profile.root, name));
    await writeFile(files[0], '<svg xmlns="http://www.w3.org/2000/svg"/>');
    await copyFile(path.resolve("icons/32x32.png"), files[1]);
    const stage = await stageBox(session.app);
    await dragFiles(session.app, files, {
      x: Math.round(stage.left + stage.width / 2),
      y: Math.round(stage.top + stage.height / 2),
    });
    const told = await waitFor("the notice of the skipped files", async () => {
      const texts = await session.app.evalIn<string[]>(
        "main",
        `return [...document.querySelectorAll(".notice .notice-text")].map((n) => n.innerText);`,
      );
      return texts.find((text) => text.includes("of an unsupported type"));
    });
    expect(told).toMatch(
      /^2 file\(s\) of an unsupported type were skipped: (logo\.svg, photo\.png|photo\.png, logo\.svg)$/,
    );
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    expect(await storedCards(canvas)).toEqual([]);
    expect(await filesBelow(canvas, canvas)).not.toContain(expect.stringMatching(/^Files\//));
  });

  test("is copied by the host and becomes a card measured to its playing time", async () => {
    // A cheap encode that writes every byte: 5,800 seconds of 48 kHz stereo PCM, about 1.1 GB,
    // with its movie box at the end, as a plain encoder leaves it.
    const seconds = 5800;
    const film = path.join(session.profile.root, "long lecture.mov");
    execFileSync("ffmpeg", [
      ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
      ...["-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", String(seconds)],
      ...["-c:a", "pcm_s16le", film],
    ]);
    const size = (await stat(film)).size;
    expect(size).toBeGreaterThan(1024 ** 3);

    const stage = await stageBox(session.app);
    await dragFiles(session.app, [film], {
      x: Math.round(stage.left + stage.width / 2),
      y: Math.round(stage.top + stage.height / 2),
    });
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const card = await waitFor(
      "the measured card",
      async () => {
        const found = (await storedCards(canvas)).find(
          (stored) => stored.source.originalName === "long lecture.mov",
        );
        return found && found.estimate.kind !== "pending" ? found : undefined;
      },
      300_000,
    );
    expect(card).toMatchObject({
      title: "long lecture",
      estimate: { kind: "derived", basis: { measure: "duration" } },
      source: { kind: "file", assetPath: "Files/long lecture.mov" },
    });
    expect(card.estimate.basis?.seconds).toBeCloseTo(seconds, 0);
    expect((await stat(path.join(canvas, "Files", "long lecture.mov"))).size).toBe(size);
  }, 600_000);

  test("a video too large to read whole takes a frame of itself as its cover", async () => {
    // About 100 MB of JPEG frames: past what is read whole, so it plays from where it lies.
    const video = path.join(session.profile.root, "walk.mov");
    execFileSync("ffmpeg", [
      ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
      ...["-i", "testsrc2=size=1280x720:rate=30", "-t", "45"],
      ...["-c:v", "mjpeg", "-q:v", "1", "-pix_fmt", "yuvj420p", video],
    ]);
    expect((await stat(video)).size).toBeGreaterThan(wholeReadMaxBytes);
    const stage = await stageBox(session.app);
    await dragFiles(session.app, [video], {
      x: Math.round(stage.left + stage.width * 0.85),
      y: Math.round(stage.top + stage.height * 0.2),
    });
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const card = await waitFor("the measured video", async () => {
      const found = (await storedCards(canvas)).find((c) => c.source.originalName === "walk.mov");
      return found && found.estimate.kind !== "pending" ? found : undefined;
    });
    expect(card.estimate.basis?.seconds).toBeCloseTo(45, 0);
    expect(card.cover).toMatch(/\.jpg$/);
  });

  test("a file chosen with File… on a new card is copied by the host and measured", async () => {
    const { app, window } = session;
    const chosen = path.join(session.profile.root, "chosen report.pdf");
    await copyFile(path.resolve("tests/browser/fixtures/imports/report.pdf"), chosen);
    await xdotool("windowactivate", "--sync", window).catch(() => "");
    await xdotool("key", "--window", window, "n");
    // The row stands above the new card once that has flown into place.
    const fileKey = () =>
      app.evalIn<{ x: number; y: number } | null>(
        "main",
        `const key = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("File…"));
         if (!key) return null;
         const box = key.getBoundingClientRect();
         return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      );
    let last = "";
    const at = await waitFor("the File… key at rest", async () => {
      const point = await fileKey();
      const seen = JSON.stringify(point);
      const still = point !== null && seen === last;
      last = seen;
      return still ? point : undefined;
    });
    await app.movePointer(window, at);
    await app.click(at);
    // The host's own dialog: the path typed in its location field, as a user may.
    const dialog = await waitFor(
      "the file dialog",
      async () =>
        (await xdotool("search", "--name", "^Choose files$").catch(() => "")).split("\n")[0] ||
        undefined,
    );
    await xdotool("windowfocus", "--sync", dialog);
    await xdotool("key", "ctrl+l");
    await xdotool("type", "--delay", "5", chosen);
    // The dialog takes the path once it has looked it up: until then Return does nothing.
    await waitFor("the dialog to take the path", async () => {
      await xdotool("key", "Return");
      const open = await xdotool("search", "--name", "^Choose files$").catch(() => "");
      return open === "" ? true : undefined;
    });
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const card = await waitFor("the chosen file's card", async () => {
      const found = (await storedCards(canvas)).find(
        (c) => c.source.originalName === "chosen report.pdf",
      );
      return found && found.estimate.kind !== "pending" ? found : undefined;
    });
    expect(card).toMatchObject({
      title: "A Small Report",
      estimate: { kind: "derived", basis: { measure: "words" } },
      source: { assetPath: "Files/chosen report.pdf" },
    });
    const copy = await readFile(path.join(canvas, "Files", "chosen report.pdf"));
    expect(copy.equals(await readFile(chosen))).toBe(true);
  });
});

// --- Ending right after a drop --------------------------------------------------------------

const delays = [0, 20];
const cases = dropTargets.flatMap((target) =>
  Object.keys(endings).flatMap((ending) => delays.map((delay) => ({ target, ending, delay }))),
);

describe("ending right after a drop", () => {
  const session: AppSession = useRunningApp({
    xWindow: true,
    prepare: (profile) => seedDropsCanvas(defaultDataFolder(profile)),
  });
  const canvas = () => path.join(session.dataFolder, "canvases", dropsCanvas);
  let emptySpots = 0;

  afterAll(async () => {
    // No file in "Attachments" or "Files" that no card lists, once every case has ended.
    const cards = await storedCards(canvas());
    const listed = new Set(
      cards.flatMap((card) => [
        ...(card.attachments ?? []).map((a) => a.path),
        card.source.assetPath,
      ]),
    );
    for (const folder of ["Attachments", "Files"]) {
      for (const file of await filesBelow(path.join(canvas(), folder), canvas())) {
        expect(listed.has(file), `${file} is listed by a card`).toBe(true);
      }
    }
  });

  test.each(cases.map((c, index) => ({ ...c, index: index + 1 })))(
    "a file dropped on $target, then $ending after $delay ms",
    async ({ target, ending, delay, index }) => {
      const app = session.app.child.exitCode === null ? session.app : await session.start();
      const name = `case ${index}.txt`;
      const file = path.join(session.profile.root, name);
      await writeFile(file, dropTextOf(`Case ${index}`));
      const spot = target === "an empty spot" ? emptySpots++ : 0;
      const at = await dropPointFor(app, session.window, target, spot);
      await dragFiles(app, [file], at);
      if (delay > 0) await sleep(delay);
      await endings[ending](app);
      expect((await app.exited).code).toBe(0);
      // Whatever the next start makes of it, the drop was not lost.
      const expected = await readFile(file);
      expect(await dropOutcome(canvas(), target, name, expected)).not.toBe("lost");

      await session.start();
      if (target === "an empty spot") {
        const card = await waitFor("the dropped card to settle", async () => {
          const found = (await storedCards(canvas())).find((c) => c.source.originalName === name);
          return found && found.estimate.kind !== "pending" ? found : undefined;
        });
        if (card.estimate.kind === "failed") {
          expect(card.estimate.reason).toMatch(/\S/);
        } else {
          expect(card.estimate.basis?.measure).toBe("words");
          const copy = await readFile(path.join(canvas(), card.source.assetPath!));
          expect(copy.equals(expected), "the copy is the file").toBe(true);
        }
        return;
      }
      const attachment = await waitFor("the file on its card", async () => {
        const host = (await storedCards(canvas())).find((c) => c.id === "host");
        const found = host?.attachments?.find((a) => a.name === name);
        return found && !found.copying ? found : undefined;
      });
      const copy = await readFile(path.join(canvas(), attachment.path!));
      expect(copy.equals(expected), "the copy is the file").toBe(true);
    },
  );
});
