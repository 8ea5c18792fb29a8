// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApplyChoice } from "../shell";
import type { Choice } from "./dataFolderChoice";
import {
  DataFolderDialog,
  inDocumentsStillBadNote,
  stillMissingNote,
  type DataFolderDialogHooks,
} from "./dataFolderDialog";
import type { DataFolderStatus } from "./dataFolderStorage";

const settled: DataFolderStatus = {
  path: "/home/u/Documents/Pellory",
  isDefault: true,
  problem: null,
  leftBehind: null,
};
const missing: DataFolderStatus = {
  path: "/media/drive/Pellory",
  isDefault: false,
  problem: "missing",
  leftBehind: null,
};
const unreadable: DataFolderStatus = { ...settled, problem: "unreadable" };

type Hooks = { [K in keyof DataFolderDialogHooks]: ReturnType<typeof vi.fn> } & {
  progress?: (fraction: number) => void;
};

function fakeHooks(): Hooks {
  const hooks: Hooks = {
    status: vi.fn(async () => settled),
    choose: vi.fn(async (): Promise<Choice> => ({ kind: "cancelled" })),
    apply: vi.fn(async ({ onProgress }: ApplyChoice) => {
      hooks.progress = onProgress;
      return settled;
    }),
    useDefault: vi.fn(async () => settled),
    restart: vi.fn(() => new Promise<void>(() => undefined)),
    refusal: vi.fn(() => undefined),
    suspend: vi.fn(async () => undefined),
    resume: vi.fn(),
  };
  return hooks;
}

let stage: HTMLElement;
let hooks: Hooks;
let dialog: DataFolderDialog;

beforeEach(() => {
  stage = document.createElement("div");
  document.body.append(stage);
  hooks = fakeHooks();
  dialog = new DataFolderDialog(stage, hooks as unknown as DataFolderDialogHooks);
});

afterEach(() => {
  dialog.close();
  stage.remove();
});

const flush = () => new Promise((done) => setTimeout(done, 0));
const texts = (selector: string) =>
  [...stage.querySelectorAll(selector)].map((element) => element.textContent);
const title = () => stage.querySelector(".data-folder-title")?.textContent;
const notes = () => texts(".data-folder-note");

async function press(text: string): Promise<void> {
  const button = [...stage.querySelectorAll<HTMLButtonElement>(".data-folder-actions button")].find(
    (b) => b.textContent === text,
  );
  if (!button) throw new Error(`no button "${text}" among ${texts(".data-folder-actions button")}`);
  button.click();
  await flush();
}

