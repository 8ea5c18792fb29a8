// The main page in the real application from an empty profile: the first canvas, note cards
// made by pasting text, a quit, and a second start that shows the same canvas and cards; the
// data folder then holds exactly the files its layout names, in their written formats.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { beforeAll, describe, expect, test } from "vitest";
import { makeProfile, removeProfile, RunningApp, useRunningApp, waitFor } from "./harness";

/** Frames to wait after the stage changed size: the canvas notices it in one and draws in the next. */
const framesToDraw = 3;

/** Every file below the folder, and every empty folder with a final "/", relative and sorted. */
async function tree(folder: string, prefix = ""): Promise<string[]> {
  const entries = await readdir(folder, { withFileTypes: true });
  if (entries.length === 0 && prefix !== "") return [prefix];
  const found: string[] = [];
  for (const entry of entries) {
    const relative = prefix + entry.name;
    if (entry.isDirectory())
      found.push(...(await tree(path.join(folder, entry.name), `${relative}/`)));
    else found.push(relative);
  }
  return found.sort();
}

/** Pastes text into the page as the system's paste would deliver it to the document. */
function paste(app: RunningApp, text: string): Promise<boolean> {
  return app.evalIn<boolean>(
    "main",
    `const data = new DataTransfer();
    data.setData("text/plain", ${JSON.stringify(text)});
    const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;`,
  );
}

/**
 * The number of cards in the canvas's scene, as the debug overlay reports it. The overlay is
 * shown and the stage nudged in size so that the canvas draws a frame and the text is fresh.
 */
async function cardsInScene(app: RunningApp): Promise<number | undefined> {
  const text = await app.evalIn<string>(
    "main",
    `const hud = document.querySelector(".hud");
    const stage = document.querySelector(".stage");
    hud.hidden = false;
    stage.style.width = stage.style.width === "99%" ? "" : "99%";
    for (let frame = 0; frame < ${framesToDraw}; frame++) {
      await new Promise((done) => requestAnimationFrame(done));
    }
    return hud.textContent;`,
  );
  const count = /of (\d+) cards/.exec(text ?? "")?.[1];
  return count === undefined ? undefined : Number(count);
}

const canvasTitle = (app: RunningApp) =>
  app.evalIn<string | null>(
    "main",
    `return document.querySelector(".switcher-name")?.textContent ?? null`,
  );

async function quit(app: RunningApp): Promise<number | null> {
  // The process may end before the eval's own answer leaves it.
  await app
    .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
    .catch(() => null);
  return (await app.exited).code;
}

const isTwoSpaceJson = (text: string) => text === JSON.stringify(JSON.parse(text), null, 2) + "\n";

const pastedNotes = [
  {
    text: "# Reading list\n\nThe B-tree paper, then the log-structured one.",
    file: "Reading list.md",
  },
  { text: "Learn the chords of the first song", file: "Learn the chords of the first song.md" },
  { text: "# Reading list\n\nA second list with the same title.", file: "Reading list 2.md" },
];

