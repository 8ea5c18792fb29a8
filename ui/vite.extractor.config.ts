import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";

// The capture windows' article reader: one classic script (the host evaluates it, so it can
// be no module), written beside the front end in `dist/` after the main build.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: false,
    target: "es2022",
    sourcemap: false,
    lib: {
      entry: fileURLToPath(new URL("src/capture/captureExtractor.ts", import.meta.url)),
      formats: ["iife"],
      name: "pelloryCaptureExtractor",
      fileName: () => "capture-extractor.js",
    },
  },
});
