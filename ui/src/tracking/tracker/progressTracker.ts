// The widget with which the user records progress on one card: check boxes for its parts,
// a slider and a page field for a reading position, or one "Mark as done" box. It never
// changes a card itself; it calls the canvas controller, which hands the card back.
import { keepFocusOnPress } from "../../controls/keyButton";
import type { Card, CardUnit } from "../../model/card";
import { formatHours } from "../../model/labels";
import { cardProgress, trackerModeOf, tracksPagePosition } from "../../model/progress";
import { uniformUnitLabel } from "../../model/units";
import { visibleUnitRange } from "../../model/unitRange";
import {
  fallbackListFontPx,
  fillText,
  moreText,
  moreTooltip,
  pageCountOf,
  pageFromEntry,
  percentOf,
  planUnitList,
  sliderSteps,
  trackerReadout,
  unitGridFor,
} from "./trackerText";
import { element } from "../../controls/element";

/** What the tracker calls; the canvas controller, or a pop-out window's stand-in for it. */
export interface TrackerController {
  readonly model: {
    setProgress(cardId: string, fraction: number): void;
    setDone(cardId: string, done: boolean): void;
    toggleUnit(cardId: string, unitId: string): void;
  };
  readonly steps: {
    /** Ends the undo gesture, so that one drag is one undo step. */
    endGesture(): void;
  };
}

interface Heading {
  element: HTMLElement;
  from: number;
  to: number;
}

/** Gives every page field its own id, so that its label points at it. */
let pageFieldCount = 0;

function checkBox(): HTMLInputElement {
  const box = element("input", "tracker-check");
  box.type = "checkbox";
  return box;
}

function unitShapeOf(units: readonly CardUnit[]): string {
  return `${units.map((unit) => unit.id).join(",")}|${uniformUnitLabel(units) ?? ""}`;
}

export class ProgressTracker {
  readonly element: HTMLDivElement;
  card: Card | null = null;
  unitShape = "";
  unitRows: HTMLLabelElement[] = [];
  headings: Heading[] = [];
  room: { widthPx: number; heightPx: number } | null = null;
  shownWindow = "";
  private readonly observer: ResizeObserver | null = null;
  private readonly units = element("div", "tracker-units");
  private readonly more = element("button", "tracker-more");
  private readonly doneRow = element("label", "tracker-unit tracker-done");
  private readonly doneBox = checkBox();
  private readonly doneTitle = element("span", "tracker-unit-title", "Mark as done");
  private readonly foot = element("div", "tracker-foot");
  private readonly slider = element("input", "tracker-position");
  private readonly rail = element("div", "tracker-rail");
  private readonly railFill = element("div", "tracker-rail-fill");
  private readonly pageLabel = element("label", "tracker-page-label", "Page");
  private readonly pageField = element("input", "tracker-page");
  private readonly pageSuffix = element("span", "tracker-page-suffix");
  private readonly summary = element("span", "tracker-summary");
  private readonly percent = element("span", "tracker-percent");

  constructor(
    private readonly controller: TrackerController,
    private readonly onMore?: () => void,
  ) {
    this.element = element("div", "tracker");
    this.buildFoot();
    this.more.type = "button";
    this.more.hidden = true;
    keepFocusOnPress(this.more);
    this.more.addEventListener("click", () => this.onMore?.());
    this.doneRow.append(this.doneBox, this.doneTitle);
    this.doneRow.hidden = true;
    keepFocusOnPress(this.doneRow);
    this.element.append(this.units, this.doneRow, this.foot);
    this.wireEvents();
    if (onMore !== undefined) {
      this.element.classList.add("is-fitted");
      if (typeof ResizeObserver === "function") {
        this.observer = new ResizeObserver((entries) => {
          const box = entries[entries.length - 1]?.contentRect;
          if (box === undefined) return;
          this.room = { widthPx: box.width, heightPx: box.height };
          this.fitUnits();
        });
        this.observer.observe(this.units);
      }
    }
  }

