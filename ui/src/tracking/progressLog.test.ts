import { describe, expect, it } from "vitest";
import {
  correctionLine,
  correctionOf,
  countedWork,
  progressLineText,
  progressPieces,
} from "./progressLog";
import type { ProgressLine } from "./progressLog";

const created: Record<string, string> = { a: "2026-03-01T09:00:00.000Z" };
const createdAtOf = (id: string): string | undefined => created[id];

function line(at: string, doneHours: number, fill: number, cardId = "a"): ProgressLine {
  return { at: `2026-03-01T${at}:00.000Z`, cardId, fill, doneHours, title: "A", type: "book" };
}

function setAside(at: string, from: string, to: string, cardId = "a"): ProgressLine {
  return { ...line(at, 0, 0, cardId), correction: { kind: "set-aside", from, to } };
}

function restored(at: string, from: string, cardId = "a"): ProgressLine {
  return { ...line(at, 0, 0, cardId), correction: { kind: "restored", from } };
}

describe("progress lines", () => {
  it("writes compact JSON in the format's field order", () => {
    const text = progressLineText({
      type: "book",
      title: "A",
      correction: { kind: "restored", from: "2026-03-01T10:00:00.000Z" },
      doneHours: 1,
      fill: 0.25,
      cardId: "a",
      at: "2026-03-01T11:00:00.000Z",
    });
    expect(text).toBe(
      '{"at":"2026-03-01T11:00:00.000Z","cardId":"a","fill":0.25,"doneHours":1,' +
        '"correction":{"kind":"restored","from":"2026-03-01T10:00:00.000Z"},"title":"A","type":"book"}\n',
    );
  });

  it.each([
    [{ correction: { kind: "set-aside", from: "2026-03-01", to: "2026-03-02" } }, "set-aside"],
    [{ correction: { kind: "restored", from: "2026-03-01" } }, "restored"],
    [{ correction: { kind: "set-aside", from: "2026-03-01" } }, undefined],
    [{ correction: { kind: "set-aside", from: "soon", to: "2026-03-02" } }, undefined],
    [{ correction: { kind: "other", from: "2026-03-01" } }, undefined],
    [{ correction: "set-aside" }, undefined],
    [{}, undefined],
    [null, undefined],
  ])("reads the correction of %j as %s", (value, kind) => {
    expect(correctionOf(value)?.kind).toBe(kind);
  });
});

describe("progressPieces", () => {
  it("counts progress after the first 15 minutes only", () => {
    const pieces = countedWork([line("09:10", 2, 0.5), line("10:00", 3, 0.75)], createdAtOf);
    expect(pieces).toEqual([
      {
        at: Date.parse("2026-03-01T10:00:00.000Z"),
        cardId: "a",
        hours: 1,
        fromFill: 0.5,
        fill: 0.75,
      },
    ]);
  });

  it("counts progress going back as negative work and a repeated level as nothing", () => {
    const lines = [line("10:00", 3, 0.75), line("11:00", 2, 0.5), line("12:00", 2, 0.5)];
    expect(countedWork(lines, createdAtOf).map((p) => p.hours)).toEqual([3, -1]);
  });

  it("lets the first line of an unknown card set its level", () => {
    const lines = [line("10:00", 1, 0.25, "gone"), line("11:00", 2, 0.5, "gone")];
    expect(countedWork(lines, createdAtOf).map((p) => p.hours)).toEqual([1]);
  });

  it("orders a card's lines by time and all pieces across cards", () => {
    const lines = [
      line("12:00", 2, 0.5),
      line("10:00", 1, 0.25),
      line("11:00", 1, 0.5, "b"),
      line("13:00", 3, 1, "b"),
    ];
    const pieces = countedWork(lines, createdAtOf);
    expect(pieces.map((p) => [p.cardId, p.hours])).toEqual([
      ["a", 1],
      ["a", 1],
      ["b", 2],
    ]);
  });

  it("sets aside pieces at both ends of a span and restores them by the exact text", () => {
    const t1 = "2026-03-01T10:00:00.000Z";
    const t2 = "2026-03-01T11:00:00.000Z";
    const work = [line("10:00", 1, 0.25), line("11:00", 2, 0.5), line("12:00", 3, 0.75)];
    const aside = progressPieces([...work, setAside("13:00", t1, t2)], createdAtOf);
    expect(aside.counted.map((p) => p.hours)).toEqual([1]);
    expect(aside.setAside.map((p) => [p.hours, p.from])).toEqual([
      [1, t1],
      [1, t1],
    ]);
    const back = progressPieces(
      [...work, setAside("13:00", t1, t2), restored("14:00", t1)],
      createdAtOf,
    );
    expect(back.counted).toHaveLength(3);
    const otherText = "2026-03-01T10:00:00Z";
    const miss = progressPieces(
      [...work, setAside("13:00", t1, t2), restored("14:00", otherText)],
      createdAtOf,
    );
    expect(miss.setAside).toHaveLength(2);
  });

  it("ignores a restore that comes before its set-aside", () => {
    const t1 = "2026-03-01T10:00:00.000Z";
    const lines = [line("10:00", 1, 0.25), restored("10:30", t1), setAside("11:00", t1, t1)];
    expect(progressPieces(lines, createdAtOf).setAside).toHaveLength(1);
  });

  it("skips lines it cannot place and never yields NaN", () => {
    const lines: unknown[] = [
      "text",
      null,
      { cardId: "a", at: "not a time", fill: 0.5, doneHours: 2 },
      { cardId: 7, at: "2026-03-01T10:00:00.000Z", fill: 0.5, doneHours: 2 },
      { cardId: "a", at: "2026-03-01T10:00:00.000Z", fill: "x", doneHours: "2" },
      line("11:00", 2, 0.5),
    ];
    const pieces = countedWork(lines, createdAtOf);
    expect(pieces).toHaveLength(1);
    expect(pieces[0].hours).toBe(2);
  });
});

describe("correctionLine", () => {
  it("carries the level, title and kind of the card's latest ordinary line", () => {
    const lines = [
      line("10:00", 1, 0.25),
      line("11:00", 2, 0.5),
      { ...line("11:00", 3, 0.75), title: "Later", type: "film" },
      setAside("12:00", "2026-03-01T10:00:00.000Z", "2026-03-01T11:00:00.000Z"),
      line("09:00", 5, 1),
    ];
    const correction = { kind: "restored" as const, from: "2026-03-01T10:00:00.000Z" };
    const made = correctionLine(lines, "a", correction, Date.parse("2026-04-02T08:00:00.000Z"));
    expect(made).toEqual({
      at: "2026-04-02T08:00:00.000Z",
      cardId: "a",
      fill: 0.75,
      doneHours: 3,
      correction,
      title: "Later",
      type: "film",
    });
    expect(Object.keys(made)).toEqual([
      "at",
      "cardId",
      "fill",
      "doneHours",
      "correction",
      "title",
      "type",
    ]);
  });

  it("starts from nothing for a card without lines", () => {
    const correction = { kind: "restored" as const, from: "2026-03-01T10:00:00.000Z" };
    expect(correctionLine([], "z", correction, new Date("2026-04-02T08:00:00.000Z"))).toEqual({
      at: "2026-04-02T08:00:00.000Z",
      cardId: "z",
      fill: 0,
      doneHours: 0,
      correction,
    });
  });
});
