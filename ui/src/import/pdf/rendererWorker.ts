// The renderer's worker: pdf.js's own, which starts serving the page as it loads, with two
// pieces of the platform it lacks in the web view or needs bounded: async iteration of streams,
// with which pdf.js reads what the platform's DecompressionStream inflates, and a
// DecompressionStream that inflates within the bound a page sets (inflateBound.ts).
import "pdfjs-dist/legacy/build/pdf.worker.mjs";
import { installInflateBound } from "./inflateBound";
import { ensureStreamIteration } from "./streamIteration";

ensureStreamIteration();
installInflateBound(self);
