import { describe, expect, it } from "vitest";
import type { KeptBeside } from "../storage/keptBack";
import { keptBesideNotice } from "./keptBesideNotice";

const plan: KeptBeside = {
  what: "the note \u201cPlan\u201d",
  path: "canvases/C/Notes/Plan (kept aside 2026-01-05 10.00).md",
  why: "changed",
};
const card: KeptBeside = {
  what: "the card \u201cHost\u201d",
  path: "canvases/C/Kept aside/Host (kept aside 2026-01-05 10.00).json",
  why: "unreadable",
};

describe("the notice of what was saved beside its file", () => {
  it.each([
    [
      "a file that changed",
      [plan],
      "The note \u201cPlan\u201d changed on disk after Pellory kept it aside, so it stays as it is there; the version Pellory kept is saved as \u201ccanvases/C/Notes/Plan (kept aside 2026-01-05 10.00).md\u201d.",
    ],
    [
      "a file that could not be read",
      [card],
      "The card \u201cHost\u201d couldn't be read to tell whether it changed after Pellory kept it aside, so it stays as it is there; the version Pellory kept is saved as \u201ccanvases/C/Kept aside/Host (kept aside 2026-01-05 10.00).json\u201d.",
    ],
    [
      "both",
      [plan, card],
      "2 files changed on disk or couldn't be read after Pellory kept them aside, so they stay as they are there; the versions Pellory kept are saved beside them: the note \u201cPlan\u201d as \u201ccanvases/C/Notes/Plan (kept aside 2026-01-05 10.00).md\u201d and the card \u201cHost\u201d as \u201ccanvases/C/Kept aside/Host (kept aside 2026-01-05 10.00).json\u201d.",
    ],
  ])("tells of %s", (_, beside, text) => {
    expect(keptBesideNotice(beside)).toBe(text);
  });
});