  private buildFoot(): void {
    this.slider.type = "range";
    this.slider.min = "0";
    this.slider.max = String(sliderSteps);
    this.slider.step = "1";
    this.slider.value = "0";
    this.rail.setAttribute("role", "progressbar");
    this.rail.setAttribute("aria-valuemin", "0");
    this.rail.setAttribute("aria-valuemax", "100");
    this.rail.append(this.railFill);
    this.pageField.type = "number";
    this.pageField.min = "0";
    this.pageField.step = "1";
    this.pageField.id = `tracker-page-${pageFieldCount++}`;
    this.pageLabel.htmlFor = this.pageField.id;
    const readout = element("div", "tracker-readout");
    readout.append(this.pageLabel, this.pageField, this.pageSuffix, this.summary, this.percent);
    this.foot.append(this.slider, this.rail, readout);
  }

  private wireEvents(): void {
    this.slider.addEventListener("input", () => {
      const card = this.card;
      if (card === null) return;
      const fraction = Number(this.slider.value) / sliderSteps;
      this.showProgress(card, fraction);
      this.controller.model.setProgress(card.id, fraction);
    });
    this.slider.addEventListener("change", () => this.controller.steps.endGesture());
    this.pageField.addEventListener("change", () => this.commitPage());
    this.pageField.addEventListener("keydown", (event) => {
      // Typing a page must not reach the canvas's keyboard shortcuts.
      event.stopPropagation();
      if (event.key === "Enter") this.pageField.blur();
    });
    this.doneBox.addEventListener("change", () => {
      if (this.card !== null) this.controller.model.setDone(this.card.id, this.doneBox.checked);
    });
    this.units.addEventListener("change", (event) => {
      const target = event.target;
      if (!(target instanceof HTMLInputElement) || this.card === null) return;
      const unitId = target.dataset.unitId;
      if (unitId !== undefined) this.controller.model.toggleUnit(this.card.id, unitId);
    });
  }

  private commitPage(): void {
    const card = this.card;
    const pages = card === null ? undefined : pageCountOf(card);
    if (card === null || pages === undefined || !(pages > 0)) return;
    const page = pageFromEntry(this.pageField.value, pages);
    if (page === undefined) {
      this.setCard(card);
      return;
    }
    this.controller.model.setProgress(card.id, page / pages);
    this.controller.steps.endGesture();
  }

  /** Shows a card: on first show and after every change of the card. */
  setCard(card: Card): void {
    this.card = card;
    const mode = trackerModeOf(card);
    this.element.classList.toggle("has-units", mode === "units");
    const units = card.units ?? [];
    const shape = unitShapeOf(units);
    if (shape !== this.unitShape || this.units.childElementCount === 0) this.buildUnits(units);
    else this.refreshUnits(units);
    this.unitShape = shape;
    this.units.hidden = mode !== "units";
    const sliderShown = tracksPagePosition(card);
    this.slider.hidden = !sliderShown;
    this.rail.hidden = sliderShown;
    const fraction = cardProgress(card);
    const value = String(Math.round(fraction * sliderSteps));
    if (this.slider.value !== value) this.slider.value = value;
    const pages = sliderShown ? pageCountOf(card) : undefined;
    const withPages = pages !== undefined && pages > 0;
    this.pageLabel.hidden = !withPages;
    this.pageField.hidden = !withPages;
    this.pageSuffix.hidden = !withPages;
    this.summary.hidden = withPages;
    if (withPages) {
      this.pageField.max = String(pages);
      this.pageSuffix.textContent = `of ${pages}`;
    }
    this.showProgress(card, fraction);
    this.fitUnits();
  }

