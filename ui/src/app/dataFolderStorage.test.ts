import { describe, expect, it, vi } from "vitest";
import type { DataFolderShell } from "../storage/dataFolderShell";
import {
  openDataFolderStorage,
  parseStatus,
  UnsettledFolder,
  type DataFolderStatus,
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
