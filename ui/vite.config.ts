import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import { earlyEntry } from "./scripts/early-entry-plugin";
import { fontPreload } from "./scripts/font-preload-plugin";
import { thirdPartyNotices } from "./scripts/notices-plugin";
import { pdfjsBound } from "./scripts/pdfjs-bound-plugin";
import { workerBuilds } from "./scripts/worker-builds-plugin";

const here = fileURLToPath(new URL(".", import.meta.url));

// The built front end lands in `dist/` at the top of the repository; the host
// embeds that folder at build time.
export default defineConfig({
  root: here,
  publicDir: "public",
  plugins: [
    earlyEntry(fileURLToPath(new URL("src/early.ts", import.meta.url)), "/src/early.ts"),
    thirdPartyNotices(fileURLToPath(new URL("..", import.meta.url))),
    fontPreload("/fonts/dm-sans-variable-latin.woff2"),
  ],
  worker: { plugins: () => [workerBuilds(), pdfjsBound()] },
  base: "/",
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    // The application's page, and the pages that measure documents and read them for the reader,
    // each in a process of its own.
    rollupOptions: {
      input: [
        fileURLToPath(new URL("index.html", import.meta.url)),
        fileURLToPath(new URL("measure.html", import.meta.url)),
        fileURLToPath(new URL("document.html", import.meta.url)),
      ],
    },
  },
  server: { port: 1420, strictPort: true },
});
