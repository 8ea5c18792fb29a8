import { describe, expect, it } from "vitest";
import type { Attachment, Card } from "../../model/card";
import { makeCard } from "../../model/testCards";
import {
  attachedText,
  contentKeyOf,
  cutAwayPath,
  faceTextBytes,
  faceTextBytesFor,
  isAtFloor,
  minFaceTextBytes,
  nearMetrics,
  pageTextOf,
} from "./nearText";

const derived = { kind: "derived", basis: { measure: "words", count: 100 } } as const;

describe("nearMetrics", () => {
  it.each([
    [100, 11, 8],
    [300, 15, 300 / 26],
    [1000, 20, 20],
  ])("a card %d px wide gets font %d and pad %d", (width, font, pad) => {
    expect(nearMetrics(width)).toEqual({ fontPx: font, padPx: pad });
  });
});

describe("faceTextBytesFor", () => {
  it.each([
    ["a small card", 200, 150, 11],
    ["a card filling a small window", 800, 600, 20],
    ["a card filling a large screen", 3840, 2160, 20],
    ["a card magnified far past the screen", 40_000, 30_000, 20],
  ])("%s reads more than it shows, in powers of two within the bounds", (_, w, h, font) => {
    const bytes = faceTextBytesFor(w, h, font);
    expect(bytes).toBeGreaterThanOrEqual(minFaceTextBytes);
    expect(bytes).toBeLessThanOrEqual(faceTextBytes);
    expect(Math.log2(bytes) % 1).toBe(0);
    // Average letters are half an em wide and lines 1.4 em tall: the face holds fewer.
    const textPx = Math.max(font * 0.9, 12);
    const shown = (w / (textPx * 0.5)) * (h / (textPx * 1.4));
    expect(bytes).toBeGreaterThanOrEqual(Math.min(shown, faceTextBytes));
  });

  it("never reads less for a larger face", () => {
    const sizes = [100, 400, 1000, 2000, 4000, 8000];
    const bytes = sizes.map((w) => faceTextBytesFor(w, w * 0.75, 20));
    expect(bytes).toEqual([...bytes].sort((a, b) => a - b));
    expect(bytes[0]).toBeLessThan(bytes.at(-1) ?? 0);
  });
});

describe("attachedText", () => {
  const of = (...kinds: Attachment["kind"][]): Card =>
    makeCard({
      attachments: kinds.map(
        (kind, i) =>
          ({
            kind,
            id: `a${i}`,
            addedAt: "",
            path: "p",
            name: "n",
            url: "u",
            title: "t",
          }) as Attachment,
      ),
    });

  it.each([
    [of("note", "link", "link"), "1 note and 2 links"],
    [of("link", "image", "file", "note"), "1 note, 1 image, 1 file and 1 link"],
    [of("image", "image"), "2 images"],
    [makeCard(), ""],
  ])("names %#", (card, text) => {
    expect(attachedText(card)).toBe(text);
  });
});

describe("isAtFloor", () => {
  it.each([
    ["a derived five-minute card", makeCard({ hours: 1 / 12, estimate: derived }), true],
    ["a manual five-minute card", makeCard({ hours: 1 / 12 }), false],
    ["a derived six-minute card", makeCard({ hours: 0.1, estimate: derived }), false],
  ])("%s", (_name, card, floor) => {
    expect(isAtFloor(card)).toBe(floor);
  });
});

describe("texts", () => {
  const page = makeCard({
    title: "Field notes",
    source: {
      kind: "link",
      url: "https://x.org",
      type: "article",
      domain: "x.org",
      pagePath: "Pages/a.md",
    },
  });
  const note = makeCard({ title: "Field notes", source: { kind: "markdown", path: "n.md" } });

  it("strips the title heading from a captured page but never from a note", () => {
    expect(pageTextOf(page, "# Field notes\n\nBody")).toBe("Body");
    expect(pageTextOf(note, "# Field notes\n\nBody")).toBe("# Field notes\n\nBody");
  });

  it("keys the content by readable path, estimate kind and change time", () => {
    expect(contentKeyOf(page)).toBe("Pages/a.md:manual:2024-01-01T00:00:00.000Z");
    expect(contentKeyOf(makeCard())).toBe(":manual:2024-01-01T00:00:00.000Z");
  });
});

describe("cutAwayPath", () => {
  const card = { x: 100, y: 50, w: 200, h: 100 };

  it("is empty with nothing covering", () => {
    expect(cutAwayPath(card, [])).toBe("");
  });

  it("merges overlapping covers into strips inside a box 24 px larger, to one decimal", () => {
    const covering = [
      { x: 250, y: 40, w: 100, h: 50 },
      { x: 280, y: 60, w: 10.04, h: 60 },
    ];
    expect(cutAwayPath(card, covering)).toBe(
      'path(evenodd, "M-24 -24H224V124H-24Z' +
        "M150 -10H224V10H150Z" +
        "M150 10H224V40H150Z" +
        'M180 40H190V70H180Z")',
    );
  });

  it("ignores covers wholly outside the box", () => {
    expect(cutAwayPath(card, [{ x: 1000, y: 1000, w: 10, h: 10 }])).toBe("");
  });
});