describe("the main page from an empty profile, across a restart", () => {
  const session = useRunningApp({ startLater: true });
  let dataFolder: string;
  let canvasFolder: string;
  let firstRunFiles: Map<string, string>;
  const startApp = () => session.start();

  const recordFiles = async (kind: "cards" | "groups") =>
    (await readdir(path.join(canvasFolder, ".pellory", kind)).catch(() => [])).sort();
  const cardFiles = () => recordFiles("cards");

  beforeAll(() => {
    dataFolder = session.dataFolder;
    canvasFolder = path.join(dataFolder, "canvases", "My canvas");
  });

  test("the first start shows the first canvas, and pasted text becomes note cards", async () => {
    const running = await startApp();
    expect(
      await waitFor("the canvas title", async () => (await canvasTitle(running)) ?? undefined),
    ).toBe("My canvas");
    for (const note of pastedNotes) expect(await paste(running, note.text)).toBe(true);
    await waitFor("the pasted cards in the scene", async () =>
      (await cardsInScene(running)) === pastedNotes.length ? true : undefined,
    );
    // Card records are written a moment after a change; quit only once they are on disk.
    await waitFor("the card and group files", async () =>
      (await cardFiles()).length === pastedNotes.length && (await recordFiles("groups")).length > 0
        ? true
        : undefined,
    );
    expect(await quit(running)).toBe(0);
  });

  test("the data folder holds exactly the files of the layout, in their formats", async () => {
    const cards = await cardFiles();
    // Cards pasted at one place overlap, and overlapping cards make a group.
    const groups = await recordFiles("groups");
    expect(groups.length).toBe(1);
    const expected = [
      ".pellory.lock", // held by the instance that uses the folder
      "pellory.json",
      "canvases/My canvas/.pellory/canvas.json",
      ...cards.map((name) => `canvases/My canvas/.pellory/cards/${name}`),
      ...groups.map((name) => `canvases/My canvas/.pellory/groups/${name}`),
      ...pastedNotes.map((note) => `canvases/My canvas/Notes/${note.file}`),
    ].sort();
    expect(await tree(dataFolder)).toEqual(expected);

    const manifestText = await readFile(path.join(dataFolder, "pellory.json"), "utf8");
    expect(isTwoSpaceJson(manifestText)).toBe(true);
    const manifest = JSON.parse(manifestText);
    expect(manifest).toMatchObject({ formatVersion: 2, lastOpenedCanvasId: "My canvas" });
    expect(Number.isNaN(Date.parse(manifest.createdAt))).toBe(false);

    const metaText = await readFile(path.join(canvasFolder, ".pellory", "canvas.json"), "utf8");
    expect(isTwoSpaceJson(metaText)).toBe(true);
    expect(JSON.parse(metaText)).toMatchObject({ id: "My canvas", title: "My canvas" });

    const notesByPath = new Map<string, string>();
    for (const name of cards) {
      const text = await readFile(path.join(canvasFolder, ".pellory", "cards", name), "utf8");
      expect(isTwoSpaceJson(text), name).toBe(true);
      const card = JSON.parse(text);
      expect(`${card.id}.json`).toBe(name);
      expect(card.source.kind).toBe("markdown");
      notesByPath.set(card.source.path, card.title);
    }
    for (const note of pastedNotes) {
      expect(await readFile(path.join(canvasFolder, "Notes", note.file), "utf8")).toBe(note.text);
      expect(notesByPath.has(`Notes/${note.file}`), note.file).toBe(true);
    }
    expect(notesByPath.get("Notes/Reading list.md")).toBe("Reading list");

    const groupText = await readFile(
      path.join(canvasFolder, ".pellory", "groups", groups[0]),
      "utf8",
    );
    expect(isTwoSpaceJson(groupText)).toBe(true);
    const group = JSON.parse(groupText);
    expect(`${group.id}.json`).toBe(groups[0]);
    expect([...group.cardIds].sort()).toEqual(cards.map((name) => name.replace(/\.json$/, "")));

    firstRunFiles = new Map();
    for (const file of await tree(dataFolder)) {
      firstRunFiles.set(file, await readFile(path.join(dataFolder, file), "utf8"));
    }
  });

  test("a second start opens the same canvas with the same cards and rewrites none", async () => {
    const running = await startApp();
    expect(
      await waitFor("the canvas title", async () => (await canvasTitle(running)) ?? undefined),
    ).toBe("My canvas");
    await waitFor("the stored cards in the scene", async () =>
      (await cardsInScene(running)) === pastedNotes.length ? true : undefined,
    );
    // The page's first module started the first reads before the main script ran, once.
    const marks = await running.evalIn<string[]>(
      "main",
      `return performance.getEntriesByType("mark").map((mark) => mark.name)
        .filter((name) => name === "pellory:reads-start" || name === "pellory:script-start");`,
    );
    expect(marks).toEqual(["pellory:reads-start", "pellory:script-start"]);
    expect(await quit(running)).toBe(0);

    expect(await tree(dataFolder)).toEqual([...firstRunFiles.keys()]);
    for (const [file, text] of firstRunFiles) {
      if (file.endsWith("canvas.json")) continue; // the camera may be kept at the end of a run
      if (file === ".pellory.lock") continue; // names the process that holds the folder
      expect(await readFile(path.join(dataFolder, file), "utf8"), file).toBe(text);
    }
  });
});

/** The ways the application is asked to end while a change still waits for its autosave. */
const endings: [string, (app: RunningApp) => Promise<void>][] = [
  [
    "closing the main window",
    (app) =>
      app
        .evalIn(
          "main",
          `void window.__PELLORY_INTERNALS__.invoke("window.close", { label: "main" }); return null;`,
        )
        .then(() => undefined)
        .catch(() => undefined),
  ],
  ["the quit command", (app) => quit(app).then(() => undefined)],
  ["a termination signal", async (app) => void app.child.kill("SIGTERM")],
];

describe("ending the application right after a change", () => {
  test.each(endings)(
    "%s waits for the change to reach the data folder before the application ends",
    async (_, end) => {
      const profile = await makeProfile();
      const canvasFolder = path.join(profile.root, "home", "Documents", "Pellory", "canvases");
      const running = await RunningApp.start(profile);
      try {
        await running.waitForPage();
        await waitFor("the canvas title", async () => (await canvasTitle(running)) ?? undefined);
        expect(await paste(running, "# Closing soon\n\nWritten just before the end.")).toBe(true);
        // The card is in the scene once its step can be undone; ending at once is well inside
        // the autosave's delay, so only the ending's own flush can save the card.
        await waitFor("the pasted card's undo step", async () =>
          (await running.evalIn<boolean>(
            "main",
            `return [...document.querySelectorAll("button[aria-label]")].some((b) =>
              b.getAttribute("aria-label").startsWith("Undo adding"));`,
          ))
            ? true
            : undefined,
        );
        await end(running);
        expect((await running.exited).code).toBe(0);
        const cards = await readdir(path.join(canvasFolder, "My canvas", ".pellory", "cards"));
        expect(cards).toHaveLength(1);
        const note = await readFile(
          path.join(canvasFolder, "My canvas", "Notes", "Closing soon.md"),
          "utf8",
        );
        expect(note).toBe("# Closing soon\n\nWritten just before the end.");
      } finally {
        await running.stop();
        await removeProfile(profile);
      }
    },
  );
});
