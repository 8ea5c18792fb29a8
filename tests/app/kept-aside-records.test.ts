// What an earlier run kept aside in `unsaved.json`, taken back at the next start of the real
// application: a record the host refuses where it goes (its folder is a link that leads out of
// the data folder) is dropped and named in a notice, not tried again for ever; a damaged
// `unsaved.json` is kept aside as `unsaved.json.damaged`, and the user told where.
import { mkdir, readFile, readdir, rm, symlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeOpenCanvas,
  type AppSession,
  type Profile,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading";
const appLocal = (profile: Profile) => path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop");
const keptFile = (profile: Profile) => path.join(appLocal(profile), "unsaved.json");
/** A folder outside the data folder that a link inside it leads to. */
const outside = (profile: Profile) => path.join(profile.root, "elsewhere");

function noticeTexts(session: AppSession): Promise<string[]> {
  return session.app.evalIn<string[]>(
    "main",
    `return [...document.querySelectorAll(".notice .notice-text")].map((p) => p.textContent)`,
  );
}

async function seed(profile: Profile, kept: string): Promise<void> {
  const folder = defaultDataFolder(profile);
  await writeOpenCanvas(folder, canvas, created);
  await mkdir(outside(profile), { recursive: true });
  await symlink(outside(profile), path.join(folder, "canvases", canvas, "Notes"));
  await mkdir(appLocal(profile), { recursive: true });
  await writeFile(keptFile(profile), kept);
}

describe("what was kept aside, at the next start", () => {
  const session = useRunningApp({ startLater: true, prepare: async () => undefined });

  const startWith = async (kept: string) => {
    await session.app?.stop();
    await rm(appLocal(session.profile), { recursive: true, force: true });
    await rm(outside(session.profile), { recursive: true, force: true });
    await rm(path.join(session.dataFolder, "canvases"), { recursive: true, force: true });
    await seed(session.profile, kept);
    return session.start();
  };

  test("drops a record whose folder leads out of the data folder, naming it", async () => {
    const note = { kind: "note", path: "Notes/Lost.md", text: "Words kept at the quit" };
    await startWith(
      JSON.stringify({ folders: { [created]: [{ canvasId: canvas, record: note }] } }),
    );
    const told = await waitFor("the notice of what was dropped", async () =>
      (await noticeTexts(session)).find((text) => text.includes("dropped")),
    );
    expect(told).toBe(
      "Pellory dropped the note \u201cLost\u201d, as it can't be saved where it belongs. A link leads the file's folder outside the data folder, and Pellory reads and writes only inside it.",
    );
    // Taken off what is kept aside, so that no later start tries it again either.
    await waitFor("unsaved.json without the record", async () => {
      const kept = JSON.parse(await readFile(keptFile(session.profile), "utf8"));
      return Object.keys(kept.folders).length === 0 ? true : undefined;
    });
    expect(await readdir(outside(session.profile))).toEqual([]);
    const standing = await session.app.evalIn<number>(
      "main",
      `return document.querySelectorAll(".notice.is-standing").length`,
    );
    expect(standing).toBe(0);
  });

  test("keeps a damaged unsaved.json aside and says where", async () => {
    const damaged = `{"folders":{"${created}":[{"canvasId":"${canvas}","rec`;
    await startWith(damaged);
    const damagedPath = `${keptFile(session.profile)}.damaged`;
    const told = await waitFor("the notice of the damaged file", async () =>
      (await noticeTexts(session)).find((text) => text.includes("kept aside")),
    );
    expect(told).toBe(
      `Pellory couldn't read what it kept aside when it last closed, so it started without it. The damaged file was kept as ${damagedPath}.`,
    );
    expect(await readFile(damagedPath, "utf8")).toBe(damaged);
  });
});
