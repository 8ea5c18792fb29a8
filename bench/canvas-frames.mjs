// Frame times of the whole canvas view in headless Chromium: a real canvas controller on a
// 1280 × 800 stage, with the canvas renderer and the close-up cards, over sample canvases of
// 1000, 5000 and 20000 cards. Its camera pans across groups at a zoom that shows cards close
// up, then zooms from the whole canvas down to one card (through all four detail levels), one
// animation frame a step. Prints, per path, the median and 95th percentile of the time from
// the start of the controller's frame callback to the end of a forced layout (canvas pixels
// are painted later, by the page; bench/render-browser.mjs times those), the mean and largest
// number of close-up card elements on the page, and the frames a still canvas draws in 1 s.
// Run: node bench/canvas-frames.mjs [--quick] [--frames=240] [--cards=1000,5000,20000]
import { createServer } from "node:http";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./browser.mjs";
import { numbers, option } from "./options.mjs";
import { build } from "vite";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const entry = join(root, "ui/src/canvas/testing/framesBenchPage.ts");
const fontsDir = join(root, "ui/public/fonts");
const counts = numbers("cards", [1000, 5000, 20000]);
const viewport = { width: 1280, height: 800 };

const framesPerPath = option("frames", 240, 10);

async function bundle(outDir) {
  await build({
    configFile: false,
    // Warnings would only say that the fonts under /fonts are left for the page to fetch.
    logLevel: "error",
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      lib: { entry, formats: ["es"], fileName: "bench" },
    },
  });
  const styles = (await readdir(outDir)).filter((name) => name.endsWith(".css"));
  await writeFile(
    join(outDir, "index.html"),
    `<!doctype html><meta charset="utf-8">
${styles.map((name) => `<link rel="stylesheet" href="./${name}">`).join("\n")}
<body style="margin:0">
<script type="module">
import { runFramesBench } from "./bench.js";
window.runFramesBench = runFramesBench;
window.benchReady = true;
</script>`,
  );
}

/** The bundle's own files, and the interface fonts the style sheet asks for under /fonts. */
function serve(dir) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  types[".woff2"] = "font/woff2";
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const font = path.match(/^\/fonts\/([\w.-]+)$/);
    const name = font ? font[1] : path.replace(/^\/+/, "") || "index.html";
    // Only plain file names are served, so no request reaches outside the two folders.
    if (!/^[\w.-]+$/.test(name)) return res.writeHead(404).end();
    try {
      const body = await readFile(join(font ? fontsDir : dir, name));
      res.writeHead(200, {
        "content-type": types[extname(name)] ?? "application/octet-stream",
        // An isolated page gets the fine-grained clock (5 µs rather than 100 µs steps).
        "cross-origin-opener-policy": "same-origin",
        "cross-origin-embedder-policy": "require-corp",
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ server, port: server.address().port })),
  );
}

function print(result) {
  console.log(
    `Canvas view frame times (frame callback and layout), ${framesPerPath} frames a path, ` +
      `${viewport.width} × ${viewport.height} stage`,
  );
  console.table(
    result.paths.map((r) => ({
      cards: r.count,
      path: r.path,
      frames: r.frames,
      "median ms": r.medianMs.toFixed(2),
      "p95 ms": r.p95Ms.toFixed(2),
      "near cards mean": r.meanNearCards.toFixed(1),
      "near cards max": r.maxNearCards,
      "far/mid/summary/near drawn": `${r.levels.far}/${r.levels.mid}/${r.levels.summary}/${r.levels.near}`,
    })),
  );
  for (const { count, frames } of result.stillFrames) {
    console.log(`${count} cards, still for 1 s: ${frames} frames drawn`);
  }
}

// The fonts are copied from their packages as before every build of the front end.
await import("../ui/scripts/copy-fonts.mjs");
const dir = await mkdtemp(join(tmpdir(), "pellory-frames-bench-"));
await bundle(dir);
const { server, port } = await serve(dir);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => window.benchReady === true);
  const result = await page.evaluate(
    ([c, f]) => window.runFramesBench(c, f),
    [counts, framesPerPath],
  );
  print(result);
} finally {
  await browser.close();
  server.close();
  await rm(dir, { recursive: true, force: true });
}
