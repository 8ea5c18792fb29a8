// The main page's stalls while a large article link is fetched by the host and read in a
// capture window, over many runs: a stall that shows in one run of several needs many to be
// seen. Each run pastes a link whose capture the server refuses (403), so that the host
// fetches the page and reads its HTML in a capture window. The page keeps its own heartbeat
// (gaps between animation frames and between turns of a message-channel loop) and notes every
// gap over STALL_MS with its time after the paste; the figures are until the page file is
// written, when the article has been read. The gap between two frames is one frame's work; a
// gap between turns can also be frames that come one after another with no turn between.
// Run after the host build, inside xvfb-run:
// node bench/article-stall-fetched-app.mjs [--quick] [--runs=20] [--mib=10]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import {
  heartbeatScript,
  makeArticle,
  pasteUntilRead,
  serveArticle,
  titleOf,
  whileRunning,
} from "./article-stall-common.mjs";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const runs = option("runs", 20, 1);
const mib = option("mib", 10, 0.25);

// A gap longer than this is a stall a reader notices: it is listed with its time.
const STALL_MS = 100;
const article = makeArticle(mib);
const server = await serveArticle(article);
const heartbeat = heartbeatScript(STALL_MS);

const profile = await harness.makeProfile();
await harness.answerUsageQuestion(profile);
const canvas = path.join(profile.root, "home", "Documents", "Pellory", "canvases", "My canvas");
const cards = path.join(canvas, ".pellory", "cards");
const pages = path.join(canvas, "Pages");
const app = await harness.RunningApp.start(profile);

// A page held for many seconds answers late: its heartbeat is still read, however long it took.
const stalledAnswerMs = 600_000;
const readMain = (js) => app.control.request({ op: "eval", window: "main", js }, stalledAnswerMs);

async function stallWhilePasting(address, title) {
  // The page file is written as soon as the article is read: the stall so far is the reading's.
  const { start, read, failed } = await pasteUntilRead({
    readMain,
    waitFor: harness.waitFor,
    heartbeat,
    address,
    pageFile: path.join(pages, title, "page.md"),
    cards,
  });
  await readMain(`window.__articleStall.on = false;`);
  if (failed !== undefined) return { failed, elapsed: Date.now() - start };
  return {
    stall: Math.max(read.frame, read.turn),
    frame: read.frame,
    turn: read.turn,
    gaps: read.gaps,
    elapsed: Date.now() - start,
  };
}

try {
  await app.waitForPage();
  const figures = [];
  for (let run = 0; run < runs; run++) {
    const page = `/here/${run}`;
    const figure = await whileRunning(app, stallWhilePasting(server.base + page, titleOf(page)));
    if (figure.failed !== undefined) {
      console.log(
        `run ${run + 1}: the card failed after ${(figure.elapsed / 1000).toFixed(1)} s: ${figure.failed}`,
      );
      continue;
    }
    figures.push(figure);
    const gaps = figure.gaps.map((g) => `${g.kind} ${g.gap} ms at +${g.after} ms`).join(", ");
    console.log(
      `run ${run + 1}: longest stall ${figure.stall.toFixed(0)} ms (between frames ` +
        `${figure.frame.toFixed(0)}, between turns ${figure.turn.toFixed(0)}), read in ` +
        `${(figure.elapsed / 1000).toFixed(1)} s${gaps ? `; over ${STALL_MS} ms: ${gaps}` : ""}`,
    );
  }
  if (figures.length === 0) throw new Error("no run's article was read");
  const read = figures.length;
  const stalls = figures.map((f) => f.stall).sort((a, b) => a - b);
  const frames = figures.map((f) => f.frame).sort((a, b) => a - b);
  console.log(
    `a ${(article.body.length / 1024 / 1024).toFixed(1)} MiB article page of about ${article.words} words, ` +
      `fetched after a refused capture, ${read} of ${runs} runs read: longest main-page stall ` +
      `until the article was read: median ${stalls[Math.floor(read / 2)].toFixed(0)} ms, worst ` +
      `${stalls.at(-1).toFixed(0)} ms; runs with a stall over ${STALL_MS} ms: ` +
      `${figures.filter((f) => f.stall > STALL_MS).length} of ${read}; between two frames alone: ` +
      `median ${frames[Math.floor(read / 2)].toFixed(0)} ms, worst ${frames.at(-1).toFixed(0)} ms, ` +
      `over ${STALL_MS} ms in ${figures.filter((f) => f.frame > STALL_MS).length} of ${read}`,
  );
} finally {
  await app.stop();
  await harness.removeProfile(profile);
  server.close();
}
