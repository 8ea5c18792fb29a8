import { describe, expect, it } from "vitest";
import { changeLabel, renameGroupLabel } from "./stepLabels";
import type { ChangeKind } from "./stepLabels";

const titled = (title: string) => ({ title });

describe("changeLabel", () => {
  it.each([
    ["A history of the world in ten parts", "adding “A history of the world…”"],
    ["Exactly twenty-four char", "adding “Exactly twenty-four char”"],
    ["  Padded title  ", "adding “Padded title”"],
    ["   ", "adding a card"],
    ["", "adding a card"],
  ])("names one card titled %j", (title, label) => {
    expect(changeLabel("add", [titled(title)])).toBe(label);
  });

  it("counts several cards and falls back to a card for none", () => {
    expect(changeLabel("add", [titled("a"), titled("b")])).toBe("adding 2 cards");
    expect(changeLabel("delete", [])).toBe("deleting a card");
  });

  it("cuts by whole characters, never inside a surrogate pair", () => {
    const title = "😀".repeat(30);
    const label = changeLabel("add", [titled(title)]);
    expect(label).toBe(`adding “${"😀".repeat(23)}…”`);
    expect(encodeURIComponent(label)).toBeTypeOf("string");
    expect(changeLabel("add", [titled("😀".repeat(24))])).toBe(`adding “${"😀".repeat(24)}”`);
  });

  it.each<[ChangeKind, string]>([
    ["archive", "archiving “X”"],
    ["move", "moving “X”"],
    ["resize", "resizing “X”"],
    ["restore", "restoring “X”"],
    ["replace", "replacing “X”"],
    ["finish", "marking “X” done"],
    ["reopen", "reopening “X”"],
    ["progress", "updating progress on “X”"],
    ["edit-units", "editing the units of “X”"],
    ["add-note", "adding a note to “X”"],
    ["remove-note", "removing a note from “X”"],
    ["attach", "adding an attachment to “X”"],
    ["remove-attachment", "removing an attachment from “X”"],
    ["add-slider", "adding a progress slider to “X”"],
    ["remove-slider", "removing the progress slider from “X”"],
    ["add-to-now", "adding “X” to Focus"],
    ["remove-from-now", "removing “X” from Focus"],
    ["reorder-now", "reordering Focus"],
  ])("labels %s", (kind, label) => {
    expect(changeLabel(kind, [titled("X")])).toBe(label);
  });
});

describe("renameGroupLabel", () => {
  it("quotes the whole trimmed title or names the removal", () => {
    expect(renameGroupLabel("  A rather long group title for reading  ")).toBe(
      "renaming the group to “A rather long group title for reading”",
    );
    expect(renameGroupLabel("  ")).toBe("removing the group's title");
  });
});
