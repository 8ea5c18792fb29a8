// A data folder that takes no more writes (a full disk) while the user adds material: every
// card, note, text, pasted card and file (as a card or on one) is shown, the notice names what is
// not saved and why, nothing of it is lost once the folder takes writes again, and what waits
// when the application quits is written at the next start.
//
// The data folder is a small file system of its own (a tmpfs of a few MB) that the test fills.
// Mounting one needs root; without it, the folders are made read-only instead, which fails
// every write the same way (with "Permission denied"). Root that cannot mount (a container
// without the right) writes through read-only folders, so there the application runs without
// that right (setpriv); only where neither works is the test skipped, saying why.
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { chmod, mkdir, open, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  pelloryBin,
  useRunningApp,
  waitFor,
  writeDataFile,
  xdotool,
  type AppSession,
  type Profile,
} from "./harness";
import {
  dragFiles,
  dropPointFor,
  dropsCanvas,
  seedDropsCanvas,
  stageBox,
  storedCards,
  type StoredCard,
} from "./fileDrops";

/** Small enough to fill in a moment, large enough for the app's first files. */
const tmpfsSize = "4m";
/** Retries come a few times a minute: once the folder takes writes, everything lands well within. */
const landsWithinMs = 60_000;

type Blocking = "full" | "read-only";

const dacOverride = 1n << 1n;

/** Whether a process of this status may write where file permissions forbid it. */
function statusOverrides(status: string): boolean {
  const effective = BigInt("0x" + (/^CapEff:\s*([0-9a-f]+)/m.exec(status)?.[1] ?? "0"));
  return (effective & dacOverride) !== 0n;
}

/** Whether this process may write where file permissions forbid it (root, as a rule). */
function overridesPermissions(): boolean {
  return statusOverrides(readFileSync("/proc/self/status", "utf8"));
}

const dropOverride = ["--bounding-set", "-dac_override,-dac_read_search"];

/**
 * Whether setpriv runs a program without the right to write past file permissions: it says
 * nothing when it may not drop the right, so the program's own status tells.
 */
function canDropOverride(): boolean {
  const probe = spawnSync("setpriv", [...dropOverride, "--", "cat", "/proc/self/status"], {
    encoding: "utf8",
  });
  return probe.status === 0 && !statusOverrides(probe.stdout);
}

/** Mounts a small tmpfs on the folder; false when this user may not. */
function mountSmall(folder: string): boolean {
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${tmpfsSize}`, "tmpfs", folder], {
      stdio: "ignore",
    });
    return true;
  } catch {
    return false;
  }
}

/** Every folder and file below the folder, the folder itself left out. */
async function below(folder: string): Promise<string[]> {
  const found: string[] = [];
  for (const name of await readdir(folder)) {
    const full = path.join(folder, name);
    found.push(full);
    if ((await stat(full)).isDirectory()) found.push(...(await below(full)));
  }
  return found;
}

/** Makes the data folder take no writes, and gives it back, in the way this user can. */
function folderBlocker(folderOf: () => string) {
  let blocking: Blocking | undefined;
  let wrapper: string | undefined;
  const filler = () => path.join(folderOf(), "filler");
  return {
    get blocking() {
      return blocking;
    },
    /** Readies the data folder before the first start. */
    async prepare(profile: Profile): Promise<void> {
      const folder = defaultDataFolder(profile);
      await mkdir(folder, { recursive: true });
      if (mountSmall(folder)) blocking = "full";
      else if (!overridesPermissions()) blocking = "read-only";
      else if (canDropOverride()) {
        blocking = "read-only";
        wrapper = path.join(profile.root, "pellory-bound-by-permissions");
        const command = ["setpriv", ...dropOverride, "--", pelloryBin];
        await writeFile(wrapper, `#!/bin/sh\nexec ${command.map(quoted).join(" ")} "$@"\n`);
        await chmod(wrapper, 0o755);
      }
    },
    /** What runs the application: itself, or a wrapper that takes that right away. */
    executable: () => wrapper,
    async block(): Promise<void> {
      if (blocking === "full") {
        const file = await open(filler(), "w");
        const block = Buffer.alloc(64 * 1024, 1);
        try {
          for (;;) await file.write(block);
        } catch {
          // full
        } finally {
          await file.close();
        }
      } else {
        for (const entry of await below(folderOf())) await chmod(entry, 0o555);
      }
    },
    async free(): Promise<void> {
      if (blocking === "full") await rm(filler());
      else for (const entry of await below(folderOf())) await chmod(entry, 0o755);
    },
    /** What the notice gives as the reason. */
    get reason(): string {
      return blocking === "full" ? "No space left on device" : "Permission denied";
    },
    unmount(): void {
      if (blocking === "full") execFileSync("umount", ["-l", folderOf()], { stdio: "ignore" });
    },
  };
}

