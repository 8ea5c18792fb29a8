import { describe, expect, it } from "vitest";
import { readId3, readMatroskaDuration, readMp4 } from "./mediaTags";

const bytesOf = (...parts: (number[] | Uint8Array | string)[]) => {
  const arrays = parts.map((part) =>
    typeof part === "string"
      ? Uint8Array.from(part, (c) => c.charCodeAt(0))
      : part instanceof Uint8Array
        ? part
        : Uint8Array.from(part),
  );
  const out = new Uint8Array(arrays.reduce((n, a) => n + a.length, 0));
  let at = 0;
  for (const a of arrays) {
    out.set(a, at);
    at += a.length;
  }
  return out;
};
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const synchsafe = (n: number) => [(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127];
const utf8 = (text: string) => Array.from(new TextEncoder().encode(text));
const utf16le = (text: string) => Array.from(text).flatMap((c) => [c.charCodeAt(0), 0]);

// --- ID3v2 ----------------------------------------------------------------------------------

function frame(version: 3 | 4, id: string, data: number[] | Uint8Array, formatFlags = 0) {
  const size = version === 4 ? synchsafe(data.length) : be32(data.length);
  return bytesOf(id, size, [0, formatFlags], data instanceof Uint8Array ? data : data);
}

function id3(version: number, frames: Uint8Array[], flags = 0, padding = 0) {
  const body = bytesOf(...frames, new Array(padding).fill(0));
  return bytesOf("ID3", [version, 0, flags], synchsafe(body.length), body, [0xff, 0xfb, 0x90]);
}

const latin1Text = (text: string) => bytesOf([0], text);
const apic = (mime: string, picture: number[], encoding = 0, description = "d") =>
  encoding === 1
    ? bytesOf([1], mime, [0, 3], [0xff, 0xfe], utf16le(description), [0, 0], picture)
    : bytesOf([encoding], mime, [0, 3], description, [0], picture);

describe("ID3v2 tags", () => {
  it("reads the title, artist and the first usable picture of a v2.3 tag", () => {
    const tags = readId3(
      id3(
        3,
        [
          frame(3, "TIT2", bytesOf([1, 0xff, 0xfe], utf16le("First"), [0, 0], utf16le("Second"))),
          frame(3, "TPE1", latin1Text(" Caf\xe9 Band ")),
          frame(3, "APIC", apic("image/png", [1, 2, 3]), 0x80),
          frame(3, "APIC", apic("image/png", [4, 5], 1)),
          frame(3, "APIC", apic("image/jpeg", [6])),
        ],
        0,
        20,
      ),
    );
    expect(tags).toEqual({
      title: "First",
      artist: "Café Band",
      picture: { bytes: Uint8Array.from([4, 5]), extension: "png" },
    });
  });

  it("reads v2.4 synchsafe frame sizes after an extended header", () => {
    const extended = [...synchsafe(6), 1, 0];
    const tag = id3(4, [bytesOf(extended), frame(4, "TIT2", bytesOf([3], utf8("Über")))], 0x40);
    expect(readId3(tag)).toEqual({ title: "Über" });
  });

  it.each([
    ["an unsynchronised tag", id3(4, [frame(4, "TIT2", latin1Text("x"))], 0x80)],
    ["a v2.2 tag", id3(2, [bytesOf("TT2", [0, 0, 2], latin1Text("x"))])],
    ["no tag", bytesOf([0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0])],
    ["a cut header", bytesOf("ID3", [3, 0])],
  ])("gives nothing for %s", (_, bytes) => {
    expect(readId3(bytes)).toBeUndefined();
  });

  it("keeps within the tag when a frame claims more than it holds", () => {
    const tag = bytesOf("ID3", [3, 0, 0], synchsafe(20), "TIT2", be32(5000), [0, 0], [0], "cut");
    expect(readId3(tag)).toEqual({ title: "cut" });
    // A tag that holds none of the frames read still counts as read.
    expect(readId3(id3(3, [frame(3, "COMM", latin1Text("c"))]))).toEqual({});
  });
});

// --- MP4 ------------------------------------------------------------------------------------

const box = (type: string, ...content: (number[] | Uint8Array | string)[]) => {
  const body = bytesOf(...content);
  return bytesOf(be32(body.length + 8), type, body);
};
const dataBox = (indicator: number, value: number[] | string) =>
  box("data", be32(indicator), [0, 0, 0, 0], typeof value === "string" ? value : value);
const mvhd0 = (timescale: number, duration: number) =>
  box(
    "mvhd",
    [0, 0, 0, 0],
    be32(0),
    be32(0),
    be32(timescale),
    be32(duration),
    new Array(80).fill(0),
  );
const mvhd1 = (timescale: number, duration: number) =>
  box("mvhd", [1, 0, 0, 0], new Array(16).fill(0), be32(timescale), be32(0), be32(duration));

describe("MP4 files", () => {
  const items = box(
    "ilst",
    box("\xa9nam", dataBox(1, utf8(" Talk ")), dataBox(1, utf8("Later talk"))),
    box("\xa9ART", dataBox(1, utf8("Speaker"))),
    box("covr", dataBox(14, [9, 9]), dataBox(13, [8])),
  );

  it("reads the movie header and the item list of a meta box with version and flags", () => {
    const file = bytesOf(
      box("ftyp", "M4A ", be32(0)),
      box(
        "moov",
        mvhd0(1000, 90_500),
        box("udta", box("meta", [0, 0, 0, 0], box("hdlr", be32(0)), items)),
      ),
      box("mdat", [1, 2, 3]),
    );
    expect(readMp4(file)).toEqual({
      duration: 90.5,
      tags: {
        title: "Later talk",
        artist: "Speaker",
        picture: { bytes: Uint8Array.from([9, 9]), extension: "png" },
      },
    });
  });

  it("reads a QuickTime-style meta box and a version 1 header", () => {
    const file = bytesOf(
      box("ftyp", "qt  "),
      box("moov", mvhd1(600, 1800), box("udta", box("meta", box("hdlr", be32(0)), items))),
    );
    expect(readMp4(file)?.duration).toBe(3);
    expect(readMp4(file)?.tags.artist).toBe("Speaker");
  });

  it.each([
    ["a file that does not start with a known box", bytesOf(box("junk"), box("moov", mvhd0(1, 5)))],
    ["too few bytes", bytesOf([0, 0, 0])],
  ])("gives nothing for %s", (_, bytes) => {
    expect(readMp4(bytes)).toBeUndefined();
  });

  it("stops at a box smaller than its header and at a zero timescale", () => {
    const broken = bytesOf(box("ftyp"), be32(4), "moov", mvhd0(1, 5));
    expect(readMp4(broken)).toEqual({ tags: {} });
    expect(readMp4(bytesOf(box("moov", mvhd0(0, 5))))?.duration).toBeUndefined();
  });
});

// --- Matroska and WebM ----------------------------------------------------------------------

const ebml = (id: number[], content: number[] | Uint8Array, unknownSize = false) => {
  const body = Array.from(content);
  const size = unknownSize
    ? [0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff]
    : [0x80 | body.length];
  return [...id, ...size, ...body];
};
const float64 = (value: number) => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  return Array.from(new Uint8Array(view.buffer));
};
const header = ebml([0x1a, 0x45, 0xdf, 0xa3], ebml([0x42, 0x82], utf8("webm")));
const info = (scale: number[] | null, duration: number[]) =>
  ebml(
    [0x15, 0x49, 0xa9, 0x66],
    [...(scale ? ebml([0x2a, 0xd7, 0xb1], scale) : []), ...ebml([0x44, 0x89], duration)],
  );
