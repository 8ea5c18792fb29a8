// Notices in the real application at its default 1280 × 800 window: a canvas whose
// canvas.json can't be read and a file card that no application opens are each told on
// screen, naming what failed, where the dock's hint line would have been crowded out; a canvas
// whose canvas.json is gone, or damaged (a folder, a pipe, an empty file, not JSON), is made
// again from its cards, the damaged file kept aside, and the user is told.
import { execFileSync } from "node:child_process";
import { lstat, mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  type RunningApp,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";

/** A task card's file, as the page writes it. */
function taskCardFile(id: string, title: string, x: number): Record<string, unknown> {
  return {
    id,
    title,
    type: "task",
    rect: { x, y: 0, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  };
}

async function seedDataFolder(folder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(folder, file, value);
  await writeOpenCanvas(folder, "Reading", created);
  await write("canvases/Broken plans/.pellory/canvas.json", "{ this is not json");
  // A document no application on the machine is registered for.
  await write("canvases/Reading/Files/report.docx", "PK not really a document");
  await write("canvases/Reading/.pellory/cards/docx.json", {
    id: "docx",
    title: "Quarterly report",
    type: "document",
    rect: { x: 0, y: 0, w: 2, h: 1 },
    hours: 2,
    progress: 0,
    source: {
      kind: "file",
      type: "document",
      originalName: "report.docx",
      assetPath: "Files/report.docx",
    },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

interface Seen {
  text: string;
  visible: boolean;
  onScreen: boolean;
}

/** The notices the page shows, each with whether a user can see it in the window. */
function notices(app: RunningApp): Promise<Seen[]> {
  return app.evalIn<Seen[]>(
    "main",
    `return [...document.querySelectorAll(".notice")].map((notice) => {
       const r = notice.getBoundingClientRect();
       const style = getComputedStyle(notice);
       const topmost = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return {
         text: notice.querySelector(".notice-text").innerText,
         visible: style.visibility === "visible" && style.display !== "none" && r.width > 0 &&
           notice.contains(topmost),
         onScreen: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
       };
     });`,
  );
}

describe("notices at the default window size", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
  });

  test("tells of a canvas whose canvas.json can't be read, naming it and the file kept", async () => {
    const { app } = session;
    expect(await app.windowInfo("main")).toMatchObject({ width: 1280, height: 800 });
    const folder = path.join(session.dataFolder, "canvases", "Broken plans");
    const seen = await waitFor("the notice", async () => {
      const shown = await notices(app);
      return shown.length > 0 ? shown : undefined;
    });
    expect(seen).toEqual([
      {
        text: `Pellory couldn't read the canvas.json of the canvas "Broken plans", so it made it again from its cards. The damaged file was kept as ${folder}/.pellory/canvas.json.damaged.`,
        visible: true,
        onScreen: true,
      },
    ]);
  });

  test("tells that a file card could not be opened in its default app, naming the file", async () => {
    const { app } = session;
    // The only card lies at the view's centre: its menu's Open asks the default app.
    await waitFor("the card's Open entry", async () =>
      (await app.evalIn<boolean>(
        "main",
        `const stage = document.querySelector(".stage").getBoundingClientRect();
         document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
           bubbles: true, cancelable: true, button: 2,
           clientX: stage.left + stage.width / 2, clientY: stage.top + stage.height / 2 }));
         const entry = [...document.querySelectorAll(".menu-item")].find(
           (item) => item.title === "Open in default app" || item.textContent.trim() === "Open");
         if (!entry) return false;
         entry.click();
         return true;`,
      ))
        ? true
        : undefined,
    );
    const file = path.join(session.dataFolder, "canvases", "Reading", "Files", "report.docx");
    const told = await waitFor("the failure's notice", async () =>
      (await notices(app)).find((notice) => notice.text.includes("Quarterly report")),
    );
    expect(told.text).toMatch(
      /^Pellory couldn't open the file of “Quarterly report” in its default app: .+\. The file is /,
    );
    expect(told.text.endsWith(file)).toBe(true);
    expect(told).toMatchObject({ visible: true, onScreen: true });
  });
});

describe("a canvas whose canvas.json is gone", () => {
  // The only canvas, last opened, with its cards but without its record; ids carry their times.
  const cards = ["0mk1abcde0123456789", "0mk1abcdf0123456789"];
  const session = useRunningApp({
    prepare: async (profile) => {
      const folder = defaultDataFolder(profile);
      await writeOpenCanvas(folder, "Trip plans", created);
      const canvas = "canvases/Trip plans/.pellory";
      await rm(path.join(folder, canvas, "canvas.json"));
      for (const [i, id] of cards.entries()) {
        await writeDataFile(
          folder,
          `${canvas}/cards/${id}.json`,
          taskCardFile(id, `Step ${i}`, 2 * i),
        );
      }
    },
  });

  test("opens with its cards and is told of, and no second canvas is made", async () => {
    const { app } = session;
    const seen = await waitFor("the notice", async () => {
      const shown = await notices(app);
      return shown.length > 0 ? shown : undefined;
    });
    expect(seen).toEqual([
      {
        text: `The canvas "Trip plans" had lost its canvas.json, so Pellory made it again from its cards.`,
        visible: true,
        onScreen: true,
      },
    ]);
    const name = await app.evalIn<string>(
      "main",
      `return document.querySelector(".switcher-name").textContent;`,
    );
    expect(name).toBe("Trip plans");
    const canvases = path.join(session.dataFolder, "canvases");
    expect(await readdir(canvases)).toEqual(["Trip plans"]);
    const record = JSON.parse(
      await readFile(path.join(canvases, "Trip plans", ".pellory", "canvas.json"), "utf8"),
    );
    expect(record).toMatchObject({ id: "Trip plans", title: "Trip plans" });
  });
});

describe("a canvas whose canvas.json is damaged", () => {
  const cards = ["0mk1abcde0123456789", "0mk1abcdf0123456789"];
  const session = useRunningApp({
    startLater: true,
    prepare: async (profile) => {
      const folder = defaultDataFolder(profile);
      await writeOpenCanvas(folder, "Trip plans", created);
      for (const [i, id] of cards.entries()) {
        await writeDataFile(
          folder,
          `canvases/Trip plans/.pellory/cards/${id}.json`,
          taskCardFile(id, `Step ${i}`, 2 * i),
        );
      }
    },
  });
  const hidden = () => path.join(session.dataFolder, "canvases", "Trip plans", ".pellory");
  const kept = () => path.join(hidden(), "canvas.json.damaged");

  const cases: { name: string; damage: (file: string) => Promise<void> }[] = [
    {
      name: "a folder",
      damage: async (file) => {
        await mkdir(file);
        await writeFile(path.join(file, "inside.txt"), "kept");
      },
    },
    { name: "a named pipe", damage: async (file) => void execFileSync("mkfifo", [file]) },
    { name: "an empty file", damage: (file) => writeFile(file, "") },
    { name: "text that is not JSON", damage: (file) => writeFile(file, '{"id": "Trip') },
  ];

  test.each(cases)("as $name opens with its cards, kept aside and told of", async (c) => {
    await session.app?.stop();
    await rm(path.join(hidden(), "canvas.json"), { recursive: true, force: true });
    await rm(kept(), { recursive: true, force: true });
    await c.damage(path.join(hidden(), "canvas.json"));
    const kind = (await lstat(path.join(hidden(), "canvas.json"))).mode;
    const app = await session.start();

    const seen = await waitFor("the notice", async () => {
      const shown = await notices(app);
      return shown.length > 0 ? shown : undefined;
    });
    expect(seen).toEqual([
      {
        text: `Pellory couldn't read the canvas.json of the canvas "Trip plans", so it made it again from its cards. The damaged file was kept as ${kept()}.`,
        visible: true,
        onScreen: true,
      },
    ]);
    const shownCards = await app.evalIn<number>(
      "main",
      `return document.querySelectorAll(".near-card").length;`,
    );
    expect(shownCards).toBe(cards.length);
    expect(await readdir(path.join(session.dataFolder, "canvases"))).toEqual(["Trip plans"]);
    expect((await lstat(kept())).mode).toBe(kind);
    const record = JSON.parse(await readFile(path.join(hidden(), "canvas.json"), "utf8"));
    expect(record).toMatchObject({ id: "Trip plans", title: "Trip plans" });
  });
});
