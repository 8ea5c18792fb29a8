import { randomBytes } from "node:crypto";
import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import net, { type AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerUsageQuestion, useRunningApp, waitFor, xdotool } from "./harness";

// Links that cannot become articles, pasted together into the running application: error
// pages, a port where nothing listens, a host that does not exist, a large binary file, a PDF
// and a page served as a file. Each card must end failed with its reason on its face and in
// the reader, and no page may be stored. How long the page's thread was held meanwhile is
// measured: judged where the engine reports long tasks, printed where it does not.
const longTaskMs = 100;
const captureDeadlineMs = 15_000;
// Seven links, each zoomed in on and opened, and two rounds of large bodies: minutes on a busy
// machine.
const testTimeoutMs = 480_000;
const binary = randomBytes(5 * 1024 * 1024);
const pdf = Buffer.concat([Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), randomBytes(200_000)]);
// Larger than any page: bytes that are not text, handed through the bridge several at once.
const large = randomBytes(16 * 1024 * 1024);
const checksum = (bytes: Uint8Array) =>
  bytes.reduce((sum, byte, i) => (sum + byte * (i + 1)) % 2 ** 31, 0);
const article = `<!doctype html><html><head><title>Mislabelled</title></head><body>
<article><h1>Mislabelled</h1><p>${"word ".repeat(2000)}</p></article></body></html>`;

interface StoredCard {
  id: string;
  title: string;
  estimate: { kind: string; reason?: string };
  source: { kind: string; url?: string; pagePath?: string };
}