function pageOf(session: AppSession) {
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  return {
    inPage,
    /** Pastes text as a paste of the clipboard does. */
    paste: (text: string) =>
      inPage(
        `const data = new DataTransfer();
         data.setData("text/plain", ${JSON.stringify(text)});
         document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
         return true;`,
      ),
    /** The text of the standing notice of what is not saved, or "" when none shows. */
    unsavedNotice: () =>
      inPage<string>(
        `return document.querySelector(".notice.is-standing .notice-text")?.textContent ?? ""`,
      ),
    noticeTexts: () =>
      inPage<string[]>(
        `return [...document.querySelectorAll(".notice .notice-text")].map((p) => p.textContent)`,
      ),
  };
}

const canvasFolder = (session: AppSession) =>
  path.join(session.dataFolder, "canvases", dropsCanvas);

/** A note card far from Host, out of view, that the test copies and pastes. */
const idea = {
  id: "idea",
  title: "Idea",
  type: "document",
  rect: { x: 30, y: 30, w: 2, h: 2 },
  hours: 4,
  progress: 0,
  source: { kind: "markdown", path: "Notes/Idea.md" },
  estimate: { kind: "manual" },
  createdAt: "2026-01-05T10:00:00.000Z",
  updatedAt: "2026-01-05T10:00:00.000Z",
};
const ideaText = "# Idea\n\nWords worth a second copy.";

/** The canvas Drops with the card Host close up, and the note card Idea. */
async function seedCanvas(profile: Profile): Promise<void> {
  const folder = defaultDataFolder(profile);
  await seedDropsCanvas(folder);
  await writeDataFile(folder, `canvases/${dropsCanvas}/.pellory/cards/idea.json`, idea);
  await writeDataFile(folder, `canvases/${dropsCanvas}/Notes/Idea.md`, ideaText);
}

async function readOr(file: string): Promise<string | undefined> {
  return readFile(file, "utf8").catch(() => undefined);
}

