// Deleting a card in the real application, with the Delete key and its confirmation, bringing it
// back with Ctrl+Z, and its trash emptied once a week old at the next start: cards whose records
// name a user's folder, the whole Notes folder, another card's file or a file outside the canvas
// take only their own files along, and every other file stays where it is, byte for byte.
import { createHash } from "node:crypto";
import { readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  pressKeys,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Reading";
/** A week and a day: the trash is emptied of what was deleted a week or more before. */
const pastTheTrashAge = 8 * 24 * 60 * 60 * 1000;

/**
 * A card's record, at its place in a grid of three columns: large enough that the fitted view
 * shows each as a card the pointer can select.
 */
function record(id: string, place: number, fields: Record<string, unknown>) {
  return {
    id,
    title: id,
    type: "document",
    rect: { x: (place % 3) * 7, y: Math.floor(place / 3) * 5, w: 6, h: 4 },
    hours: 24,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
    ...fields,
  };
}

const textFile = (name: string) => ({ kind: "file", type: "text", originalName: name });

/** Cards whose records name what is not theirs, each with an attachment of its own. */
const damaged = [
  {
    what: "a user's folder as its file",
    id: "folder",
    fields: { source: { ...textFile("Mine"), assetPath: "Files/Mine" } },
  },
  {
    what: "the Notes folder as its page's",
    id: "notes",
    fields: {
      type: "article",
      source: {
        kind: "link",
        url: "https://example.com/a",
        type: "article",
        domain: "example.com",
        pagePath: "Notes/Theirs.md",
      },
    },
  },
  {
    what: "another card's file as its own",
    id: "shared",
    fields: { source: { ...textFile("Shared.txt"), assetPath: "Files/Shared.txt" } },
  },
  {
    what: "a file outside the canvas as an attachment",
    id: "outside",
    attachment: {
      id: "x",
      kind: "file",
      name: "x.txt",
      path: "../../outside.txt",
      addedAt: created,
    },
    fields: {},
  },
].map((row, index) => ({
  ...row,
  own: `Attachments/${row.id}/own.txt`,
  ownBytes: `${row.id}'s own attachment`,
  place: index,
}));

async function seedDataFolder(dataFolder: string): Promise<void> {
  await writeOpenCanvas(dataFolder, canvas, created);
  const inCanvas = (file: string) => `canvases/${canvas}/${file}`;
  const files: Record<string, string> = {
    "Notes/Theirs.md": "# Their note\n",
    "Notes/Mine.md": "# The user's note\n",
    "Files/Shared.txt": "the other card's file",
    "Files/Mine/keep.txt": "kept in the user's folder",
    "Files/Mine/deeper/more.txt": "and deeper",
  };
  for (const [file, text] of Object.entries(files)) {
    await writeDataFile(dataFolder, inCanvas(file), text);
  }
  await writeDataFile(dataFolder, "outside.txt", "beside the canvases");
  await writeDataFile(
    dataFolder,
    inCanvas(".pellory/cards/note.json"),
    record("note", damaged.length, { source: { kind: "markdown", path: "Notes/Theirs.md" } }),
  );
  await writeDataFile(
    dataFolder,
    inCanvas(".pellory/cards/other.json"),
    record("other", damaged.length + 1, {
      source: { ...textFile("Shared.txt"), assetPath: "Files/Shared.txt" },
    }),
  );
  for (const row of damaged) {
    const attachments = [
      ...(row.attachment === undefined ? [] : [row.attachment]),
      { id: "own", kind: "file", name: "own.txt", path: row.own, addedAt: created },
    ];
    await writeDataFile(
      dataFolder,
      inCanvas(`.pellory/cards/${row.id}.json`),
      record(row.id, row.place, { ...row.fields, attachments }),
    );
    await writeDataFile(dataFolder, inCanvas(row.own), row.ownBytes);
  }
}

/** The hash of every file below the folder, by its path there. */
async function hashes(folder: string): Promise<Record<string, string>> {
  const found: Record<string, string> = {};
  for (const name of await readdir(folder, { recursive: true })) {
    const file = path.join(folder, name);
    if (!(await stat(file)).isFile()) continue;
    found[name] = createHash("sha256")
      .update(await readFile(file))
      .digest("hex");
  }
  return found;
}

describe("the trash takes only a card's own files", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });
  const canvasFolder = () => path.join(session.dataFolder, "canvases", canvas);
  const stash = (id: string) => path.join(canvasFolder(), ".pellory", "trash", id);
  const there = (file: string) =>
    stat(file).then(
      () => true,
      () => false,
    );

  /**
   * The canvases' files and the one beside them, but for the canvas's hidden folder (records,
   * the camera, the trash) and the damaged cards' own attachments: the files no deletion of
   * theirs may take. The data folder's own records (its manifest, the lock of the running
   * application) change as the application runs.
   */
  async function othersFiles(): Promise<Record<string, string>> {
    const all = await hashes(session.dataFolder);
    const own = damaged.map((row) => `canvases/${canvas}/${row.own}`);
    return Object.fromEntries(
      Object.entries(all).filter(
        ([name]) =>
          (name.startsWith("canvases/") || name === "outside.txt") &&
          !name.startsWith(`canvases/${canvas}/.pellory/`) &&
          !own.includes(name),
      ),
    );
  }

  /** Selects the card with a click, as a user does, and deletes it with Delete and Return. */
  async function deleteWithKeys(id: string): Promise<void> {
    const selector = JSON.stringify(`.near-card[data-card-id="${id}"]`);
    const at = await waitFor(`the card ${id} on the canvas`, () =>
      session.app
        .evalIn<{ x: number; y: number } | null>(
          "main",
          `const card = document.querySelector(${selector});
         if (!card) return null;
         const r = card.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 12) };`,
        )
        .then((point) => point ?? undefined),
    );
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
    await pressKeys(session.window, "Delete");
    await waitFor("the delete confirmation", () =>
      session.app
        .evalIn<string | null>(
          "main",
          "return document.querySelector('.confirm:not([hidden]) .confirm-text')?.textContent ?? null",
        )
        .then((text) => text ?? undefined),
    );
    await pressKeys(session.window, "Return");
    await waitFor(
      `the card ${id} in the trash`,
      async () => (await there(path.join(stash(id), "deleted.json"))) || undefined,
    );
  }

  test("deleted, brought back by undo, deleted again and purged at a later start", async () => {
    const untouched = await othersFiles();
    expect(Object.keys(untouched)).toEqual(
      expect.arrayContaining([
        `canvases/${canvas}/Files/Mine/keep.txt`,
        `canvases/${canvas}/Files/Mine/deeper/more.txt`,
        `canvases/${canvas}/Notes/Theirs.md`,
        `canvases/${canvas}/Notes/Mine.md`,
        `canvases/${canvas}/Files/Shared.txt`,
        "outside.txt",
      ]),
    );

    for (const row of damaged) {
      const own = path.join(canvasFolder(), row.own);
      await deleteWithKeys(row.id);
      expect(await othersFiles(), row.what).toEqual(untouched);
      expect(await readFile(path.join(stash(row.id), row.own), "utf8")).toBe(row.ownBytes);
      expect(await there(own)).toBe(false);

      await xdotool("key", "--window", session.window, "ctrl+z");
      await waitFor(`the card ${row.id} back`, async () =>
        (await there(own)) && !(await there(stash(row.id))) ? true : undefined,
      );
      expect(await othersFiles(), row.what).toEqual(untouched);
      expect(await readFile(own, "utf8")).toBe(row.ownBytes);
      expect(await there(path.join(canvasFolder(), ".pellory/cards", `${row.id}.json`))).toBe(true);

      await deleteWithKeys(row.id);
      expect(await othersFiles(), row.what).toEqual(untouched);
    }

    // A week and a day later, as the trash sees it: the next start empties it.
    const longAgo = new Date(Date.now() - pastTheTrashAge).toISOString();
    for (const row of damaged) {
      await writeFile(
        path.join(stash(row.id), "deleted.json"),
        JSON.stringify({ deletedAt: longAgo }),
      );
    }
    await session.restart();
    for (const row of damaged) {
      await waitFor(`the trash of ${row.id} emptied`, async () =>
        (await there(stash(row.id))) ? undefined : true,
      );
    }
    expect(await othersFiles()).toEqual(untouched);
    for (const row of damaged) expect(await there(path.join(canvasFolder(), row.own))).toBe(false);
  }, 300_000);
});
