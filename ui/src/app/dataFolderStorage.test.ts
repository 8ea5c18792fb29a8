import { describe, expect, it, vi } from "vitest";
import type { DataFolderShell } from "../storage/dataFolderShell";
import { MemoryFileStore } from "../storage/memoryFileStore";
import { ManifestUnreadable, manifestPath } from "../storage/manifest";
import {
  openDataFolderStorage,
  openReadableStore,
  parseStatus,
  UnsettledFolder,
  type DataFolderStatus,
  type UnreadableSettingsSettler,
} from "./dataFolderStorage";

const shell = {} as DataFolderShell;

function status(fields: Partial<DataFolderStatus> = {}): DataFolderStatus {
  return { path: "/home/u/Pellory", isDefault: true, problem: null, leftBehind: null, ...fields };
}

describe("the data folder's status", () => {
  it.each([
    [
      { path: "/d", isDefault: false, problem: "missing", leftBehind: "/old" },
      status({ path: "/d", isDefault: false, problem: "missing", leftBehind: "/old" }),
    ],
    [{ path: "/d", problem: "strange" }, status({ path: "/d", isDefault: false })],
  ])("%j", (value, expected) => {
    expect(parseStatus(value)).toEqual(expected);
  });

  it.each([[null], ["/d"], [{ path: "" }], [{ isDefault: true }]])("refuses %j", (value) => {
    expect(() => parseStatus(value)).toThrow("The data folder's status could not be read.");
  });
});

describe("opening the data folder", () => {
  it("opens a folder without a problem at once", async () => {
    const { fs, folder } = await openDataFolderStorage({
      getDataFolder: async () => status(),
      shell,
    });
    expect(fs.location).toBe("/home/u/Pellory");
    expect(folder.problem).toBeNull();
  });

  it("lets the dialog settle a folder with a problem before the store is made", async () => {
    const settle = vi.fn(async () => status({ path: "/chosen" }));
    const { fs } = await openDataFolderStorage(
      { getDataFolder: async () => status({ problem: "missing", path: "/gone" }), shell },
      { settle },
    );
    expect(settle).toHaveBeenCalledWith(expect.objectContaining({ problem: "missing" }));
    expect(fs.location).toBe("/chosen");
  });

  it.each([
    ["missing", "The data folder is missing: /gone"],
    ["unreadable", "The data folder can't be read: /gone"],
  ] as const)("without a dialog, a %s folder fails naming it", async (problem, message) => {
    const opening = openDataFolderStorage({
      getDataFolder: async () => status({ problem, path: "/gone" }),
      shell,
    });
    await expect(opening).rejects.toThrow(UnsettledFolder);
    await expect(opening).rejects.toThrow(message);
  });
});

/** A store whose settings file can't be read, as a pipe or a file past the read bound answers. */
function unreadableStore(reason: string): MemoryFileStore {
  const store = new MemoryFileStore();
  const readText = store.readText.bind(store);
  store.readText = (path) =>
    path === manifestPath ? Promise.reject(new Error(reason)) : readText(path);
  return store;
}

describe("opening a folder whose settings file can't be read", () => {
  const settler = (answers: DataFolderStatus[]) => {
    const dialog = {
      settleUnreadableSettings: vi.fn(async (_status: DataFolderStatus, _reason: string) =>
        answers.shift()!,
      ),
      settle: vi.fn(async () => status({ path: "/settled" })),
    };
    return dialog as typeof dialog & UnreadableSettingsSettler;
  };

  it("lets the dialog settle it, and opens the store on the folder it settles", async () => {
    const dialog = settler([
      status({ path: "/same" }),
      status({ path: "/gone", problem: "missing" }),
    ]);
    const stores = new Map([
      ["/same", unreadableStore("still a pipe")],
      ["/settled", new MemoryFileStore()],
    ]);
    const opening = openReadableStore(
      { fs: unreadableStore("not a regular file"), folder: status({ path: "/same" }) },
      { dialog, makeStore: (path) => stores.get(path)! },
    );
    const { fs, folder, opened } = await opening;
    // Tried again on the same folder, which still fails; then a missing folder is settled too.
    expect(dialog.settleUnreadableSettings.mock.calls.map((call) => call[1])).toEqual([
      "not a regular file",
      "still a pipe",
    ]);
    expect(dialog.settle).toHaveBeenCalledWith(expect.objectContaining({ problem: "missing" }));
    expect(folder?.path).toBe("/settled");
    expect(fs).toBe(stores.get("/settled"));
    expect(opened.store.manifest.formatVersion).toBe(2);
  });

  it.each([
    ["the browser's store, which has no folder to choose", undefined, true],
    ["a data folder without the dialog", status(), false],
  ])("fails with a refusal on %s", async (_, folder, withDialog) => {
    const opening = openReadableStore(
      { fs: unreadableStore("a device"), folder },
      withDialog ? { dialog: settler([]), makeStore: () => new MemoryFileStore() } : undefined,
    );
    await expect(opening).rejects.toThrow(ManifestUnreadable);
    await expect(opening).rejects.toThrow("can't be read (a device)");
  });
});
