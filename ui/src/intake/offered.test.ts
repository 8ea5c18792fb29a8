import { describe, expect, it } from "vitest";
import type { IncomingFile } from "../model/files";
import { withOffered, type OfferedRecord } from "./offered";

const held = (name: string, size: number): IncomingFile => ({
  name,
  size,
  arrayBuffer: async () => new ArrayBuffer(size),
});

describe("withOffered", () => {
  const records: OfferedRecord[] = [
    { id: 7, name: "talk.mp4", size: 2_000_000_000 },
    { id: 8, name: "notes.pdf", size: 300 },
    { id: 9, name: "notes.pdf", size: 300 },
  ];
  const cases: [string, IncomingFile[], (number | string)[]][] = [
    ["a drop that showed the page no files takes the record's", [], [7, 8, 9]],
    [
      "files of the record's name and size become the host's",
      [held("talk.mp4", 2_000_000_000)],
      [7],
    ],
    ["a name alike but a size apart stays the page's", [held("talk.mp4", 10)], ["talk.mp4"]],
    [
      "two files alike each take one of the record's",
      [held("notes.pdf", 300), held("notes.pdf", 300)],
      [8, 9],
    ],
    [
      "more files alike than the record holds leave the rest the page's",
      [held("notes.pdf", 300), held("notes.pdf", 300), held("notes.pdf", 300)],
      [8, 9, "notes.pdf"],
    ],
  ];
  it.each(cases)("%s", async (_, given, expected) => {
    const files = await withOffered(given, async () => records);
    expect(files.map((file) => file.offeredId ?? file.name)).toEqual(expected);
  });

  it("gives the page's files as they are when the host holds none", async () => {
    const given = [held("a.pdf", 3)];
    expect(await withOffered(given, async () => [])).toEqual(given);
  });
});
