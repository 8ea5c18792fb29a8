// Frame times of the canvas renderer in headless Chromium: sample canvases of 1000, 5000 and
// 20000 cards, drawn while panning at the default zoom and while zooming from the whole
// canvas down to one card (through all four detail levels). Prints the median and the 95th
// percentile of the time to draw a frame, pixels included.
// Run: node bench/render-browser.mjs [--quick] [--frames=240] [--dpr=1] [--cards=1000,5000,20000]
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./browser.mjs";
import { numbers, option } from "./options.mjs";
import { build } from "vite";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const entry = join(root, "ui/src/canvas/render/testing/benchPage.ts");
const counts = numbers("cards", [1000, 5000, 20000]);

const framesPerPath = option("frames", 240, 10);
const dpr = option("dpr", 1);

async function bundle(outDir) {
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      lib: { entry, formats: ["es"], fileName: "bench" },
    },
  });
  await writeFile(
    join(outDir, "index.html"),
    `<!doctype html><meta charset="utf-8"><body style="margin:0">
<script type="module">
import { runRenderBench } from "./bench.js";
window.runRenderBench = runRenderBench;
window.benchReady = true;
</script>`,
  );
}

function serve(dir) {
  const types = { ".html": "text/html", ".js": "text/javascript" };
  const server = createServer(async (req, res) => {
    const name = new URL(req.url ?? "/", "http://x").pathname.replace(/^\/+/, "") || "index.html";
    // Only the two files the bundle writes are served.
    if (!/^[\w.-]+$/.test(name)) return res.writeHead(404).end();
    try {
      const body = await readFile(join(dir, name));
      res.writeHead(200, { "content-type": types[extname(name)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ server, port: server.address().port })),
  );
}

function table(results) {
  const rows = results.map((r) => ({
    cards: r.count,
    path: r.path,
    frames: r.frames,
    "median ms": r.medianMs.toFixed(2),
    "p95 ms": r.p95Ms.toFixed(2),
    "far/mid/summary/near drawn": `${r.levels.far}/${r.levels.mid}/${r.levels.summary}/${r.levels.near}`,
  }));
  console.table(rows);
}

const dir = await mkdtemp(join(tmpdir(), "pellory-render-bench-"));
const { server, port } = await (async () => {
  await bundle(dir);
  return serve(dir);
})();
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => window.benchReady === true);
  const results = await page.evaluate(
    ([c, f, d]) => window.runRenderBench(c, f, d),
    [counts, framesPerPath, dpr],
  );
  console.log(`Canvas renderer frame times, ${framesPerPath} frames a path, pixel ratio ${dpr}`);
  table(results);
} finally {
  await browser.close();
  server.close();
  await rm(dir, { recursive: true, force: true });
}
