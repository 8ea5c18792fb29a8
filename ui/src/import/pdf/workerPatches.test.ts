import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { boundName, patchPdfWorker, workerPatches } from "./workerPatches";

const require = createRequire(import.meta.url);
const installed = readFileSync(require.resolve("pdfjs-dist/legacy/build/pdf.worker.mjs"), "utf8");

describe("patching pdf.js's worker", () => {
  // An update of pdf.js that moves any of these stretches fails here, and the build with it.
  it("finds every stretch it changes in the installed pdf.js, as often as expected", () => {
    const patched = patchPdfWorker(installed, "/bound.ts");
    expect(patched.startsWith(`import { pdfBound as ${boundName} } from "/bound.ts";\n`)).toBe(
      true,
    );
    for (const patch of workerPatches) {
      expect(patched.split(patch.replace).length - 1, patch.what).toBe(patch.times ?? 1);
    }
    // Reading pdf.js's worker for each of its stretches takes seconds on a busy machine.
  }, 120_000);

  it.each([
    ["missing", (code: string, find: string) => code.replace(find, "")],
    ["doubled", (code: string, find: string) => code.replace(find, `${find}\n${find}`)],
  ])("refuses a worker in which a stretch is %s, naming what it bounds", (_, change) => {
    const patch = workerPatches.find((p) => p.what.includes("decoding stream growing"))!;
    expect(() => patchPdfWorker(change(installed, patch.find), "/bound.ts")).toThrow(
      /places for the bound on a decoding stream growing its buffer/,
    );
  });
});