const cluster = ebml([0x1f, 0x43, 0xb6, 0x75], [0xe7, 0x81, 0x00]);
const segment = (children: number[], unknownSize = true) =>
  ebml([0x18, 0x53, 0x80, 0x67], children, unknownSize);

describe("Matroska and WebM files", () => {
  it.each([
    ["Info before the first Cluster", [...info(null, float64(12_345)), ...cluster], 12.345],
    ["a timecode scale", [...info([0x0f, 0x42, 0x40], float64(2500)), ...cluster], 2.5],
    ["a four-byte duration", info(null, [0x46, 0x1c, 0x40, 0x00]), 10],
    ["Info after a Cluster", [...cluster, ...info(null, float64(9000))], undefined],
  ])("%s", (_, children, seconds) => {
    expect(readMatroskaDuration(Uint8Array.from([...header, ...segment(children)]))).toBe(seconds);
  });

  it("needs the header followed by a segment", () => {
    const children = info(null, float64(1000));
    expect(readMatroskaDuration(Uint8Array.from(segment(children)))).toBeUndefined();
    expect(readMatroskaDuration(Uint8Array.from([...header, ...segment(children, false)]))).toBe(1);
    expect(readMatroskaDuration(Uint8Array.from([...header, 0x00, 0x81]))).toBeUndefined();
  });
});
