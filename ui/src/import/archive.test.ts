import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import {
  archiveEntries,
  damagedEntryText,
  entryStart,
  notAnArchiveText,
  unzipBounded,
} from "./archive";
import { withSizes, type DeclaredSizes } from "./testArchives";

const text = strToU8(`<p>${"The tide came in over the flats. ".repeat(40)}</p>`);
const name = "chapter.xhtml";
/** An archive of the text (stored or deflated) between two other entries. */
const archive = (level: 0 | 6) =>
  zipSync({
    "first.txt": strToU8("first"),
    [name]: [text, { level }],
    "last.txt": strToU8("last"),
  });
const read = (bytes: Uint8Array) => unzipBounded(bytes, () => true)[name];

describe("archives that lie about their entries", () => {
  const half = text.length >> 1;
  const more = text.length + 40;
  it.each<[string, 0 | 6, { directory?: DeclaredSizes; local?: DeclaredSizes }]>([
    [
      "a deflated entry whose directory declares no bytes",
      6,
      { directory: { compressed: 0, size: 0 } },
    ],
    ["a deflated entry whose directory declares it smaller", 6, { directory: { size: half } }],
    ["a deflated entry whose directory declares it larger", 6, { directory: { size: more } }],
    [
      "a stored entry whose directory declares no bytes",
      0,
      { directory: { compressed: 0, size: 0 } },
    ],
    [
      "a stored entry whose headers both declare fewer bytes than it has",
      0,
      { directory: { compressed: half, size: half }, local: { compressed: half, size: half } },
    ],
    [
      "a stored entry whose headers both declare more bytes than it has",
      0,
      { directory: { compressed: more, size: more }, local: { compressed: more, size: more } },
    ],
    ["a stored entry whose sizes disagree", 0, { directory: { size: half } }],
    [
      "an entry whose data would run past the archive's end",
      0,
      { directory: { compressed: 1 << 20, size: 1 << 20 } },
    ],
    ["an entry whose checksum is not its bytes'", 6, { directory: { crc: 1234 } }],
  ])("refuses %s as damaged", (_, level, lies) => {
    expect(() => read(withSizes(archive(level), name, lies))).toThrow(damagedEntryText);
  });

  it.each<[string, 0 | 6]>([
    ["a deflated entry", 6],
    ["a stored entry", 0],
  ])("reads %s whose local header lies when the directory tells the truth", (_, level) => {
    const lies = { local: { compressed: 0, size: 0, crc: 0 } };
    expect(read(withSizes(archive(level), name, lies))).toEqual(text);
  });

  it("refuses only the entries it is asked for", () => {
    const bytes = withSizes(archive(6), name, { directory: { size: 3 } });
    expect(unzipBounded(bytes, (entry) => entry !== name)).toEqual({
      "first.txt": strToU8("first"),
      "last.txt": strToU8("last"),
    });
  });

  it.each([
    ["bytes that are no archive", strToU8("not a zip at all, but long enough to look")],
    ["an archive cut short", archive(6).slice(0, 200)],
    ["a directory that counts more entries than it holds", countingMore(archive(6))],
  ])("says %s are no archive", (_, bytes) => {
    expect(() => archiveEntries(bytes)).toThrow(notAnArchiveText);
  });
});

describe("the start of an entry", () => {
  it.each<[string, 0 | 6]>([
    ["a deflated entry", 6],
    ["a stored entry", 0],
  ])("is read from %s", (_, level) => {
    const bytes = archive(level);
    const entry = archiveEntries(bytes).find((found) => found.name === name)!;
    expect(entryStart(bytes, entry, 24)).toEqual(text.subarray(0, 24));
    expect(entryStart(bytes, entry, 1 << 20)).toEqual(text);
  });
});

/** The archive with its directory's end counting a hundred thousand entries more. */
function countingMore(bytes: Uint8Array): Uint8Array {
  const copy = bytes.slice();
  const view = new DataView(copy.buffer);
  const end = copy.length - 22;
  view.setUint16(end + 8, 0xffff, true);
  view.setUint16(end + 10, 0xffff, true);
  return copy;
}
