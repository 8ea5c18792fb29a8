import { describe, expect, it } from "vitest";
import type { ProgressReport, ReportLine, ReportWeek } from "./progressReport";
import {
  maxPxPerHour,
  pieceDepthPx,
  pileHeight,
  scaleStep,
  shelfHeadroomPx,
  shelfScale,
} from "./progressShelf";

function week(hours: readonly number[]): ReportWeek {
  const lines = hours.map((h, i) => ({ cardId: `c${i}`, hours: h }) as ReportLine);
  return {
    start: 0,
    hours: hours.reduce((sum, h) => sum + h, 0),
    lines,
    setAside: [],
    added: [],
    current: false,
  };
}

const report = (...weeks: ReportWeek[]) => ({ weeks }) as unknown as ProgressReport;

/** A busy week: fourteen cards worked on, a few for hours and many for a little. */
const busy = [6, 4, 3, 2.5, 2, 2, 1.5, 1.5, 1, 1, 0.75, 0.5, 0.5, 0.25];

describe("the shelf's scale", () => {
  it.each([
    ["a light week keeps the largest scale", [week([2, 1])], 600],
    ["one long piece fits with its top face", [week([30])], 600],
    ["a busy week fits every piece with its top face", [week(busy)], 551],
    ["the busiest of several weeks sets the scale", [week([9]), week(busy), week([1])], 551],
    ["a short shelf still fits a week in its least room", [week([8, 3])], 300],
  ])("%s", (_, weeks, trackPx) => {
    const room = Math.max(trackPx - shelfHeadroomPx, 120);
    const scale = shelfScale(report(...weeks), trackPx);
    expect(scale).toBeLessThanOrEqual(maxPxPerHour);
    for (const each of weeks) expect(pileHeight(each, scale)).toBeLessThanOrEqual(room);
    // The largest such scale: a little more and some pile would stand past the room.
    if (scale < maxPxPerHour) {
      expect(weeks.some((each) => pileHeight(each, scale * 1.02) > room)).toBe(true);
    }
  });

  it("counts every piece's top face, which the hours alone leave out", () => {
    // 30 hours over 328 px of room: the hours alone would give 10.9 px an hour and a pile
    // one face too tall; with the face the scale key still reads 5 hours.
    const scale = shelfScale(report(week([30])), 600);
    expect(scale).toBeCloseTo((600 - shelfHeadroomPx - pieceDepthPx) / 30, 1);
    expect(scaleStep(scale)).toBe(5);
    expect(pileHeight(week(busy), (600 - shelfHeadroomPx) / 30)).toBeGreaterThan(
      busy.length * pieceDepthPx,
    );
  });

  it("makes a pile of more pieces than the room holds as short as it can be", () => {
    const crowded = week(Array.from({ length: 20 }, (_, i) => (i === 0 ? 4 : 0.5)));
    const scale = shelfScale(report(crowded), 300);
    // Every piece is at its least thickness: no scale makes the pile shorter.
    expect(pileHeight(crowded, scale)).toBe(pileHeight(crowded, 0));
    expect(scale).toBeGreaterThan(0);
  });

  it("keeps the largest scale when no week has pieces", () => {
    expect(shelfScale(report(week([])), 600)).toBe(maxPxPerHour);
  });
});