describe("links that fail in the running application", () => {
  let server: http.Server;
  let base: string;
  let refusedBase: string;
  let silent: net.Server;
  let silentBase: string;
  const stalledAnswers: http.ServerResponse[] = [];
  const silentSockets: net.Socket[] = [];

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      const url = req.url ?? "/";
      if (url === "/missing") {
        return void res
          .writeHead(404, { "content-type": "text/html" })
          .end(
            "<html><head><title>Error response</title></head><body><h1>Error response</h1>" +
              "<p>Error code: 404</p><p>Message: File not found.</p></body></html>",
          );
      }
      if (url === "/broken") {
        return void res
          .writeHead(500, { "content-type": "text/html" })
          .end("<h1>Internal Server Error</h1>");
      }
      if (url === "/data.bin") {
        return void res.writeHead(200, { "content-type": "application/octet-stream" }).end(binary);
      }
      if (url === "/paper.pdf") {
        return void res.writeHead(200, { "content-type": "application/pdf" }).end(pdf);
      }
      if (url === "/large.bin") {
        return void res.writeHead(200, { "content-type": "application/octet-stream" }).end(large);
      }
      // Headers, then a body that never comes.
      if (url === "/headers-only") {
        res.writeHead(200, { "content-type": "text/html" });
        res.flushHeaders();
        return void stalledAnswers.push(res);
      }
      if (url === "/mislabelled") {
        return void res.writeHead(200, { "content-type": "application/octet-stream" }).end(article);
      }
      res.writeHead(404).end();
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    // A site that takes the connection and never says a word.
    silent = net.createServer((socket) => void silentSockets.push(socket));
    await new Promise<void>((done) => silent.listen(0, "127.0.0.1", done));
    silentBase = `http://127.0.0.1:${(silent.address() as AddressInfo).port}`;
    // A port that was just free: nothing listens there any more.
    const closed = http.createServer();
    await new Promise<void>((done) => closed.listen(0, "127.0.0.1", done));
    refusedBase = `http://127.0.0.1:${(closed.address() as AddressInfo).port}`;
    await new Promise((done) => closed.close(done));
  });

  afterAll(async () => {
    for (const res of stalledAnswers) res.destroy();
    for (const socket of silentSockets) socket.destroy();
    await new Promise((done) => silent?.close(done));
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({
    async prepare(profile) {
      // Shortened for the sites that never answer; room is left for a web process to start on
      // a busy machine.
      profile.env.PELLORY_CAPTURE_DEADLINE_MS = String(captureDeadlineMs);
      await answerUsageQuestion(profile);
    },
    xWindow: true,
  });
  const canvasFolder = () => path.join(session.dataFolder, "canvases", "My canvas");

  const page = <T>(js: string) => session.app.evalIn<T>("main", js);

  async function storedCards(): Promise<StoredCard[]> {
    const folder = path.join(canvasFolder(), ".pellory", "cards");
    const names = await readdir(folder).catch(() => [] as string[]);
    const cards: StoredCard[] = [];
    for (const name of names) {
      cards.push(JSON.parse(await readFile(path.join(folder, name), "utf8")) as StoredCard);
    }
    return cards;
  }

  /**
   * Double-clicks the card once it stands still (a zoom by the wheel may still be moving it);
   * answers where it did.
   */
  async function doubleClick(id: string): Promise<{ x: number; y: number }> {
    const box = await waitFor(`the card ${id} at rest on screen`, async () =>
      page<{ x: number; y: number } | null>(
        `const card = document.querySelector('.near-card[data-card-id="${id}"]');
        if (!card) return null;
        const centre = () => {
          const r = card.getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
        };
        const before = centre();
        await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
        const after = centre();
        return before.x === after.x && before.y === after.y ? after : null;`,
      ).then((found) => found ?? undefined),
    );
    await session.app.movePointer(session.window, box);
    await xdotool("click", "--repeat", "2", "--delay", "80", "1");
    return box;
  }

  test(
    "each card fails with its reason on its face and in the reader, and no page is kept",
    async () => {
      const links: [string, string, string | RegExp][] = [
        ["missing", `${base}/missing`, "The page answered HTTP 404"],
        ["broken", `${base}/broken`, "The page answered HTTP 500"],
        // The request's own failure, as the host's HTTP client words it.
        ["refused", `${refusedBase}/`, "Couldn't connect to server"],
        ["unknown host", "http://nonexistent.invalid/", /\S/],
        // No plain request follows: it would wait on the same site as long again.
        ["silent", `${silentBase}/`, "The site did not answer in time"],
        ["headers only", `${base}/headers-only`, "The site did not answer in time"],
        [
          "binary",
          `${base}/data.bin`,
          "The link leads to a file (application/octet-stream), not a web page",
        ],
        ["pdf", `${base}/paper.pdf`, "The link leads to a file (application/pdf), not a web page"],
        [
          "mislabelled",
          `${base}/mislabelled`,
          "The link leads to a file (application/octet-stream), not a web page",
        ],
      ];

      // Long tasks as the engine reports them; where it has no such report, the longest gap
      // between two turns of a short timer stands in for them.
      await page(
        `window.__held = [];
      if ((PerformanceObserver.supportedEntryTypes ?? []).includes("longtask")) {
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) window.__held.push(entry.duration);
        }).observe({ type: "longtask" });
        window.__heldBy = "longtask";
      } else {
        let last = performance.now();
        const tick = () => {
          const now = performance.now();
          window.__held.push(now - last);
          last = now;
          window.__heldTimer = setTimeout(tick, 10);
        };
        tick();
        window.__heldBy = "timer";
      }
      return true;`,
      );
      const readerOpen = () =>
        page<boolean>(`return document.querySelector(".reader")?.hidden === false;`);

      const phases: [string, number][] = [];
      const heldSince = () =>
        page<number>(
          `const longest = Math.max(0, ...window.__held); window.__held = []; return Math.round(longest);`,
        );
      // One link at a time: a single pasted card is brought into view close enough to show
      // its face.
      for (const [name, url, reason] of links) {
        await page(
          `const data = new DataTransfer();
        data.setData("text/plain", ${JSON.stringify(url)});
        document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
        return true;`,
        );
        const card = await waitFor(
          `the card of ${name} to fail`,
          async () =>
            (await storedCards()).find(
              (each) => each.source.url === url && each.estimate.kind !== "pending",
            ),
          // A capture that gets no answer waits for its deadline before the plain request.
          300_000,
        );
        phases.push([`${name}: capture`, await heldSince()]);
        expect(card.estimate.kind, name).toBe("failed");
        expect(card.estimate.reason, name).toMatch(reason);
        expect(card.source.pagePath, name).toBeUndefined();
        if (name === "silent" || name === "headers only") {
          // The capture's request alone: no plain request followed it.
          expect(name === "silent" ? silentSockets.length : stalledAnswers.length, name).toBe(1);
        }

        // A failed card settles clear of the others, and the view follows it as it would a
        // measured one: close enough that its face says why, as does the hover text of its
        // unknown time.
        const centre = await page<{ x: number; y: number }>(
          `const r = document.querySelector(".stage").getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        );
        await xdotool("mousemove", "--window", session.window, String(centre.x), String(centre.y));
        const face = await waitFor(
          `the face of ${name}`,
          async () => {
            const seen = await page<{ reason: string; hover: string } | null>(
              `const face = document.querySelector('.near-card[data-card-id="${card.id}"]');
          const reason = face?.querySelector(".near-reason");
          return reason && !reason.hidden && reason.textContent
            ? { reason: reason.textContent, hover: face.querySelector(".near-hours").getAttribute("data-tooltip") }
            : null;`,
            );
            if (seen) return seen;
            await xdotool("click", "4"); // one wheel step closer
            return undefined;
          },
          120_000,
        );
        expect(face, name).toEqual({ reason: card.estimate.reason, hover: card.estimate.reason });

        phases.push([`${name}: zoom`, await heldSince()]);
        // The reader says why.
        const onScreen = await doubleClick(card.id);
        const line = await waitFor(`the reader of ${name}`, async () =>
          (await readerOpen())
            ? page<string>(
                `return document.querySelector(".reader .reader-kind-text")?.textContent ?? "";`,
              ).then((text) => (text.includes(card.estimate.reason!) ? text : undefined))
            : undefined,
        );
        expect(line, name).toContain("Time unknown");
        await xdotool("key", "Escape");
        await waitFor("the reader closed", async () => ((await readerOpen()) ? undefined : true));

        // Drawn small, the card's hover label says why.
        await session.app.movePointer(session.window, onScreen);
        const label = await waitFor(
          `the hover label of ${name}`,
          async () => {
            const seen = await page<string | null>(
              `const label = document.querySelector(".card-label");
          return label && !label.hidden ? label.querySelector(".card-label-reason")?.textContent ?? "" : null;`,
            );
            if (seen !== null) return seen;
            await xdotool("click", "5"); // one wheel step farther
            return undefined;
          },
          120_000,
        );
        expect(label, name).toBe(card.estimate.reason);
        phases.push([`${name}: reader`, await heldSince()]);
      }

      const held = await page<{ by: string; longest: number }>(
        `clearTimeout(window.__heldTimer);
      return { by: window.__heldBy, longest: Math.max(0, ...window.__held) };`,
      ).then((last) => ({
        by: last.by,
        longest: Math.max(last.longest, ...phases.map(([, longest]) => longest)),
      }));
      expect(await readdir(path.join(canvasFolder(), "Pages")).catch(() => null)).toBeNull();
      console.log(
        `the page's thread was held at most ${Math.round(held.longest)} ms (${held.by}); by step:`,
        JSON.stringify(phases),
      );
      // Only the engine's own report of long tasks is evidence of one: a timer's gap also counts
      // the time a busy machine gave to other processes, so it is printed, never judged.
      if (held.by === "longtask") expect(held.longest).toBeLessThanOrEqual(longTaskMs);
    },
    testTimeoutMs,
  );

  test(
    "large binary bodies cross the bridge whole, several at once, and the process lives on",
    async () => {
      const fetchAll = (round: number) =>
        session.app.control.request(
          {
            op: "eval",
            window: "main",
            js: `const fetch = (id) =>
          window.__PELLORY_INTERNALS__.invoke("http.fetch", {
            id: 9_000_000 + id, url: ${JSON.stringify(`${base}/large.bin`)}, method: "GET", headers: [],
          });
        const sumOf = (text) => {
          const binary = atob(text);
          let sum = 0;
          for (let i = 0; i < binary.length; i++) sum = (sum + binary.charCodeAt(i) * (i + 1)) % 2 ** 31;
          return { length: binary.length, sum };
        };
        const answers = await Promise.all([1, 2, 3].map((n) => fetch(${round} * 10 + n)));
        return answers.map((answer) => sumOf(answer.body));`,
          },
          300_000,
        ) as Promise<{ length: number; sum: number }[]>;
      const whole = Array(3).fill({ length: large.length, sum: checksum(large) });
      // Two rounds: the second runs after the engine may have replaced the script context the
      // first answers were made in.
      expect(await fetchAll(1)).toEqual(whole);
      expect(await fetchAll(2)).toEqual(whole);
      expect(
        await page<unknown>(
          `return await window.__PELLORY_INTERNALS__.invoke("service_settings");`,
        ),
      ).toBeTruthy();
      expect(session.app.child.exitCode).toBeNull();
    },
    testTimeoutMs,
  );
});
