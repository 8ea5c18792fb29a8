// What the progress tracker says and how it reads what is typed into it: pure helpers, so
// the widget only moves texts into its elements.
import type { Card, CardUnit } from "../../model/card";
import { formatHours } from "../../model/labels";
import { doneUnitCount, progressText } from "../../model/progress";
import type { TrackerMode } from "../../model/progress";
import { unitNumberText } from "../../model/units";
import { chipGrid } from "../../theme/tokens";

/** Steps of the position slider over the whole card. */
export const sliderSteps = 1000;

/** The unit list's font size when the page cannot tell it. */
export const fallbackListFontPx = 12;

/** The page count of a card: from a page-measured estimate, else the book's pages. */
export function pageCountOf(card: Card): number | undefined {
  const estimate = card.estimate;
  if (estimate.kind === "derived" && estimate.basis.measure === "pages") {
    return estimate.basis.count;
  }
  return card.source.kind === "book" ? card.source.pages : undefined;
}

/** The fill as a style value: the percentage with one decimal. */
export function fillText(fraction: number): string {
  return `${(fraction * 100).toFixed(1)}%`;
}

export function percentOf(fraction: number): number {
  return Math.round(fraction * 100);
}

export interface TrackerReadout {
  /** The summary text; empty when nothing is to be said. */
  summary: string;
  /** The page number the field shows, when the card counts pages. */
  page?: number;
  sliderLabel?: string;
  sliderValueText?: string;
  barLabel: string;
}

/** The tracker's texts for a fraction, by the first case that applies. */
export function trackerReadout(
  card: Card,
  fraction: number,
  mode: TrackerMode,
  pages: number | undefined,
): TrackerReadout {
  const percent = percentOf(fraction);
  const done = fraction >= 1;
  if (pages !== undefined) {
    const page = Math.round(fraction * pages);
    return {
      summary: "",
      page,
      sliderLabel: "Pages read",
      sliderValueText: `Page ${page} of ${pages}, ${percent}%`,
      barLabel: "Progress",
    };
  }
  if (mode === "units") {
    const units = card.units ?? [];
    return {
      summary: `${doneUnitCount(units)} of ${units.length} completed`,
      barLabel: "Units completed",
    };
  }
  if (mode === "done") {
    return { summary: done ? "Done" : "", barLabel: done ? "Done" : "Progress" };
  }
  const text = progressText(card);
  return {
    summary: text.endsWith("%") ? "" : text,
    sliderLabel: "Position",
    sliderValueText: `${text}, ${percent}%`,
    barLabel: "Played",
  };
}

/** A typed page: rounded and held within the pages; nothing for an empty or non-numeric entry. */
export function pageFromEntry(entry: string, pages: number): number | undefined {
  if (entry.trim() === "") return undefined;
  const value = Number(entry);
  if (!Number.isFinite(value)) return undefined;
  return Math.min(pages, Math.max(0, Math.round(value)));
}

export interface UnitRowText {
  unit: CardUnit;
  /** The check box's accessible name. */
  boxLabel: string;
  title: string;
  hours: string;
}

export interface SectionHeading {
  section: string;
  /** The first and last unit index the heading covers. */
  from: number;
  to: number;
}

export interface UnitListPlan {
  rows: UnitRowText[];
  headings: SectionHeading[];
}

/**
 * The rows and section headings of a unit list. With a uniform label the list is a grid
 * whose cells show the numbers; bare-number titles are named "Unit n" for assistive technology.
 */
export function planUnitList(units: readonly CardUnit[], label: string | undefined): UnitListPlan {
  const rows: UnitRowText[] = [];
  const headings: SectionHeading[] = [];
  units.forEach((unit, index) => {
    const last = headings[headings.length - 1];
    if (unit.section !== undefined && unit.section !== last?.section) {
      headings.push({ section: unit.section, from: index, to: index });
    } else if (last !== undefined && last.section === unit.section) {
      last.to = index;
    }
    const number = unitNumberText(unit.title);
    rows.push({
      unit,
      boxLabel: label === "" ? `Unit ${number}` : unit.title,
      title: label !== undefined ? number : unit.title,
      hours: formatHours(unit.hours),
    });
  });
  return { rows, headings };
}

export interface UnitGrid {
  columns: number;
  rows: number;
}

/** How many rows (and, in a grid, columns) of unit chips fit the list's content box. */
export function unitGridFor(
  room: { widthPx: number; heightPx: number },
  fontPx: number,
  isGrid: boolean,
): UnitGrid {
  const gap = chipGrid.gap * fontPx;
  const rows = Math.floor((room.heightPx + gap) / (chipGrid.row * fontPx + gap));
  const columns = isGrid ? Math.floor((room.widthPx + gap) / (chipGrid.column * fontPx + gap)) : 1;
  return { columns, rows };
}

/** The "more" button's text: "+8" in a grid, "8 more" in a list. */
export function moreText(hidden: number, isGrid: boolean): string {
  return isGrid ? `+${hidden}` : `${hidden} more`;
}

export function moreTooltip(hidden: number): string {
  return `${hidden} more ${hidden === 1 ? "unit" : "units"} in the full view`;
}
