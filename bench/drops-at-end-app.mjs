// Drops followed at once by the end of the real application under X (run it inside
// tests/with-display.sh): a file dragged from a stand-in file manager with real X input onto a
// card, the open reader or an empty spot of the canvas, then the application ended by the quit
// command, a termination signal or a click on the window's close button, 0 to 50 ms after the
// file manager heard that the drop was taken (or, with --from=release, after the button was let
// go, the drop still on its way). Each trial starts the application on a freshly
// seeded canvas; once it has ended, the data folder says what is left of the drop: its card or
// attachment with the whole copy (kept), the card or attachment alone, which the next start
// fails or takes off with its reason (record), or nothing (lost). It prints the counts and how
// long each way of ending took, then how long ending takes while the page copies a file it holds
// itself (one dropped inside the page) of 20 and 60 MB, and what is left of that.
// --busy=N keeps N stress-ng workers busy meanwhile; --quick runs one round at 0 ms.
// Run after `npm run build` and the host build:
//   node bench/drops-at-end-app.mjs [--quick] [--rounds=10] [--delays=0,5,10,20,50]
//     [--held=20,60] [--busy=6] [--from=release]
import { spawn } from "node:child_process";
import { readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { given, numbers, option, quick } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: drops } = await runnerImport(path.join(root, "tests/app/fileDrops.ts"));

const rounds = option("rounds", 10, 1);
/** Milliseconds from the drop to the end; 0 is a delay too, so they are read here. */
const delays = given("delays")?.split(",").map(Number) ?? (quick ? [0] : [0, 5, 10, 20, 50]);
if (delays.length === 0 || !delays.every((ms) => ms >= 0)) {
  throw new Error("--delays must be numbers of milliseconds separated by commas");
}
const heldSizes = numbers("held", [20, 60], [20]);
const busy = given("busy") === undefined ? 0 : option("busy", 6);
/**
 * Whether the delay counts from the button's release (--from=release), the drop then still on
 * its way to the application, or from when the file manager heard the drop was taken (the
 * default).
 */
const fromRelease = given("from") === "release";
const mb = 1024 * 1024;

/** Milliseconds as seconds with two decimals. */
const seconds = (ms) => (ms / 1000).toFixed(2);

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${seconds(median)} s, max ${seconds(sorted.at(-1))} s`;
}

let stress;
if (busy > 0) {
  stress = spawn("stress-ng", ["--cpu", String(busy), "--quiet"], {
    stdio: "ignore",
    detached: true,
  });
}

const profile = await harness.makeProfile();
const dataFolder = harness.defaultDataFolder(profile);
const canvas = path.join(dataFolder, "canvases", drops.dropsCanvas);
let app;

/** Starts the application on a freshly seeded canvas, its page ready. */
async function started() {
  await drops.seedDropsCanvas(dataFolder);
  app = await harness.RunningApp.start(profile);
  await app.waitForPage();
  return { app, window: await app.xWindow() };
}

/** Ends the application the given way and answers how long it took to exit. */
async function ended(ending) {
  const from = performance.now();
  await drops.endings[ending](app);
  const result = await app.exited;
  const took = performance.now() - from;
  app.control.close();
  if (result.code !== 0) throw new Error(`pellory ended with ${result.code}: ${result.stderr}`);
  return took;
}

/** Trials begun again because the page or the drag was not ready in time on a busy machine. */
let begunAgain = 0;
const maxBegunAgain = 50;

/**
 * Starts the application, readies the target and drops the file on it; false (the application
 * stopped) when a step before the drop timed out, for the trial to begin again.
 */
async function dropped(target, file) {
  try {
    const { window } = await started();
    const point = await drops.dropPointFor(app, window, target);
    return await drops.dragFiles(app, [file], point, { atRelease: fromRelease });
  } catch (error) {
    if (++begunAgain > maxBegunAgain) throw error;
    console.log(`(begun again: ${error.message})`);
    if (app?.child.exitCode === null) await app.stop();
    return false;
  }
}

let lost = 0;
try {
  console.log(
    `${rounds} round(s), ended ${delays.join(", ")} ms after ` +
      (fromRelease ? "the button's release" : "the drop was taken") +
      (busy > 0 ? `, beside stress-ng --cpu ${busy}` : ""),
  );
  for (const target of drops.dropTargets) {
    for (const ending of Object.keys(drops.endings)) {
      for (const delay of delays) {
        const counts = { kept: 0, record: 0, lost: 0 };
        const times = [];
        for (let round = 0; round < rounds; round++) {
          const name = `drop ${round}.txt`;
          const file = path.join(profile.root, name);
          await writeFile(file, drops.dropTextOf(`Drop ${round}`));
          const dragEnded = await dropped(target, file);
          if (dragEnded === false) {
            round--;
            continue;
          }
          if (delay > 0) await harness.sleep(delay);
          times.push(await ended(ending));
          await dragEnded().catch(() => undefined);
          counts[await drops.dropOutcome(canvas, target, name, await readFile(file))]++;
        }
        lost += counts.lost;
        console.log(
          `${target}, ${ending}, ${delay} ms: ${counts.kept} kept, ${counts.record} record only, ` +
            `${counts.lost} lost; ended in ${summary(times)}`,
        );
      }
    }
  }
  console.log(`${lost} drop(s) lost; ${begunAgain} trial(s) begun again`);

  // A file the page holds itself (dropped inside the page, as a pasted one is) goes to the host
  // through the page; the end is asked for at once.
  for (const size of heldSizes) {
    const times = [];
    const counts = { kept: 0, record: 0, lost: 0 };
    for (let round = 0; round < rounds; round++) {
      await started();
      const name = `held ${round}.mp4`;
      await app.evalIn(
        "main",
        `const bytes = new Uint8Array(${size * mb});
         for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i / 4096) & 255;
         const data = new DataTransfer();
         data.items.add(new File([bytes], ${JSON.stringify(name)}));
         const stage = document.querySelector(".stage");
         const box = stage.getBoundingClientRect();
         stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
           cancelable: true, clientX: box.left + box.width * 0.75, clientY: box.top + box.height / 3 }));
         return null;`,
      );
      times.push(await ended("a termination signal"));
      const card = (await drops.storedCards(canvas)).find((c) => c.source.originalName === name);
      const copy = card && path.join(canvas, card.source.assetPath);
      const whole = copy && (await stat(copy).catch(() => undefined))?.size === size * mb;
      counts[card === undefined ? "lost" : whole ? "kept" : "record"]++;
    }
    console.log(
      `a ${size} MB file the page holds, then a termination signal: ${counts.kept} kept, ` +
        `${counts.record} record only, ${counts.lost} lost; ended in ${summary(times)}`,
    );
  }
} finally {
  if (app?.child.exitCode === null) await app.stop();
  if (stress?.pid !== undefined) process.kill(-stress.pid, "SIGTERM");
  await harness.removeProfile(profile);
}