  /** Updates every progress display for a fraction, leaving the units alone. */
  showProgress(card: Card, fraction: number): void {
    const mode = trackerModeOf(card);
    const percent = percentOf(fraction);
    const fill = fillText(fraction);
    this.slider.style.setProperty("--fill", fill);
    this.railFill.style.width = fill;
    this.rail.setAttribute("aria-valuenow", String(percent));
    this.percent.textContent = `${percent}%`;
    const done = fraction >= 1;
    this.percent.hidden = mode === "done" && done;
    this.doneRow.hidden = mode !== "done";
    this.doneBox.checked = done;
    this.doneTitle.textContent = done ? "Done" : "Mark as done";
    this.foot.hidden = mode === "done" && (fraction === 0 || done);
    const pages = tracksPagePosition(card) ? pageCountOf(card) : undefined;
    const readout = trackerReadout(
      card,
      fraction,
      mode,
      pages !== undefined && pages > 0 ? pages : undefined,
    );
    this.summary.textContent = readout.summary;
    this.rail.setAttribute("aria-label", readout.barLabel);
    if (readout.sliderLabel !== undefined)
      this.slider.setAttribute("aria-label", readout.sliderLabel);
    if (readout.sliderValueText !== undefined) {
      this.slider.setAttribute("aria-valuetext", readout.sliderValueText);
    }
    if (readout.page !== undefined && document.activeElement !== this.pageField) {
      this.pageField.value = String(readout.page);
    }
  }

  /** Rebuilds the unit list: one row per unit, headings for sections, the "more" button last. */
  buildUnits(units: readonly CardUnit[]): void {
    this.units.replaceChildren();
    this.unitRows = [];
    this.headings = [];
    this.shownWindow = "";
    const label = uniformUnitLabel(units);
    this.units.classList.toggle("is-grid", label !== undefined);
    const plan = planUnitList(units, label);
    let nextHeading = 0;
    plan.rows.forEach((row, index) => {
      const heading = plan.headings[nextHeading];
      if (heading !== undefined && heading.from === index) {
        const made = element("div", "tracker-section", heading.section);
        this.headings.push({ element: made, from: heading.from, to: heading.to });
        this.units.append(made);
        nextHeading++;
      }
      const rowElement = element("label", "tracker-unit");
      const box = checkBox();
      box.checked = row.unit.done;
      box.dataset.unitId = row.unit.id;
      box.setAttribute("aria-label", row.boxLabel);
      rowElement.append(
        box,
        element("span", "tracker-unit-title", row.title),
        element("span", "tracker-unit-hours", row.hours),
      );
      keepFocusOnPress(rowElement);
      this.unitRows.push(rowElement);
      this.units.append(rowElement);
    });
    this.units.append(this.more);
  }

  /** Brings ticks and hours up to date without rebuilding the rows. */
  refreshUnits(units: readonly CardUnit[]): void {
    const byId = new Map(units.map((unit) => [unit.id, unit]));
    for (const row of this.unitRows) {
      const box = row.querySelector<HTMLInputElement>(".tracker-check");
      const unit = box?.dataset.unitId === undefined ? undefined : byId.get(box.dataset.unitId);
      if (box === null || unit === undefined) continue;
      if (box.checked !== unit.done) box.checked = unit.done;
      const hours = row.querySelector(".tracker-unit-hours");
      const text = formatHours(unit.hours);
      if (hours !== null && hours.textContent !== text) hours.textContent = text;
    }
  }

  /** Shows the slice of units that fits the room, around the first unfinished one. */
  fitUnits(): void {
    const units = this.card?.units ?? [];
    if (this.onMore === undefined || this.room === null || units.length === 0) return;
    if (this.units.hidden) return;
    const fontPx = Number.parseFloat(getComputedStyle(this.units).fontSize);
    const isGrid = this.units.classList.contains("is-grid");
    const grid = unitGridFor(this.room, fontPx > 0 ? fontPx : fallbackListFontPx, isGrid);
    const { start, end, hidden } = visibleUnitRange(units, grid.columns, grid.rows);
    const window = `${start}:${end}`;
    if (window === this.shownWindow) return;
    this.shownWindow = window;
    this.unitRows.forEach((row, index) => {
      row.hidden = index < start || index >= end;
    });
    for (const heading of this.headings)
      heading.element.hidden = heading.to < start || heading.from >= end;
    this.more.hidden = hidden === 0;
    if (hidden > 0) {
      this.more.textContent = moreText(hidden, isGrid);
      this.more.title = moreTooltip(hidden);
    }
  }

  dispose(): void {
    this.observer?.disconnect();
  }
}
