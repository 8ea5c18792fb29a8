// Page capture in the real application under X (run it inside xvfb-run): the time from the
// `capture_page` call to its answer for an article served on 127.0.0.1, measured in the main
// window's page. The capture script waits until the page's text has been still for 0.7 s, so
// about one second of each capture is that wait. Prints the median and the slowest run.
// Run after the host build: node bench/capture-app.mjs [--quick] [--runs=5]
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const runs = option("runs", 5, 1);

const words = "river stone light quiet morning garden letter window harbour field".split(" ");
const paragraphs = Array.from(
  { length: 150 },
  (_, i) =>
    `<p>${Array.from({ length: 80 }, (_, j) => words[(i + j) % words.length]).join(" ")}.</p>`,
).join("");
const article = `<!doctype html><html><head><title>Bench</title></head><body><article><h1>Bench</h1>${paragraphs}</article></body></html>`;

const server = http.createServer((_, res) => {
  res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(article);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const url = `http://127.0.0.1:${server.address().port}/article`;

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
try {
  await app.waitForPage();
  const times = [];
  for (let run = 0; run < runs; run++) {
    const elapsed = await app.evalIn(
      "main",
      `const start = performance.now();
      await window.__PELLORY_INTERNALS__.invoke("capture_page", { url: ${JSON.stringify(url)} });
      return performance.now() - start;`,
    );
    times.push(elapsed);
  }
  times.sort((a, b) => a - b);
  console.log(
    `page capture of a ${(article.length / 1000).toFixed(0)} KB article: ` +
      `median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, slowest ${times.at(-1).toFixed(0)} ms (${runs} runs)`,
  );
} finally {
  await app.stop();
  await harness.removeProfile(profile);
  server.close();
}