describe("a data folder that takes no writes", () => {
  const blocker = folderBlocker(() => session.dataFolder);
  const session: AppSession = useRunningApp({
    xWindow: true,
    prepare: async (profile) => {
      await blocker.prepare(profile);
      await seedCanvas(profile);
    },
    executable: () => blocker.executable(),
  });
  const { paste, unsavedNotice, noticeTexts } = pageOf(session);
  const skip = () => blocker.blocking === undefined;

  afterAll(async () => {
    await session.app?.stop();
    blocker.unmount();
  });

  /** Waits until the standing notice names the thing (or counts it among "more"). */
  const noticeNames = (what: string, earlier = "") =>
    waitFor(`the notice to name ${what}`, async () => {
      const text = await unsavedNotice();
      const counted = /and (\d+) more/.exec(text)?.[1];
      const before = /and (\d+) more/.exec(earlier)?.[1];
      const named = text.includes(what) || (counted !== undefined && counted !== before);
      return named && text !== earlier ? text : undefined;
    });

  test("shows what is added, names what is not saved, and saves it all once it can", async (context) => {
    if (skip()) context.skip(cannotBlock);
    const dropped = path.join(session.profile.root, "dropped reading.txt");
    await writeFile(dropped, "# A dropped reading\n\n" + "word ".repeat(400));
    const attached = path.join(session.profile.root, "attached notes.txt");
    await writeFile(attached, "Notes kept with the card.");
    const onHost = await dropPointFor(session.app, session.window, "a card");
    await blocker.block();

    await dragFiles(session.app, [attached], onHost);
    let notice = await noticeNames("the file \u201cattached notes.txt\u201d for \u201cHost\u201d");
    // The system's reason ends the notice's sentence with a full stop of its own.
    expect(notice).toContain(`again. ${blocker.reason}.`);
    expect(notice).not.toContain("..");
    const box = await stageBox(session.app);
    await dragFiles(session.app, [dropped], {
      x: Math.round(box.left + box.width * 0.75),
      y: Math.round(box.top + box.height * 0.3),
    });
    notice = await noticeNames("the file \u201cdropped reading.txt\u201d", notice);
    // A card copied and pasted, as the clipboard holds it.
    await paste(JSON.stringify({ hollowmere: 1, kind: "card", canvasId: dropsCanvas, card: idea }));
    notice = await noticeNames("\u201cIdea\u201d", notice);
    await paste("# Note one\n\nThe first words.");
    notice = await noticeNames("\u201cNote one\u201d", notice);
    await paste("# Note two\n\nThe second words.");
    notice = await noticeNames("\u201cNote two\u201d", notice);
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await xdotool("key", "--window", session.window, "n");
    await xdotool("type", "--delay", "40", "Typed while full");
    await xdotool("key", "--window", session.window, "Escape");
    notice = await noticeNames("\u201cTyped while full\u201d", notice);
    expect(notice).toMatch(/^Pellory couldn't save .* and will try again\./);

    await blocker.free();
    const folder = canvasFolder(session);
    const cards = await waitFor(
      "every card, text and file on disk",
      async () => {
        const stored = await storedCards(folder);
        const byTitle = (title: string) => stored.find((card) => card.title === title);
        const file = stored.find((card) => card.source.originalName === "dropped reading.txt");
        const onHost = byTitle("Host")?.attachments?.find((a) => a.name === "attached notes.txt");
        const texts = await Promise.all([
          readOr(path.join(folder, "Notes", "Note one.md")),
          readOr(path.join(folder, "Notes", "Note two.md")),
          readOr(path.join(folder, "Notes", "Typed while full.md")),
          readOr(path.join(folder, "Notes", "Idea 2.md")),
        ]);
        const whole =
          byTitle("Note one") &&
          byTitle("Note two") &&
          byTitle("Typed while full") &&
          stored.filter((card) => card.title === "Idea").length === 2 &&
          file?.estimate.kind === "derived" &&
          onHost !== undefined &&
          onHost.copying === undefined &&
          texts.every((text) => text !== undefined && text.trim() !== "");
        return whole ? { stored, texts, onHost } : undefined;
      },
      landsWithinMs,
    );
    expect(cards.texts).toEqual([
      "# Note one\n\nThe first words.",
      "# Note two\n\nThe second words.",
      "Typed while full",
      ideaText,
    ]);
    expect(await readFile(path.join(folder, "Files", "dropped reading.txt"))).toEqual(
      await readFile(dropped),
    );
    expect(await readFile(path.join(folder, cards.onHost.path!))).toEqual(await readFile(attached));
    await waitFor("the notice that all is saved", async () =>
      (await noticeTexts()).includes("Everything Pellory couldn't save before is saved now.")
        ? true
        : undefined,
    );
    expect(await unsavedNotice()).toBe("");

    await session.restart();
    const again = await storedCards(folder);
    expect(titles(again)).toEqual(titles(cards.stored));
    expect(await unsavedNotice()).toBe("");
  });

  test("keeps aside at the quit what is not saved, and the next start writes it", async (context) => {
    if (skip()) context.skip(cannotBlock);
    const app = session.app.child.exitCode === null ? session.app : await session.start();
    await blocker.block();
    await paste("# Quit while full\n\nWords typed before the quit.");
    await noticeNames("\u201cQuit while full\u201d");
    expect((await app.stop()).code).toBe(0);
    await blocker.free();
    const folder = canvasFolder(session);
    expect(await readOr(path.join(folder, "Notes", "Quit while full.md"))).toBeUndefined();

    await session.start();
    const card = await waitFor("the note kept at the quit", async () =>
      (await storedCards(folder)).find((stored) => stored.title === "Quit while full"),
    );
    expect(card.source).toMatchObject({ path: "Notes/Quit while full.md" });
    expect(await readOr(path.join(folder, "Notes", "Quit while full.md"))).toBe(
      "# Quit while full\n\nWords typed before the quit.",
    );
  });
});

const cannotBlock =
  "this user can neither mount a small file system nor run Pellory bound by file permissions";

/** A word for the shell, quoted. */
function quoted(word: string): string {
  return `'${word.replaceAll("'", `'\\''`)}'`;
}

function titles(cards: StoredCard[]): string[] {
  return cards.map((card) => card.title).sort();
}
