import { describe, expect, it } from "vitest";
import { isCanvasMeta, isGroup, normaliseCard } from "./cardRecord";
import { makeCard } from "./testCards";

/** A stored record as JSON would give it back, with fields replaced or added. */
function stored(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...JSON.parse(JSON.stringify(makeCard())), ...fields };
}

const note = { id: "n1", kind: "note", path: "notes/a.md", addedAt: "2024-01-01T00:00:00Z" };
const link = { id: "l1", kind: "link", url: "https://x.org", title: "x.org", addedAt: "t" };

describe("normaliseCard: what is a card", () => {
  it.each([
    ["null", null],
    ["an array", []],
    ["a text", "card"],
    ["no id", stored({ id: 3 })],
    ["no title", stored({ title: undefined })],
    ["hours as text", stored({ hours: "1" })],
    ["infinite hours", stored({ hours: Infinity })],
    ["progress missing", stored({ progress: undefined })],
    ["a rect without h", stored({ rect: { x: 0, y: 0, w: 1 } })],
    ["a rect with an infinite side", stored({ rect: { x: 0, y: 0, w: 1, h: 1e999 } })],
    ["a null source", stored({ source: null })],
    ["no estimate", stored({ estimate: undefined })],
    ["no kind and an unknown source", stored({ type: "note", source: { kind: "web" } })],
  ])("refuses %s", (_, value) => {
    expect(normaliseCard(value)).toBeUndefined();
  });

  it("reads a current record as it is", () => {
    const value = stored({ cover: "covers/c.jpg", tracker: "position", extra: 1 });
    expect(normaliseCard(value)).toEqual(value);
  });

  it("does not change the stored value", () => {
    const value = stored({ hasNotes: true, notes: "old", type: "nope" });
    const copy = structuredClone(value);
    normaliseCard(value);
    expect(value).toEqual(copy);
  });

  it("reads a progress that is not finite as 0", () => {
    expect(normaliseCard(stored({ progress: 1e999 }))?.progress).toBe(0);
  });
});

describe("normaliseCard: kinds", () => {
  it.each([
    ["note", { kind: "markdown", path: "Notes/a.md" }, "document"],
    ["weird", { kind: "manual" }, "task"],
    [undefined, { kind: "link", url: "u", type: "unknown", domain: "d" }, "article"],
    [7, { kind: "link", url: "u", type: "film", domain: "d" }, "film"],
    ["x", { kind: "file", type: "epub", originalName: "a", assetPath: "p" }, "book"],
    ["x", { kind: "file", type: "audio", originalName: "a", assetPath: "p" }, "audio"],
    ["x", { kind: "file", type: "pdf", originalName: "a", assetPath: "p" }, "document"],
    ["x", { kind: "book" }, "book"],
  ])("a stored type %j with source %j reads as %s", (type, source, kind) => {
    expect(normaliseCard(stored({ type, source }))?.type).toBe(kind);
  });
});

describe("normaliseCard: migrations of older records", () => {
  it("puts the legacy note first, before the valid attachments", () => {
    const card = normaliseCard(
      stored({ hasNotes: true, attachments: [link, note], updatedAt: "2023-02-02T00:00:00.000Z" }),
    );
    expect(card?.attachments).toEqual([
      {
        id: "card1-note",
        kind: "note",
        path: "notes/card1.md",
        addedAt: "2023-02-02T00:00:00.000Z",
      },
      link,
      note,
    ]);
    expect(card).not.toHaveProperty("hasNotes");
  });

  it("dates a legacy note at time zero when the card has no update time", () => {
    const card = normaliseCard(stored({ hasNotes: true, updatedAt: 5 }));
    expect(card?.attachments?.[0].addedAt).toBe("1970-01-01T00:00:00.000Z");
  });

  it("drops hasNotes false, old notes texts and invalid attachments", () => {
    const card = normaliseCard(
      stored({
        hasNotes: false,
        notes: "old text",
        attachments: [{ id: "a", kind: "video", addedAt: "t" }, { kind: "note", path: "p" }, 4],
      }),
    );
    expect(card).not.toHaveProperty("hasNotes");
    expect(card).not.toHaveProperty("notes");
    expect(card).not.toHaveProperty("attachments");
  });

  it.each([
    [{ ...note, kind: "image", name: "a.png" }, true],
    [{ ...note, kind: "image" }, false],
    [{ ...note, kind: "file", name: "a.pdf", preview: "p.png" }, true],
    [{ ...note, kind: "file", name: "a.pdf", preview: null }, false],
    [{ ...link, title: undefined }, false],
    [{ ...note, addedAt: 0 }, false],
  ])("keeps the attachment %j: %s", (entry, kept) => {
    expect(normaliseCard(stored({ attachments: [entry] }))?.attachments?.length ?? 0).toBe(
      kept ? 1 : 0,
    );
  });

  it("rebuilds parts from the old list of done flags", () => {
    const card = normaliseCard(stored({ hours: 8, units: { done: [true, false, false, true] } }));
    expect(card?.units).toEqual([
      { id: "card1-u1", title: "Unit 1", hours: 2, done: true },
      { id: "card1-u2", title: "Unit 2", hours: 2, done: false },
      { id: "card1-u3", title: "Unit 3", hours: 2, done: false },
      { id: "card1-u4", title: "Unit 4", hours: 2, done: true },
    ]);
    expect(card?.progress).toBe(0.5);
  });

  it("reads an empty list of done flags as no parts and no progress", () => {
    const card = normaliseCard(stored({ progress: 0.7, units: { done: [] } }));
    expect(card?.units).toEqual([]);
    expect(card?.progress).toBe(0);
  });

  it("keeps parts that are already a list, and drops an unreadable parts value", () => {
    const units = [{ id: "card1-u1", title: "A", hours: 1, done: false }];
    expect(normaliseCard(stored({ units }))?.units).toEqual(units);
    expect(normaliseCard(stored({ units: { count: 3 } }))).not.toHaveProperty("units");
  });

  it.each([
    [[0, 50, 101], false],
    [[0, 50, 100], true],
    [[], true],
    [[1.5], false],
    ["0,1", false],
  ])("keeps the waveform %j: %s", (waveform, kept) => {
    expect("waveform" in (normaliseCard(stored({ waveform })) ?? {})).toBe(kept);
  });
});

describe("groups and canvas records", () => {
  it.each([
    [{ id: "g", title: "", cardIds: [1] }, true],
    [{ id: "g", title: "", cardIds: "a" }, false],
    [{ id: "g", cardIds: [] }, false],
  ])("isGroup(%j) is %s", (value, expected) => {
    expect(isGroup(value)).toBe(expected);
  });

  it.each([
    [{ id: "c", title: "My canvas", createdAt: "t" }, true],
    [{ id: "c", title: "My canvas" }, false],
    [null, false],
  ])("isCanvasMeta(%j) is %s", (value, expected) => {
    expect(isCanvasMeta(value)).toBe(expected);
  });
});
