// Progress in the real application across a restart: a card marked done on one canvas is
// logged in that canvas's progress log, and after the application starts again on another
// canvas, the Progress view shows it finished in this week's pile.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  RunningApp,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";

/** A data folder from an earlier run: canvases "Reading" (open last, one task) and "Home". */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Reading", created);
  await write("canvases/Home/.pellory/canvas.json", {
    id: "Home",
    title: "Home",
    createdAt: "2026-01-06T10:00:00.000Z",
  });
  await write("canvases/Reading/.pellory/cards/k1.json", {
    id: "k1",
    title: "Finish the essay",
    type: "task",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 6,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

async function quit(app: RunningApp): Promise<number | null> {
  await app
    .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
    .catch(() => null);
  return (await app.exited).code;
}

describe("a card marked done shows in the week's pile after a restart", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    startLater: true,
  });

  test("marking the card done logs one line in its canvas's log", async () => {
    const running = await session.start();
    const { dataFolder } = session;
    // The one card fills the view, so it is shown close up with its done box.
    await waitFor("the card's done box", async () =>
      (await running.evalIn<boolean>(
        "main",
        `const box = document.querySelector(".near-layer .tracker-done .tracker-check");
        if (!box) return false;
        box.click();
        return box.checked;`,
      ))
        ? true
        : undefined,
    );
    const logFolder = path.join(dataFolder, "canvases", "Reading", ".pellory", "log");
    const lines = await waitFor("the progress line", async () => {
      const files = await readdir(logFolder).catch(() => []);
      if (files.length !== 1) return undefined;
      const text = await readFile(path.join(logFolder, files[0]!), "utf8");
      return text.trim() === "" ? undefined : text.trim().split("\n");
    });
    expect(lines.map((line) => JSON.parse(line))).toEqual([
      expect.objectContaining({ cardId: "k1", fill: 1, doneHours: 6, title: "Finish the essay" }),
    ]);
    // Leave on the other canvas, so that the next start opens Home.
    await running.evalIn(
      "main",
      `document.querySelector(".switcher-button").click();
      const row = [...document.querySelectorAll(".switcher-row")].find((r) => r.textContent.includes("Home"));
      row.click();
      return null;`,
    );
    await waitFor("Home to be the last canvas", async () => {
      const manifest = JSON.parse(await readFile(path.join(dataFolder, "pellory.json"), "utf8"));
      return manifest.lastOpenedCanvasId === "Home" ? true : undefined;
    });
    expect(await quit(running)).toBe(0);
  });

  test("after a restart on another canvas, this week's pile holds the finished card", async () => {
    const running = await session.start();
    await running.evalIn(
      "main",
      `[...document.querySelectorAll(".title-bar-places button")].find((b) => b.textContent === "Progress").click();
      return null;`,
    );
    const piece = await waitFor(
      "the week's piece",
      async () =>
        (await running.evalIn<string | null>(
          "main",
          `const piece = document.querySelector(".progress-week.is-current .progress-piece");
        return piece ? piece.getAttribute("data-tooltip") : null;`,
        )) ?? undefined,
    );
    expect(piece).toBe("Finish the essay · Task · 6h of progress · finished");
    const days = await running.evalIn<string>(
      "main",
      `return document.querySelector(".progress-week.is-current")?.closest(".progress-cell")?.querySelector(".progress-days")?.textContent ?? ""`,
    );
    expect(days).toBe("This week so far · 6h");
  });
});
