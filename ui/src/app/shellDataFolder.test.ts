import { afterEach, describe, expect, it } from "vitest";
import { testController } from "../canvas/controllerTesting";
import { FakeShell } from "../shell/fake";
import { Workspace } from "./session/workspace";
import { FolderRefused } from "../storage/manifest";
import { openDataFolderStorage } from "./dataFolderStorage";
import { shellDataFolderAccess } from "./shellDataFolder";

const missing = "No such file or directory (os error 2)";

/** A shell over an empty data folder "/data", except for the files given. */
function shellWith(files: Record<string, string> = {}): FakeShell {
  const shell = new FakeShell().install();
  const path = (call: { args: Record<string, unknown> }) => String(call.args.path);
  const fail = () => {
    throw new Error(missing);
  };
  return shell
    .answer("data_folder", { path: "/data", isDefault: true, problem: null, leftBehind: null })
    .answer("fs.exists", (call: { args: Record<string, unknown> }) => path(call) in files)
    .answer(
      "fs.read_text_file",
      (call: { args: Record<string, unknown> }) => files[path(call)] ?? fail(),
    )
    .answer("fs.read_dir", fail);
}

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe("the data folder inside the shell", () => {
  it("opens a fresh folder and writes its manifest and first canvas through the host", async () => {
    shell = shellWith();
    const { fs, folder } = await openDataFolderStorage(shellDataFolderAccess());
    expect(folder.path).toBe("/data");
    const workspace = await Workspace.open(fs, testController().controller, { flushTargets: null });
    expect(workspace.current.title).toBe("My canvas");
    const written = shell.callsOf("write_data_text").map((call) => call.args.path);
    expect(written).toContain("/data/pellory.json");
    expect(written).toContain("/data/canvases/My canvas/.pellory/canvas.json");
  });

  it("refuses a folder written by a newer version", async () => {
    shell = shellWith({
      "/data/pellory.json": JSON.stringify({
        formatVersion: 99,
        createdAt: "2026-01-01T00:00:00Z",
      }),
    });
    const { fs } = await openDataFolderStorage(shellDataFolderAccess());
    const opening = Workspace.open(fs, testController().controller, { flushTargets: null });
    await expect(opening).rejects.toBeInstanceOf(FolderRefused);
    expect(shell.callsOf("write_data_text")).toEqual([]);
  });
});
