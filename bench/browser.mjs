// What the browser benchmarks share: Debian's Chromium and the static servers over a build of
// the front end, both taken from the page tests' harness.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/browser/harness.ts"));
const { module: built } = await runnerImport(path.join(root, "tests/browser/built-sources.ts"));

export const { launchChromium, serveDist } = harness;
// Benches that take their numeric options from here still can; they live in options.mjs.
export { option } from "./options.mjs";

/**
 * The front end built with each source module the bench script `benchUrl` names by address
 * ("/src/capture/article.ts") at that address, as the browser tests load them; closing the
 * site removes the build.
 */
export async function serveSources(benchUrl) {
  const sources = built.sourcesNamedIn(await readFile(fileURLToPath(benchUrl), "utf8"));
  // The fonts and pdf.js's resources are copied from their packages as before every build.
  await import("../ui/scripts/copy-fonts.mjs");
  await import("../ui/scripts/copy-pdfjs.mjs");
  const folder = await mkdtemp(path.join(os.tmpdir(), "pellory-bench-build-"));
  try {
    await built.buildSources(folder, sources);
    const site = await harness.serveSources(folder);
    return {
      url: site.url,
      close: () => site.close().finally(() => rm(folder, { recursive: true, force: true })),
    };
  } catch (error) {
    await rm(folder, { recursive: true, force: true });
    throw error;
  }
}
