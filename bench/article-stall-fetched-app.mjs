// The main page's stalls while a large article link is fetched by the host and read in a
// capture window, over many runs: a stall that shows in one run of several needs many to be
// seen. Each run pastes a link whose capture the server refuses (403), so that the host
// fetches the page and reads its HTML in a capture window. The page keeps its own heartbeat
// (gaps between animation frames and between turns of a message-channel loop) and notes every
// gap over STALL_MS with its time after the paste; the figures are until the page file is
// written, when the article has been read.
// Run after the host build, inside xvfb-run:
// node bench/article-stall-fetched-app.mjs [--runs=20] [--mib=10]
import { access } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./browser.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const runs = option("runs", 20);
const mib = option("mib", 10);

// An article of about `mib` MiB (just under the 10 MiB the front end reads): paragraphs of
// plain words with some links and emphasis, as a long page has.
const words = "river stone light quiet morning garden letter window harbour field".split(" ");
const paragraph = (i) =>
  `<p>${Array.from({ length: 60 }, (_, j) => words[(i + j) % words.length]).join(" ")} ` +
  `<a href="/note/${i}">note ${i}</a> and <em>more</em>.</p>\n`;
// Each paste gets a title of its own, so that its card is told apart from the earlier ones.
const head = (title) =>
  `<!doctype html><html><head><title>${title}</title></head><body><article><h1>${title}</h1>\n`;
const titleOf = (url) => `Bench ${url.split("/").slice(1).join(" ")}`;
const tail = `</article></body></html>`;
// A gap longer than this is a stall a reader notices: it is listed with its time.
const STALL_MS = 100;
const budget = mib * 1024 * 1024 - 64 * 1024;
const parts = [];
let size = head(titleOf("/here/0")).length + tail.length;
for (let i = 0; size + paragraph(i).length < budget; i++) {
  parts.push(paragraph(i));
  size += parts.at(-1).length;
}
const body = parts.join("");
const article = (url) => head(titleOf(url)) + body + tail;
const articleWords = body
  .replace(/<[^>]+>/g, " ")
  .replace(/\s+/g, " ")
  .trim()
  .split(" ").length;

// The first request of each page (the capture window's) is refused.
const refusedOnce = new Set();
const server = http.createServer((req, res) => {
  const url = req.url ?? "/";
  if (url.startsWith("/here/") && !refusedOnce.has(url)) {
    refusedOnce.add(url);
    return void res.writeHead(403).end();
  }
  if (url.startsWith("/here/")) {
    return void res
      .writeHead(200, { "content-type": "text/html; charset=utf-8" })
      .end(article(url));
  }
  res.writeHead(404).end();
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const base = `http://127.0.0.1:${server.address().port}`;

const heartbeat = `
  const start = performance.now();
  const beat = { frame: 0, turn: 0, lastFrame: start, lastTurn: start, on: true, gaps: [] };
  const note = (kind, gap, at) => {
    if (gap > ${STALL_MS}) beat.gaps.push({ kind, gap: Math.round(gap), after: Math.round(at - start) });
  };
  const frame = (at) => {
    note("frame", at - beat.lastFrame, at);
    beat.frame = Math.max(beat.frame, at - beat.lastFrame);
    beat.lastFrame = at;
    if (beat.on) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const at = performance.now();
    note("turn", at - beat.lastTurn, at);
    beat.turn = Math.max(beat.turn, at - beat.lastTurn);
    beat.lastTurn = at;
    // One turn every few milliseconds: enough to see a stall, light enough not to make one.
    if (beat.on) setTimeout(() => channel.port2.postMessage(0), 4);
  };
  channel.port2.postMessage(0);
  window.__articleStall = beat;
  return true;`;

const profile = await harness.makeProfile();
await harness.answerUsageQuestion(profile);
const canvas = path.join(profile.root, "home", "Documents", "Pellory", "canvases", "My canvas");
const pages = path.join(canvas, "Pages");
const app = await harness.RunningApp.start(profile);

// A page held for many seconds answers late: its heartbeat is still read, however long it took.
const stalledAnswerMs = 600_000;
const readMain = (js) => app.control.request({ op: "eval", window: "main", js }, stalledAnswerMs);

async function stallWhilePasting(address, title) {
  await readMain(heartbeat);
  const start = Date.now();
  await readMain(
    `const data = new DataTransfer();
    data.setData("text/plain", ${JSON.stringify(address)});
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
    return true;`,
  );
  // The page file is written as soon as the article is read: the stall so far is the reading's.
  await harness.waitFor(
    `the page of "${title}"`,
    () =>
      access(path.join(pages, title, "page.md")).then(
        () => true,
        () => undefined,
      ),
    600_000,
  );
  const read = await readMain(`window.__articleStall.on = false; return window.__articleStall;`);
  return { stall: Math.max(read.frame, read.turn), gaps: read.gaps, elapsed: Date.now() - start };
}

try {
  await app.waitForPage();
  const figures = [];
  for (let run = 0; run < runs; run++) {
    const page = `/here/${run}`;
    const figure = await stallWhilePasting(base + page, titleOf(page));
    figures.push(figure);
    const gaps = figure.gaps.map((g) => `${g.kind} ${g.gap} ms at +${g.after} ms`).join(", ");
    console.log(
      `run ${run + 1}: longest stall ${figure.stall.toFixed(0)} ms, read in ` +
        `${(figure.elapsed / 1000).toFixed(1)} s${gaps ? `; over ${STALL_MS} ms: ${gaps}` : ""}`,
    );
  }
  const stalls = figures.map((f) => f.stall).sort((a, b) => a - b);
  console.log(
    `a ${(body.length / 1024 / 1024).toFixed(1)} MiB article page of about ${articleWords} words, ` +
      `fetched after a refused capture, ${runs} runs: longest main-page stall until the article ` +
      `was read: median ${stalls[Math.floor(runs / 2)].toFixed(0)} ms, worst ` +
      `${stalls.at(-1).toFixed(0)} ms; runs with a stall over ${STALL_MS} ms: ` +
      `${figures.filter((f) => f.stall > STALL_MS).length} of ${runs}`,
  );
} finally {
  await app.stop();
  await harness.removeProfile(profile);
  server.close();
}
