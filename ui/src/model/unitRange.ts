// Which parts a tracker shows when it has room for only some of them.
import type { CardUnit } from "./card";

export interface UnitWindow {
  start: number;
  /** Exclusive. */
  end: number;
  hidden: number;
}

interface Grid {
  columns: number;
  rows: number;
}

/**
 * Rows the slice [start, end) takes: parts fill rows of the grid's columns, a change of
 * section closes the row and takes one more for its heading, and a slice that leaves
 * parts out ends in one more item, the "more" marker.
 */
function rowsOf(units: readonly CardUnit[], start: number, end: number, columns: number): number {
  let rows = 0;
  let inRow = 0;
  const place = () => {
    inRow++;
    if (inRow === columns) {
      rows++;
      inRow = 0;
    }
  };
  for (let i = start; i < end; i++) {
    const section = units[i].section;
    const heading = i === start ? section !== undefined : section !== units[i - 1].section;
    if (heading) {
      if (inRow > 0) rows++;
      inRow = 0;
      rows++;
    }
    place();
  }
  if (end - start < units.length) place();
  return inRow > 0 ? rows + 1 : rows;
}

function fits(units: readonly CardUnit[], start: number, end: number, grid: Grid): boolean {
  return rowsOf(units, start, end, grid.columns) <= grid.rows;
}

/** The largest end whose slice from `start` fits; `start` itself when none does. */
function largestEnd(units: readonly CardUnit[], start: number, grid: Grid): number {
  if (fits(units, start, units.length, grid)) return units.length;
  let best = start;
  for (let end = start + 1; end < units.length; end++) {
    if (fits(units, start, end, grid)) best = end;
    // Without the whole list the rows only grow with the end.
    else break;
  }
  return best;
}

/** The slice of parts to show in a grid of columns × rows, keeping the first part not done in view. */
export function visibleUnitRange(
  units: readonly CardUnit[],
  columns: number,
  rows: number,
): UnitWindow {
  const grid: Grid = {
    columns: Math.max(1, Math.floor(columns) || 1),
    rows: Math.max(0, Math.floor(rows) || 0),
  };
  const count = units.length;
  if (fits(units, 0, count, grid)) return { start: 0, end: count, hidden: 0 };
  const firstOpen = Math.max(
    0,
    units.findIndex((unit) => !unit.done),
  );
  const step = units.some((unit) => unit.section !== undefined) ? 1 : grid.columns;
  let start = Math.floor(firstOpen / step) * step;
  if (largestEnd(units, start, grid) <= firstOpen) {
    start = firstOpen;
  } else {
    while (start - step >= 0 && fits(units, start - step, firstOpen + 1, grid)) start -= step;
  }
  const end = largestEnd(units, start, grid);
  while (start - step >= 0 && fits(units, start - step, end, grid)) start -= step;
  return { start, end, hidden: count - (end - start) };
}
