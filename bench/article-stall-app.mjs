// The main page's longest stall while a large article link becomes a card, in the real
// application under X (run it inside xvfb-run). WebKitGTK reports no long tasks, so the page
// keeps its own heartbeat: the largest gap between two animation frames and between two turns
// of a message-channel loop, from the paste until the card is written.
//
// Each run pastes the same page twice: once captured by the host's capture window (the page's
// extraction runs in that window's web process), once after a failed capture (the server
// refuses the capture window's request, so the plain request that follows gets the page: the
// host makes it and reads the HTML in a capture window too where it can; a plain browser
// fetches and reads it in the page itself).
// Run after the host build: node bench/article-stall-app.mjs [--quick] [--runs=3] [--mib=10]
import { readdir, readFile } from "node:fs/promises";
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
const runs = option("runs", 3, 1);
const mib = option("mib", 10, 0.25);

const article = makeArticle(mib);
const server = await serveArticle(article);
// Every gap is counted in the longest; none is listed.
const heartbeat = heartbeatScript(Infinity);

const profile = await harness.makeProfile();
await harness.answerUsageQuestion(profile);
const canvas = path.join(profile.root, "home", "Documents", "Pellory", "canvases", "My canvas");
const cards = path.join(canvas, ".pellory", "cards");
const pages = path.join(canvas, "Pages");
const app = await harness.RunningApp.start(profile);

async function cardTitled(title) {
  return harness.waitFor(
    `the card "${title}"`,
    async () => {
      for (const name of await readdir(cards).catch(() => [])) {
        const card = JSON.parse(await readFile(path.join(cards, name), "utf8"));
        if (card.title === title && card.estimate?.kind === "derived") return card;
      }
      return undefined;
    },
    600_000,
  );
}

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
  if (failed !== undefined) {
    await readMain(`window.__articleStall.on = false;`);
    return { failed, elapsed: Date.now() - start };
  }
  const card = await cardTitled(title);
  const elapsed = Date.now() - start;
  const beat = await readMain(`window.__articleStall.on = false; return window.__articleStall;`);
  return {
    reading: Math.max(read.frame, read.turn),
    stall: Math.max(beat.frame, beat.turn),
    elapsed,
    hours: card.hours,
  };
}

try {
  await app.waitForPage();
  const figures = { capture: [], here: [] };
  for (let run = 0; run < runs; run++) {
    for (const way of ["capture", "here"]) {
      const page = `/${way}/${run}`;
      const figure = await whileRunning(app, stallWhilePasting(server.base + page, titleOf(page)));
      if (figure.failed === undefined) figures[way].push(figure);
      else {
        console.log(
          `${way} run ${run + 1}: the card failed after ${(figure.elapsed / 1000).toFixed(1)} s: ${figure.failed}`,
        );
      }
    }
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const report = (way, label) => {
    const of = (field) => figures[way].map((f) => f[field]);
    if (figures[way].length === 0) return console.log(`${label}: no run's article was read`);
    console.log(
      `${label}: longest main-page stall until the article was read: median ` +
        `${median(of("reading")).toFixed(0)} ms, worst ${Math.max(...of("reading")).toFixed(0)} ms; ` +
        `until the card was written: median ${median(of("stall")).toFixed(0)} ms, ` +
        `worst ${Math.max(...of("stall")).toFixed(0)} ms; ` +
        `link to card median ${(median(of("elapsed")) / 1000).toFixed(1)} s ` +
        `(${figures[way].length} of ${runs} runs read)`,
    );
  };
  console.log(
    `a ${(article.body.length / 1024 / 1024).toFixed(1)} MiB article page of about ${article.words} words, ${runs} runs each`,
  );
  report("here", "fetched after a refused capture");
  report("capture", "captured in the capture window");
  // A way whose every card failed has no figure: the bench has shown nothing of it.
  if (Object.values(figures).some((list) => list.length === 0)) process.exitCode = 1;
} finally {
  await app.stop();
  await harness.removeProfile(profile);
  server.close();
}
