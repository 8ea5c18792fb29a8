// Files that claim to be enormous, dropped on the canvas of the running application: each
// ends as a failed card with a reason instead of a card that stays pending while the web
// process grows. (bench/hostile-files-app.mjs prints the time and memory this takes.)
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  flateTextBombPdf,
  hugeEntryDocx,
  millionPagePdf,
  textBombPdf,
} from "../fixtures/hostileFiles";
import { RunningApp, useRunningApp, waitFor } from "./harness";

/** How soon a hostile file must have failed, and how much the web process may grow meanwhile. */
const failWithinMs = 60_000;
const growthLimitMb = 300;

interface StoredCard {
  title: string;
  estimate: { kind: string; reason?: string };
}

/** The resident memory of WebKit's web processes below the application, in MB. */
async function webProcessMb(app: RunningApp): Promise<number> {
  const fields = async (pid: string) => {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
    return {
      name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
      rest: stat.slice(stat.lastIndexOf(")") + 2).split(" "),
    };
  };
  const pids = (await readdir("/proc")).filter((name) => /^\d+$/.test(name));
  const all = await Promise.all(pids.map(async (pid) => ({ pid, ...(await fields(pid)) })));
  const below = new Set([String(app.child.pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!below.has(p.pid) && below.has(p.rest[1])) {
        below.add(p.pid);
        grew = true;
      }
    }
  }
  let kb = 0;
  for (const p of all) {
    if (!below.has(p.pid) || !p.name.startsWith("WebKitWebProces")) continue;
    const status = await readFile(`/proc/${p.pid}/status`, "utf8").catch(() => "");
    kb += Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0);
  }
  return kb / 1024;
}

describe("hostile files dropped on the canvas", () => {
  const session = useRunningApp();

  test.each([
    ["a PDF claiming a million pages", "million pages.pdf", millionPagePdf, /1,000,000 pages/],
    [
      "a PDF drawing a hundred million pieces of text on a page",
      "text bomb.pdf",
      () => textBombPdf(),
      /A page of the PDF holds more than the 500,000 operations/,
    ],
    [
      "a PDF whose page's content inflates to 400 MB of text operators",
      "inflating text.pdf",
      () => flateTextBombPdf(400),
      /A page of the PDF unpacks to more than the 64 MB/,
    ],
    [
      "a DOCX with an entry of a gigabyte",
      "gigabyte entry.docx",
      () => hugeEntryDocx(),
      /too large/,
    ],
  ])("%s fails with a reason", async (_, name, make, reason) => {
    const bytes = Buffer.from(make()).toString("base64");
    const before = await webProcessMb(session.app);
    // Dropped left of the centre: the view follows the card of the file before, which then
    // lies large in the middle and would take the drop as an attachment.
    await session.app.evalIn(
      "main",
      `const data = new DataTransfer();
      const bytes = Uint8Array.from(atob(${JSON.stringify(bytes)}), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], ${JSON.stringify(name)}));
      const stage = document.querySelector(".stage");
      const box = stage.getBoundingClientRect();
      stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
        cancelable: true, clientX: box.left + box.width / 4, clientY: box.top + box.height / 2 }));
      return null;`,
    );
    const cards = path.join(
      session.profile.root,
      "home/Documents/Pellory/canvases/My canvas/.pellory/cards",
    );
    const title = name.replace(/\.\w+$/, "");
    const card = await waitFor(
      `the failed card "${title}"`,
      async () => {
        for (const file of await readdir(cards).catch(() => [] as string[])) {
          const stored = JSON.parse(await readFile(path.join(cards, file), "utf8")) as StoredCard;
          if (stored.title === title && stored.estimate.kind === "failed") return stored;
        }
        return undefined;
      },
      failWithinMs,
    );
    expect(card.estimate.reason).toMatch(reason);
    expect((await webProcessMb(session.app)) - before).toBeLessThan(growthLimitMb);
  });
});
