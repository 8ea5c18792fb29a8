// The renderer's worker: pdf.js's own, which starts serving the page as it loads, built with
// the bound on what a page may cost (workerBound.ts, patched in as the front end is built), and
// with two pieces of the platform it lacks in the web view or needs in another form: async
// iteration of streams, with which pdf.js reads what the platform's DecompressionStream
// inflates, and a DecompressionStream that inflates a slice at a time (slicedInflate.ts).
import "pdfjs-dist/legacy/build/pdf.worker.mjs";
import { installSlicedInflating } from "./slicedInflate";
import { ensureStreamIteration } from "./streamIteration";

ensureStreamIteration();
installSlicedInflating(self);