function key(target: EventTarget, name: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

describe("settling the folder at start", () => {
  it("asks again until the missing folder is back, then hands on the settled status", async () => {
    const result = dialog.settle(missing);
    expect(title()).toBe("Pellory can't find your data folder");
    expect(texts(".data-folder-path")).toEqual([missing.path]);
    expect(texts(".data-folder-actions button")).toEqual([
      "Use the folder in Documents",
      "Choose folder…",
      "Try again",
    ]);
    expect(document.activeElement?.textContent).toBe("Try again");
    hooks.status.mockResolvedValueOnce(missing);
    await press("Try again");
    expect(notes()).toEqual([stillMissingNote]);
    hooks.status.mockRejectedValueOnce(new Error("the host is gone"));
    await press("Try again");
    expect(notes()).toEqual(["the host is gone"]);
    await press("Try again");
    await expect(result).resolves.toEqual(settled);
    expect(dialog.isOpen).toBe(false);
  });

  it("falls back to the folder in Documents, unless that one has a problem too", async () => {
    const result = dialog.settle(unreadable);
    expect(title()).toBe("Pellory can't read the saved folder location");
    expect(texts(".data-folder-actions button")).toEqual([
      "Use the folder in Documents",
      "Choose folder…",
    ]);
    hooks.useDefault.mockResolvedValueOnce(unreadable);
    await press("Use the folder in Documents");
    expect(notes()).toEqual([inDocumentsStillBadNote]);
    await press("Use the folder in Documents");
    await expect(result).resolves.toEqual(settled);
  });

  it.each<[string, Choice | Error, string[]]>([
    ["a cancelled picker", { kind: "cancelled" }, []],
    ["the current folder", { kind: "current" }, []],
    [
      "a refused folder",
      { kind: "refused", reason: "/x/Pellory contains other files." },
      ["/x/Pellory contains other files."],
    ],
    [
      "a failed picker",
      new Error("not a folder on this computer"),
      ["not a folder on this computer"],
    ],
  ])("keeps the start screen after %s, with the reason as its note", async (_, answer, note) => {
    void dialog.settle(unreadable);
    if (answer instanceof Error) hooks.choose.mockRejectedValueOnce(answer);
    else hooks.choose.mockResolvedValueOnce(answer);
    await press("Choose folder…");
    expect(title()).toBe("Pellory can't read the saved folder location");
    expect(notes()).toEqual(note);
    expect(hooks.apply).not.toHaveBeenCalled();
  });

  it("asks before starting fresh in a folder without data; Back returns without a note", async () => {
    const result = dialog.settle(missing);
    const empty: Choice = { kind: "chosen", path: "/new/Pellory", manifest: null };
    hooks.choose.mockResolvedValue(empty);
    hooks.status.mockResolvedValueOnce(missing);
    await press("Try again");
    await press("Choose folder…");
    expect(title()).toBe("Start with an empty canvas?");
    expect(texts(".data-folder-path")).toEqual(["/new/Pellory"]);
    await press("Back");
    expect(title()).toBe("Pellory can't find your data folder");
    expect(notes()).toEqual([]);
    await press("Choose folder…");
    const fresh = { ...settled, path: "/new/Pellory", isDefault: false };
    hooks.apply.mockResolvedValueOnce(fresh);
    await press("Start fresh");
    await expect(result).resolves.toEqual(fresh);
    expect(hooks.restart).not.toHaveBeenCalled();
    expect(hooks.suspend).not.toHaveBeenCalled();
  });

  it("applies a folder with data at once, unless its manifest is refused", async () => {
    const result = dialog.settle(unreadable);
    hooks.choose.mockResolvedValue({ kind: "chosen", path: "/old", manifest: '{"v":9}' });
    hooks.refusal.mockReturnValueOnce("This folder was made by a newer version.");
    await press("Choose folder…");
    expect(notes()).toEqual(["This folder was made by a newer version."]);
    expect(hooks.refusal).toHaveBeenCalledWith('{"v":9}');
    hooks.apply.mockRejectedValueOnce(new Error("Choose a folder first."));
    await press("Choose folder…");
    expect(notes()).toEqual(["Choose a folder first."]);
    await press("Choose folder…");
    await expect(result).resolves.toEqual(settled);
  });

  it("settles a folder whose settings file can't be read, naming the file and why", async () => {
    const chosen: DataFolderStatus = { ...settled, path: "/media/drive/Pellory", isDefault: false };
    const result = dialog.settleUnreadableSettings(chosen, "not a regular file");
    expect(title()).toBe("Pellory can't read your data folder");
    expect(texts(".data-folder-path")).toEqual(["/media/drive/Pellory/pellory.json"]);
    expect(notes()).toEqual(["not a regular file"]);
    expect(texts(".data-folder-actions button")).toEqual([
      "Use the folder in Documents",
      "Choose folder…",
      "Try again",
    ]);
    // A refused choice keeps the screen, with the refusal as its note.
    hooks.choose.mockResolvedValueOnce({ kind: "refused", reason: "/x contains other files." });
    await press("Choose folder…");
    expect(title()).toBe("Pellory can't read your data folder");
    expect(notes()).toEqual(["/x contains other files."]);
    // Another folder with data is applied and handed on.
    const other = { ...settled, path: "/other/Pellory", isDefault: false };
    hooks.choose.mockResolvedValueOnce({ kind: "chosen", path: other.path, manifest: "{}" });
    hooks.apply.mockResolvedValueOnce(other);
    await press("Choose folder…");
    await expect(result).resolves.toEqual(other);
    expect(dialog.isOpen).toBe(false);
    expect(hooks.apply).toHaveBeenCalledWith(expect.objectContaining({ moveData: false }));
  });

  it("starts fresh in an empty folder without taking the unreadable folder along", async () => {
    const result = dialog.settleUnreadableSettings(settled, "not a regular file");
    hooks.choose.mockResolvedValueOnce({ kind: "chosen", path: "/new/Pellory", manifest: null });
    await press("Choose folder…");
    expect(title()).toBe("Start with an empty canvas?");
    const fresh = { ...settled, path: "/new/Pellory", isDefault: false };
    hooks.apply.mockResolvedValueOnce(fresh);
    await press("Start fresh");
    await expect(result).resolves.toEqual(fresh);
    expect(hooks.apply).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ moveData: false }),
    );
    expect(hooks.restart).not.toHaveBeenCalled();
  });

  it("tries the same folder again, and offers no fallback to the folder it already is", async () => {
    const result = dialog.settleUnreadableSettings(settled, "the file is too large");
    expect(texts(".data-folder-actions button")).toEqual(["Choose folder…", "Try again"]);
    await press("Try again");
    await expect(result).resolves.toEqual(settled);
    expect(hooks.status).toHaveBeenCalledTimes(1);
  });

  it("takes no second press while a command runs", async () => {
    void dialog.settle(missing);
    let answer: (status: DataFolderStatus) => void = () => undefined;
    hooks.status.mockImplementationOnce(() => new Promise((done) => (answer = done)));
    await press("Try again");
    await press("Try again");
    await press("Use the folder in Documents");
    expect(hooks.status).toHaveBeenCalledTimes(1);
    expect(hooks.useDefault).not.toHaveBeenCalled();
    answer(missing);
  });

  it("cannot be dismissed, and keeps every key from the rest of the window", async () => {
    void dialog.settle(missing);
    const heard = vi.fn();
    window.addEventListener("keydown", heard);
    const outside = key(document.body, "Escape");
    key(document.body, "n");
    key(stage.querySelector(".data-folder-panel")!, "Tab");
    window.removeEventListener("keydown", heard);
    expect(heard).not.toHaveBeenCalled();
    expect(outside.defaultPrevented).toBe(true);
    stage.querySelector(".data-folder")!.dispatchEvent(new Event("pointerdown"));
    expect(dialog.isOpen).toBe(true);
  });
});

