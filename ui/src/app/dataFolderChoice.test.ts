import { describe, expect, it } from "vitest";
import { parseChoice } from "./dataFolderChoice";

describe("the folder picker's answer", () => {
  it.each<[unknown, unknown]>([
    [{ kind: "cancelled" }, { kind: "cancelled" }],
    [{ kind: "current", path: "/x" }, { kind: "current" }],
    [
      { kind: "refused", reason: "No." },
      { kind: "refused", reason: "No." },
    ],
    [
      { kind: "chosen", path: "/p", manifest: '{"formatVersion":2}' },
      { kind: "chosen", path: "/p", manifest: '{"formatVersion":2}' },
    ],
    [
      { kind: "chosen", path: "/p", manifest: null },
      { kind: "chosen", path: "/p", manifest: null },
    ],
  ])("reads %j", (answer, expected) => {
    expect(parseChoice(answer)).toEqual(expected);
  });

  it.each<unknown>([
    null,
    "chosen",
    { kind: "chosen", path: "" },
    { kind: "refused" },
    { kind: "x" },
  ])("refuses %j", (answer) => {
    expect(() => parseChoice(answer)).toThrow("The folder picker's answer could not be read.");
  });
});
