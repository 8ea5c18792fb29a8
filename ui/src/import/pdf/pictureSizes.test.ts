import { describe, expect, it } from "vitest";
import { grayJpeg, jbig2Claiming } from "../../../../tests/fixtures/hostilePdfs";
import { jbig2Size, jpegSize } from "./pictureSizes";

const bytes = (...parts: (number | ArrayLike<number>)[]) =>
  Uint8Array.from(parts.flatMap((part) => (typeof part === "number" ? [part] : Array.from(part))));
const u32 = (n: number) => [n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];

describe("the size a picture's own data claims", () => {
  it.each([
    ["a frame after other segments", grayJpeg(64, 48), { width: 64, height: 48 }],
    [
      "a frame claiming more than is coded",
      grayJpeg(8, 8, { width: 40_000, height: 30_000 }),
      { width: 40_000, height: 30_000 },
    ],
    [
      "fill bytes before a progressive frame",
      bytes(0xff, 0xd8, 0xff, 0xff, 0xff, 0xc2, 0, 11, 8, 0, 20, 0, 30, 1, 1, 0x11, 0),
      { width: 30, height: 20 },
    ],
    [
      "a frame leaving its height to a DNL marker",
      bytes(
        0xff,
        0xd8,
        0xff,
        0xc0,
        0,
        11,
        8,
        0,
        0,
        0,
        30,
        1,
        1,
        0x11,
        0,
        0xff,
        0xda,
        0,
        2,
        9,
        0xff,
        0xdc,
        0,
        4,
        0x9c,
        0x40,
      ),
      { width: 30, height: 40_000 },
    ],
    ["a scan before any frame", bytes(0xff, 0xd8, 0xff, 0xda, 0, 2, 0, 0, 0, 0), undefined],
    ["something other than markers", bytes(0xff, 0xd8, 0x12, 0x34, 0, 0), undefined],
  ])("of a JPEG: %s", (_, data, size) => {
    expect(jpegSize(data)).toEqual(size);
  });

  /** A JBIG2 segment of `type` (page information 48, a generic region 38) sized so. */
  const segment = (
    number: number,
    type: number,
    width: number,
    height: number,
    referred: number[] = [],
  ) =>
    bytes(
      u32(number),
      type,
      referred.length << 5,
      referred,
      1,
      u32(17),
      u32(width),
      u32(height),
      u32(0),
      u32(0),
      0,
    );

  it.each([
    [
      "page information alone",
      jbig2Claiming(40_000, 30_000),
      null,
      { width: 40_000, height: 30_000 },
    ],
    [
      "a region larger than its page, after a segment referring to others",
      bytes(segment(0, 48, 100, 100), segment(1, 38, 50_000, 50_000, [0])),
      null,
      { width: 50_000, height: 50_000 },
    ],
    [
      "a page in the shared segments",
      bytes(segment(0, 0, 0, 0)),
      segment(0, 48, 300, 200),
      { width: 300, height: 200 },
    ],
    [
      "a page striped to a height left open",
      segment(0, 48, 1000, 0xffffffff),
      null,
      { width: 1000, height: 1 },
    ],
    ["no size at all", bytes(segment(0, 0, 0, 0)), null, undefined],
  ])("of a JBIG2 stream: %s", (_, data, globals, size) => {
    expect(jbig2Size(globals, data)).toEqual(size);
  });
});
