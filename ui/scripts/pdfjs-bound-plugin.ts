// Builds pdf.js's worker with the bound on what a page may cost (ui/src/import/pdf/
// workerPatches.ts): its decoding, its lexer and its operator lists call the bound, which is
// bundled with it. A worker bundle that takes pdf.js's worker and was not patched fails.
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { patchPdfWorker } from "../src/import/pdf/workerPatches";

/** The module pdf.js's worker is built from, as the renderer's worker imports it. */
const workerModule = /[\\/]pdfjs-dist[\\/]legacy[\\/]build[\\/]pdf\.worker\.mjs$/;
const boundModule = fileURLToPath(new URL("../src/import/pdf/workerBound.ts", import.meta.url));

export function pdfjsBound(): Plugin {
  let patched = false;
  return {
    name: "pellory-pdfjs-bound",
    enforce: "pre",
    transform(code, id) {
      if (!workerModule.test(id.split("?")[0]!)) return null;
      patched = true;
      return { code: patchPdfWorker(code, boundModule), map: null };
    },
    buildEnd() {
      const ids = [...this.getModuleIds()];
      const unpatched = ids.some((id) => /pdfjs-dist.*pdf\.worker/.test(id)) && !patched;
      if (unpatched) this.error("pdf.js's worker was bundled without the bound on page costs");
    },
  };
}
