import { afterEach, describe, expect, it } from "vitest";
import { applyDataFolderChoice, dataFolderProgressEvent, progressFraction } from "./dataFolder";
import { FakeShell } from "./fake";

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe("applying the chosen data folder", () => {
  it.each<[string, boolean]>([
    ["succeeds", true],
    ["fails", false],
  ])("hears progress only while the command runs, when it %s", async (_, succeeds) => {
    const heard: number[] = [];
    shell = new FakeShell().install();
    shell.answer("apply_data_folder_choice", () => {
      shell!.deliver(dataFolderProgressEvent, { copiedBytes: 25, totalBytes: 100 });
      shell!.deliver(dataFolderProgressEvent, { copiedBytes: 100, totalBytes: 100 });
      if (!succeeds) throw new Error("The copy of /a is incomplete.");
      return { path: "/b" };
    });
    const applying = applyDataFolderChoice({
      onProgress: (fraction) => heard.push(fraction),
      moveData: succeeds,
    });
    if (succeeds) await expect(applying).resolves.toEqual({ path: "/b" });
    else await expect(applying).rejects.toThrow("The copy of /a is incomplete.");
    await new Promise((done) => setTimeout(done, 0));
    shell.deliver(dataFolderProgressEvent, { copiedBytes: 5, totalBytes: 10 });
    expect(heard).toEqual([0.25, 1]);
    expect(shell.callsOf("event.unlisten")).toHaveLength(1);
    // Whether the data moves is the caller's word, passed on as it is.
    expect(shell.callsOf("apply_data_folder_choice").map((call) => call.args)).toEqual([
      { moveData: succeeds },
    ]);
  });

  it.each<[unknown, number]>([
    [{ copiedBytes: 0, totalBytes: 0 }, 1],
    [{ copiedBytes: 3, totalBytes: 4 }, 0.75],
    [{ copiedBytes: "3", totalBytes: 4 }, 0],
    [null, 0],
  ])("reads the share copied from %j as %d", (payload, fraction) => {
    expect(progressFraction(payload)).toBe(fraction);
  });
});
