// Writes into the data folder from the page of the real application under X (run it inside
// xvfb-run): 1000 card-sized files through the host command `write_data_text`, one after
// another and all started at once. Prints the median over the runs; nothing passes or fails on
// a time. The move of a data folder across file systems is the C++ program
// pellory_bench_data_folder (bench/data-folder-move.cpp).
// Run after `npm run build` and the host build:
// node bench/data-folder.mjs [--quick] [--runs=3] [--files=1000]
import { readdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));

const runs = option("runs", 3, 1);
const files = option("files", 1000, 100);

/** A card record of the usual size, as the store writes it (two-space JSON, final newline). */
function cardText(id) {
  const card = {
    id,
    title: "Designing Data-Intensive Applications, chapter 3",
    type: "document",
    rect: { x: 12.5, y: -4.25, w: 2.449489742783178, h: 2.449489742783178 },
    hours: 6,
    progress: 0.25,
    source: { kind: "markdown", path: "Notes/Designing Data-Intensive Applications.md" },
    estimate: { kind: "derived", basis: { measure: "words", count: 85680 } },
    createdAt: "2026-12-13T15:20:09.001Z",
    updatedAt: "2026-12-13T15:20:09.001Z",
  };
  return JSON.stringify(card, null, 2) + "\n";
}

/** Runs in the page: writes every file through the bridge and answers the milliseconds taken. */
function writeScript(folder, together) {
  return `
    // One template goes to the page, so the script stays small whatever the number of files.
    const template = ${JSON.stringify(cardText("@ID@"))};
    const texts = Array.from({ length: ${files} }, (_, i) => template.replace("@ID@", "card-" + i));
    const write = (text, i) => window.__PELLORY_INTERNALS__.invoke("write_data_text",
      { path: ${JSON.stringify(folder)} + "/card-" + i + ".json", text });
    const start = performance.now();
    if (${together}) await Promise.all(texts.map(write));
    else for (let i = 0; i < texts.length; i++) await write(texts[i], i);
    return performance.now() - start;
  `;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
try {
  await app.waitForPage();
  const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
  console.log(
    `Writes of ${files} card-sized files (${cardText("card-0").length} bytes) from the page, median of ${runs} runs:`,
  );
  for (const together of [false, true]) {
    const times = [];
    for (let run = 0; run < runs; run++) {
      const folder = path.join(dataFolder, "bench", `${together ? "together" : "serial"}-${run}`);
      times.push(await app.evalIn("main", writeScript(folder, together)));
      const written = (await readdir(folder)).length;
      if (written !== files) throw new Error(`${written} of ${files} files were written`);
    }
    const ms = median(times);
    const how = together ? "all started at once" : "one after another";
    console.log(
      `  ${how.padEnd(20)} ${ms.toFixed(0)} ms  (${((ms * 1000) / files).toFixed(0)} µs a file, ${((files * 1000) / ms).toFixed(0)} files/s)`,
    );
  }
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
