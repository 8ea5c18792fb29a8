import { describe, expect, it } from "vitest";
import { shortcutText } from "../controls/shortcutText";
import { shortcutGroups } from "./shortcutSheet";

/** Every key name the sheet may hold, exactly as shown (the minus is U+2212). */
const keyNames = new Set(
  "Space F 0 + − Mod A Esc N Enter Delete Backspace C V Z Shift T G ← → / K I ,"
    .split(" ")
    .concat(["Page Up", "Page Down"]),
);

describe("shortcut sheet", () => {
  it("holds only the known key names, in five groups", () => {
    const names = shortcutGroups.flatMap((group) =>
      group.shortcuts.flatMap((shortcut) => shortcut.keys.flat()),
    );
    expect(names.filter((name) => !keyNames.has(name))).toEqual([]);
    expect(shortcutGroups.map((group) => group.title)).toEqual([
      "Canvas",
      "Cards",
      "Labels and arrows",
      "Full view",
      "Panels",
    ]);
  });

  it("shows redo as Ctrl+Shift+Z on Linux", () => {
    const redo = shortcutGroups[1].shortcuts.find((shortcut) => shortcut.does === "Redo")!;
    expect(shortcutText(redo.keys[0], "Mozilla/5.0 (X11; Linux x86_64)")).toBe("Ctrl+Shift+Z");
  });
});
