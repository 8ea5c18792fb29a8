// What the article stall benches share: a large article page served on 127.0.0.1, the page's
// heartbeat and the paste of a link into the main page.
import { access, readdir, readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";

// An article of about `mib` MiB (just under the 10 MiB the front end reads): paragraphs of
// plain words with some links and emphasis, as a long page has.
const words = "river stone light quiet morning garden letter window harbour field".split(" ");
const paragraph = (i) =>
  `<p>${Array.from({ length: 60 }, (_, j) => words[(i + j) % words.length]).join(" ")} ` +
  `<a href="/note/${i}">note ${i}</a> and <em>more</em>.</p>\n`;
// Each paste gets a title of its own, so that its card is told apart from the earlier ones.
const head = (title) =>
  `<!doctype html><html><head><title>${title}</title></head><body><article><h1>${title}</h1>\n`;
const tail = `</article></body></html>`;

/** The title of the page served at `url` (a path such as "/here/3"). */
export const titleOf = (url) => `Bench ${url.split("/").slice(1).join(" ")}`;

/** The article's body of about `mib` MiB, its page at a path, and its size in words. */
export function makeArticle(mib) {
  const budget = mib * 1024 * 1024 - 64 * 1024;
  const parts = [];
  let size = head(titleOf("/capture/0")).length + tail.length;
  for (let i = 0; size + paragraph(i).length < budget; i++) {
    parts.push(paragraph(i));
    size += parts.at(-1).length;
  }
  const body = parts.join("");
  const words = body
    .replace(/<[^>]+>/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .split(" ").length;
  return { body, words, page: (url) => head(titleOf(url)) + body + tail };
}

/**
 * Serves the article under "/capture/" and "/here/"; the first request of each "/here/" page
 * (the capture window's) is refused, so that the plain request that follows gets it.
 */
export async function serveArticle(article) {
  const refusedOnce = new Set();
  const server = http.createServer((req, res) => {
    const url = req.url ?? "/";
    if (url.startsWith("/here/") && !refusedOnce.has(url)) {
      refusedOnce.add(url);
      return void res.writeHead(403).end();
    }
    if (url.startsWith("/capture/") || url.startsWith("/here/")) {
      return void res
        .writeHead(200, { "content-type": "text/html; charset=utf-8" })
        .end(article.page(url));
    }
    res.writeHead(404).end();
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/**
 * The page's heartbeat, as a script for the main page: WebKitGTK reports no long tasks, so the
 * page notes the largest gap between two animation frames and between two turns of a
 * message-channel loop, and lists every gap over `stallMs` with its time after the start.
 * It is read and stopped from `window.__articleStall`.
 */
export function heartbeatScript(stallMs) {
  return `
  const start = performance.now();
  const beat = { frame: 0, turn: 0, lastFrame: start, lastTurn: start, on: true, gaps: [] };
  const note = (kind, gap, at) => {
    if (gap > ${stallMs}) beat.gaps.push({ kind, gap: Math.round(gap), after: Math.round(at - start) });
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
}

/** A script that pastes `address` into the main page as the user's paste would. */
export function pasteScript(address) {
  return `const data = new DataTransfer();
    data.setData("text/plain", ${JSON.stringify(address)});
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
    return true;`;
}

/** How much of the application's error output a bench shows when the application ends early. */
const stderrTailChars = 4000;

/**
 * Settles `work` (a promise), or fails as soon as the running application `app` ends under it,
 * with its exit status and the end of its error output: the bench would otherwise wait for a
 * file the application will never write.
 */
export function whileRunning(app, work) {
  const ended = app.exited.then((result) => {
    throw new Error(
      `the application ended (code ${result.code}, signal ${result.signal}); its last output:\n` +
        result.stderr.slice(-stderrTailChars),
    );
  });
  // The race's loser must not end the process as an unhandled rejection.
  ended.catch(() => undefined);
  return Promise.race([work, ended]);
}

/** How long a pasted article may take to be read: a 10 MiB page takes a minute or more. */
const readTimeoutMs = 600_000;

/** The card of the link `address` in the folder of card files `cards`, if it is written. */
async function linkCard(cards, address) {
  for (const name of await readdir(cards).catch(() => [])) {
    const text = await readFile(path.join(cards, name), "utf8").catch(() => "");
    try {
      const card = JSON.parse(text);
      if (card.source?.url === address) return card;
    } catch {
      // A card file is written whole by a rename; anything else there is not ours.
    }
  }
  return undefined;
}

/**
 * Starts the heartbeat in the main page, pastes `address` and waits until `pageFile` is written,
 * which is as soon as the article has been read. Answers the heartbeat as it stood then, and
 * when the paste began; or, when the link's card failed instead (a page too slow to read on a
 * busy machine), why. `readMain` runs a script in the main page; `waitFor` polls a probe;
 * `cards` is the folder of the canvas's card files, where a link that failed says why.
 */
export async function pasteUntilRead({ readMain, waitFor, heartbeat, address, pageFile, cards }) {
  await readMain(heartbeat);
  const start = Date.now();
  await readMain(pasteScript(address));
  const failed = await waitFor(
    `the page file ${pageFile}`,
    async () => {
      if (
        await access(pageFile).then(
          () => true,
          () => false,
        )
      )
        return false;
      const card = await linkCard(cards, address);
      return card?.estimate?.kind === "failed" ? card.estimate.reason : undefined;
    },
    readTimeoutMs,
  ).catch(async (error) => {
    const card = await linkCard(cards, address);
    throw new Error(`${error.message}; its card: ${JSON.stringify(card?.estimate ?? "none")}`);
  });
  if (failed !== false) return { start, failed };
  return { start, read: await readMain(`return window.__articleStall;`) };
}
