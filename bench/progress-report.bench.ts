// Time to build the weekly and monthly progress report, and the pace inside it, over logs of
// 100,000 lines: 500 cards on four canvases worked on over two years, a few set aside.
// Run: npx vitest bench --run --project unit bench/progress-report.bench.ts
import { describe } from "vitest";
import type { Card } from "../ui/src/model/card";
import type { ProgressLine } from "../ui/src/tracking/progressLog";
import { buildProgressReport, type CanvasHistory } from "../ui/src/focusProgress/progressReport";
import { taskCard } from "../ui/src/storage/testing/cards";
import { bench, quick } from "./quick";

const lineCount = quick ? 10_000 : 100_000;
const cardCount = 500;
const canvasCount = 4;
const now = Date.parse("2026-06-15T12:00:00.000Z");
const spanMs = 730 * 86_400_000;
/** Every so many lines a card's work of that day is set aside. */
const setAsideEvery = 997;

function histories(): CanvasHistory[] {
  const start = now - spanMs;
  const cards: Card[] = Array.from({ length: cardCount }, (_, i) =>
    taskCard(`c${i}`, { hours: 40, createdAt: new Date(start - 86_400_000).toISOString() }),
  );
  const done = new Array<number>(cardCount).fill(0);
  const events: ProgressLine[][] = Array.from({ length: canvasCount }, () => []);
  for (let n = 0; n < lineCount; n++) {
    const card = (n * 7919) % cardCount;
    const at = start + Math.floor((n / lineCount) * spanMs);
    done[card] = Math.min(40, done[card]! + 0.1);
    const line: ProgressLine = {
      at: new Date(at).toISOString(),
      cardId: `c${card}`,
      fill: done[card]! / 40,
      doneHours: done[card]!,
      title: `Card ${card}`,
      type: "task",
    };
    if (n % setAsideEvery === 0)
      line.correction = {
        kind: "set-aside",
        from: new Date(at - 3_600_000).toISOString(),
        to: new Date(at).toISOString(),
      };
    events[card % canvasCount]!.push(line);
  }
  return events.map((lines, c) => ({
    id: `canvas${c}`,
    title: `Canvas ${c}`,
    cards: cards.filter((_, i) => i % canvasCount === c),
    archived: [],
    groups: [],
    events: lines,
  }));
}

describe(`progress report over ${lineCount.toLocaleString("en-US")} log lines`, () => {
  const input = histories();
  bench("all canvases, all time", () => {
    buildProgressReport(input, {}, now);
  });
  bench("all canvases, last 12 months", () => {
    buildProgressReport(input, { months: 12 }, now);
  });
  bench("one canvas, last 3 months", () => {
    buildProgressReport(input, { canvasId: "canvas1", months: 3 }, now);
  });
});
