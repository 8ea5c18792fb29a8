// Ending the application while new material is still on its way to the data folder: a note
// pasted or a large file dropped just before a quit, a signal or a close is there after the
// next start with its card, or its card has failed with a reason; none stays pending. A canvas
// whose canvas.json cannot be read is named in a notice.
import { mkdir, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { makeProfile, removeProfile, RunningApp, waitFor, type Profile } from "./harness";

const dataFolder = (profile: Profile) => path.join(profile.root, "home", "Documents", "Pellory");
const canvasFolder = (profile: Profile) => path.join(dataFolder(profile), "canvases", "My canvas");

interface StoredCard {
  title: string;
  estimate: { kind: string; reason?: string };
  source: { kind: string; path?: string; assetPath?: string };
}

async function storedCards(profile: Profile): Promise<StoredCard[]> {
  const folder = path.join(canvasFolder(profile), ".pellory", "cards");
  const names = await readdir(folder).catch(() => [] as string[]);
  return Promise.all(
    names.map(async (name) => JSON.parse(await readFile(path.join(folder, name), "utf8"))),
  );
}

const canvasShown = (app: RunningApp) =>
  waitFor("the canvas", async () => {
    const title = await app.evalIn<string | null>(
      "main",
      `return document.documentElement.dataset.ready === "1"
        ? document.querySelector(".switcher-name")?.textContent ?? null : null`,
    );
    return title ?? undefined;
  });

/** The ways the application is asked to end, sent at once after the material arrives. */
const endings: [string, (app: RunningApp) => void][] = [
  [
    "the quit command",
    (app) =>
      void app
        .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
        .catch(() => null),
  ],
  ["a termination signal", (app) => void app.child.kill("SIGTERM")],
  [
    "closing the main window",
    (app) =>
      void app
        .evalIn(
          "main",
          `void window.__PELLORY_INTERNALS__.invoke("window.close", { label: "main" }); return null;`,
        )
        .catch(() => null),
  ],
];

let profile: Profile | undefined;
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
  if (profile) await removeProfile(profile);
  profile = undefined;
});

async function startShown(given: Profile): Promise<RunningApp> {
  app = await RunningApp.start(given);
  await canvasShown(app);
  return app;
}

describe("ending right after new material arrives", () => {
  test.each(endings)("a note pasted, then %s at once", async (_, end) => {
    profile = await makeProfile();
    const first = await startShown(profile);
    await first.evalIn(
      "main",
      `const data = new DataTransfer();
      data.setData("text/plain", "# Said at the door\\n\\nWritten as the app ends.");
      document.body.dispatchEvent(
        new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      return null;`,
    );
    end(first);
    expect((await first.exited).code).toBe(0);
    const [card] = await storedCards(profile);
    expect(card).toMatchObject({ source: { kind: "markdown", path: "Notes/Said at the door.md" } });
    const note = await readFile(path.join(canvasFolder(profile), card.source.path!), "utf8");
    expect(note).toContain("Written as the app ends.");
  });

  test("a large file dropped, then a termination signal: copied, then measured or failed", async () => {
    profile = await makeProfile();
    const first = await startShown(profile);
    const bytes = 60 * 1024 * 1024;
    await first.evalIn(
      "main",
      `const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(${bytes})], "long talk.mp4"));
      const stage = document.querySelector(".stage");
      const box = stage.getBoundingClientRect();
      stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
        cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));
      return null;`,
    );
    first.child.kill("SIGTERM");
    expect((await first.exited).code).toBe(0);

    // The next start finishes what the ending left: the card is measured or fails, never
    // stays pending, and when its copy is there it is whole.
    const second = await startShown(profile);
    const running = profile;
    const card = await waitFor("the dropped card to settle", async () => {
      const [stored] = await storedCards(running);
      return stored && stored.estimate.kind !== "pending" ? stored : undefined;
    });
    expect(card.source.assetPath).toBe("Files/long talk.mp4");
    const copy = await stat(path.join(canvasFolder(profile), "Files", "long talk.mp4")).catch(
      () => undefined,
    );
    if (copy) expect(copy.size).toBe(bytes);
    else expect(card.estimate.reason).toMatch(/not copied/);
    if (card.estimate.kind === "failed") expect(card.estimate.reason).toMatch(/\S/);
    await second.stop();
  });
});

describe("a canvas that cannot be read", () => {
  test("is named with its folder in a notice", async () => {
    profile = await makeProfile();
    const broken = path.join(dataFolder(profile), "canvases", "Half written");
    await mkdir(path.join(broken, ".pellory"), { recursive: true });
    await writeFile(path.join(broken, ".pellory", "canvas.json"), '{"id": "Half wr');
    // Polled from the start: the notice shows for a while once the data has opened.
    app = await RunningApp.start(profile);
    const shown = app;
    const notice = await waitFor("the notice", async () => {
      const text = await shown.evalIn<string>(
        "main",
        `return [...document.querySelectorAll(".notice-text")].map((n) => n.textContent).join("\\n")`,
      );
      return text.includes("Half written") ? text : undefined;
    });
    expect(notice).toContain(broken);
  });
});