describe("changing the folder from the settings", () => {
  const current = "/home/u/Documents/Pellory";

  it.each<[string, Choice, string, string[]]>([
    ["the current folder", { kind: "current" }, "This is your current data folder", [current]],
    [
      "a refused folder",
      { kind: "refused", reason: "Inside." },
      "Pellory can't use this folder",
      [],
    ],
    [
      "an empty folder",
      { kind: "chosen", path: "/mnt/Pellory", manifest: null },
      "Move your data to this folder?",
      ["/mnt/Pellory"],
    ],
    [
      "a folder with data",
      { kind: "chosen", path: "/mnt/Pellory", manifest: "{}" },
      "Switch to this data folder?",
      ["/mnt/Pellory", current],
    ],
  ])("shows %s", async (_, choice, expected, paths) => {
    hooks.choose.mockResolvedValueOnce(choice);
    await dialog.change(current);
    expect(title()).toBe(expected);
    expect(texts(".data-folder-path")).toEqual(paths);
    key(document.body, "Escape");
    expect(dialog.isOpen).toBe(false);
  });

  it("refuses a folder whose manifest is refused, and shows nothing for a cancelled picker", async () => {
    hooks.choose.mockResolvedValueOnce({ kind: "cancelled" });
    await dialog.change(current);
    expect(dialog.isOpen).toBe(false);
    hooks.choose.mockResolvedValueOnce({ kind: "chosen", path: "/p", manifest: "{}" });
    hooks.refusal.mockReturnValueOnce("Made by a newer version.");
    await dialog.change(current);
    expect(title()).toBe("Pellory can't use this folder");
    expect(texts(".data-folder-line")).toEqual(["Made by a newer version."]);
    hooks.choose.mockResolvedValueOnce({ kind: "current" });
    await press("Choose another folder");
    expect(title()).toBe("This is your current data folder");
  });

  it("does nothing while the dialog is open", async () => {
    hooks.choose.mockResolvedValueOnce({ kind: "current" });
    await dialog.change(current);
    await dialog.change(current);
    expect(hooks.choose).toHaveBeenCalledTimes(1);
  });

  it("moves with the page's writes stopped, shows the share copied, then restarts", async () => {
    hooks.choose.mockResolvedValueOnce({ kind: "chosen", path: "/mnt/Pellory", manifest: null });
    await dialog.change(current);
    let finish: (status: DataFolderStatus) => void = () => undefined;
    hooks.apply.mockImplementationOnce(({ onProgress }: ApplyChoice) => {
      hooks.progress = onProgress;
      return new Promise((done) => (finish = done));
    });
    await press("Move data");
    expect(title()).toBe("Moving your data…");
    expect(hooks.suspend).toHaveBeenCalledBefore(hooks.apply);
    expect(hooks.apply).toHaveBeenCalledWith(expect.objectContaining({ moveData: true }));
    expect(texts(".data-folder-progress")).toEqual([""]);
    expect(texts(".data-folder-actions button")).toEqual([]);
    key(document.body, "Escape");
    expect(dialog.isOpen).toBe(true);
    hooks.progress!(0.456);
    expect(texts(".data-folder-progress")).toEqual(["46% copied"]);
    finish(settled);
    await flush();
    expect(hooks.restart).toHaveBeenCalledOnce();
    expect(hooks.resume).not.toHaveBeenCalled();
  });

  it.each<["move" | "switch", string]>([
    ["move", "Pellory couldn't move your data"],
    ["switch", "Pellory couldn't open this folder"],
  ])("a failed %s resumes writing and says where the data still is", async (kind, expected) => {
    hooks.apply.mockRejectedValueOnce(new Error("Couldn't copy /a/b.\nPermission denied"));
    await dialog.run(kind, current);
    expect(hooks.resume).toHaveBeenCalledOnce();
    expect(hooks.restart).not.toHaveBeenCalled();
    expect(title()).toBe(expected);
    expect(texts(".data-folder-path")).toEqual([current]);
    expect(notes()).toEqual(["Couldn't copy /a/b.", "Permission denied"]);
  });
});

it("tells once that the old folder was left behind", () => {
  dialog.leftBehind("/old/Pellory");
  expect(title()).toBe("Your data has moved");
  expect(texts(".data-folder-path")).toEqual(["/old/Pellory"]);
  stage.querySelector(".data-folder")!.dispatchEvent(new Event("pointerdown"));
  expect(dialog.isOpen).toBe(false);
});
