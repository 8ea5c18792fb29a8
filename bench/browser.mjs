// What the browser benchmarks share: Debian's Chromium and the static server over dist/, both
// taken from the page tests' harness, and numeric options given as --name=value.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/browser/harness.ts"));

export const { launchChromium, serveDist } = harness;

/** A positive number given as --name=value, or the fallback. */
export function option(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  const value = arg === undefined ? fallback : Number(arg.split("=")[1]);
  if (!(value > 0)) throw new Error(`--${name} must be a positive number`);
  return value;
}
