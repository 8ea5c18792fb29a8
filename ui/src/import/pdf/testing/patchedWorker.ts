// pdf.js with the worker the front end is built with, patched with the bound, run in Node:
// pdf.js runs its worker in the test's own thread there, so a test drives the very code that
// reads documents in the application, and sees what the bound tells. The patched worker is
// written beside the installed one and imported as it is, the bound handed to it through a
// global rather than an import.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { patchPdfWorker } from "../workerPatches";
import { pdfBound, serveBoundOn } from "../workerBound";

const require = createRequire(import.meta.url);
const installed = require.resolve("pdfjs-dist/legacy/build/pdf.worker.mjs");

/** The global through which the patched worker reaches the bound. */
const boundGlobal = "__pelloryBoundInNode";

/**
 * Has pdf.js run the patched worker, serving the bound on every port pdf.js opens to it;
 * answers the bound. Idempotent.
 */
export async function usePatchedWorker(): Promise<typeof pdfBound> {
  const scope = globalThis as Record<string, unknown>;
  if (scope.pdfjsWorker) return pdfBound;
  const folder = path.join(path.dirname(installed), "../../../.cache/pellory");
  mkdirSync(folder, { recursive: true });
  const patched = patchPdfWorker(readFileSync(installed, "utf8"), "bound")
    .replace(/^import .*\n/, `const __pelloryBound = globalThis.${boundGlobal};\n`)
    .replace(/\/\/# sourceMappingURL=.*$/m, "");
  // Each port pdf.js sets a worker up on is one the bound tells and hears.
  const serving = `
const pelloryServe = WorkerMessageHandler.setup;
WorkerMessageHandler.setup = function (handler, port) {
  globalThis.${boundGlobal}Serve(port);
  return pelloryServe.call(this, handler, port);
};
`;
  // Written whole under another name first: test files running at once write the same.
  const written = path.join(folder, `pdf.worker.patched.${process.pid}.mjs`);
  writeFileSync(written, patched + serving);
  renameSync(written, path.join(folder, "pdf.worker.patched.mjs"));
  scope[boundGlobal] = pdfBound;
  scope[`${boundGlobal}Serve`] = serveBoundOn;
  scope.pdfjsWorker = await import(
    // @ts-expect-error -- written just above, and pdf.js's worker comes without types
    "../../../../../node_modules/.cache/pellory/pdf.worker.patched.mjs"
  );
  return pdfBound;
}
