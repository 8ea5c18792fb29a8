// A week or a month of the shelf opened as a page: what was finished, what moved and by how
// much, where the work went, what was added, and the work excluded from the totals, with
// the actions that exclude work or include it again.
import { FocusTrap } from "../controls";
import { createIcon, createCloseButton } from "../model/icons";
import { kindLabels } from "../model/kinds";
import { formatHours } from "../model/labels";
import { aspectForKind } from "../model/sizes";
import { cardThumb } from "./focusPage";
import { monthNames } from "../tracking/pace";
import type { ProgressCorrection } from "../tracking/progressLog";
import {
  hasActivity,
  placeTotals,
  weekSpan,
  type ReportLine,
  type ReportMonth,
  type ReportWeek,
} from "./progressReport";
import {
  addedKindText,
  countText,
  lineKind,
  lineTitle,
  monthTitle,
  progressDeltaText,
  weekRangeText,
  weekTitle,
} from "./progressTexts";

export type OpenedPage = { kind: "week" | "month"; index: number };

/** Month-page week bars stand at this share of the shelf's scale. */
const miniWeekScale = 0.3;
const minMiniWeekPx = 3;

const excludeTip =
  "Use this for progress made before this week. Excludes it from this week's hours and your pace.";
const asideNotes = {
  week: "Progress made earlier and logged this week. Excluded from this week's hours and your pace.",
  month:
    "Progress made before the week it was logged in. Excluded from this month's hours and your pace.",
};
const includeTips = {
  week: "Count this progress toward this week's hours and your pace.",
  month: "Count this progress toward this month's hours and your pace.",
};

export interface PagesHost {
  weeks(): readonly ReportWeek[];
  months(): readonly ReportMonth[];
  pxPerHour(): number;
  now(): number;
  /** A week page also selects its week on the shelf. */
  selectWeek(index: number): void;
  correct(line: ReportLine, corrections: ProgressCorrection[]): void;
  paintCovers(): void;
}

function el(tag: string, className: string, text?: string): HTMLElement {
  const element = document.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function actionButton(className: string, label: string, onClick: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.textContent = label;
  button.addEventListener("click", onClick);
  return button;
}

export class ProgressPages {
  readonly veil = el("div", "progress-report");
  private readonly frame = el("div", "progress-book");
  private readonly earlier = actionButton("progress-back progress-earlier", "", () =>
    this.turn(-1),
  );
  private readonly later = actionButton("progress-back progress-later", "", () => this.turn(1));
  private readonly scroll = el("div", "progress-scroll");
  /** Tab stays in the open page, as in every sheet laid over a view. */
  private readonly focusTrap = new FocusTrap(this.frame);
  opened: OpenedPage | null = null;

  constructor(private readonly host: PagesHost) {
    this.veil.hidden = true;
    this.frame.setAttribute("role", "dialog");
    const bar = el("div", "progress-bar");
    const close = createCloseButton("Back to the weeks (Esc)", () => this.closeReport());
    close.className = "progress-close";
    bar.append(this.earlier, this.later, close);
    this.frame.append(bar, this.scroll);
    this.veil.append(this.frame);
    this.veil.addEventListener("pointerdown", (event) => {
      if (event.target === this.veil) this.closeReport();
    });
  }

  get scrollTop(): number {
    return this.scroll.scrollTop;
  }

  set scrollTop(value: number) {
    this.scroll.scrollTop = value;
  }

  show(page: OpenedPage): void {
    const list = page.kind === "week" ? this.host.weeks() : this.host.months();
    if (page.index < 0 || page.index >= list.length) return;
    this.opened = page;
    this.scroll.replaceChildren(
      page.kind === "week"
        ? this.weekPage(this.host.weeks()[page.index])
        : this.monthPage(this.host.months()[page.index]),
    );
    this.scroll.scrollTop = 0;
    this.nameNeighbours(page, list.length);
    if (page.kind === "week") this.host.selectWeek(page.index);
    this.veil.hidden = false;
    this.focusTrap.open();
    this.host.paintCovers();
  }

  closeReport(): void {
    this.opened = null;
    this.focusTrap.close();
    this.veil.hidden = true;
    this.scroll.replaceChildren();
  }

  turn(step: number): void {
    if (this.opened === null) return;
    this.show({ kind: this.opened.kind, index: this.opened.index + step });
  }

  private nameNeighbours(page: OpenedPage, count: number): void {
    const name = (index: number) => {
      if (page.kind === "week") {
        const week = this.host.weeks()[index];
        return week.current ? "This week" : weekRangeText(week.start);
      }
      return monthNames[this.host.months()[index].month];
    };
    const set = (
      button: HTMLButtonElement,
      index: number,
      fallback: string,
      arrowFirst: boolean,
    ) => {
      const exists = index >= 0 && index < count;
      button.disabled = !exists;
      const text = exists ? name(index) : fallback;
      const arrow = createIcon(arrowFirst ? "left" : "right");
      if (arrowFirst) button.replaceChildren(arrow, text);
      else button.replaceChildren(text, arrow);
    };
    set(this.earlier, page.index - 1, "Previous", true);
    set(this.later, page.index + 1, "Next", false);
  }

  private frameOf(title: string, hours: number, parts: string[]): HTMLElement {
    const page = el("article", "progress-page");
    const kindLine = el("div", "progress-kind-line");
    kindLine.append(createIcon("calendar"), title);
    const heading = el("h2", "progress-page-title");
    if (hours > 0)
      heading.append(formatHours(hours), " ", el("small", "progress-got", "of progress"));
    else heading.textContent = "No progress counted";
    page.append(kindLine, heading, el("p", "progress-where", parts.filter(Boolean).join(" · ")));
    return page;
  }

  private weekPage(week: ReportWeek): HTMLElement {
    const now = this.host.now();
    const finished = week.lines.filter((line) => line.finished);
    const others = week.lines.filter((line) => !line.finished);
    const parts = [
      finished.length > 0 ? `${finished.length} finished` : "",
      others.length === 0
        ? ""
        : finished.length > 0
          ? `progress on ${countText(others.length, "other card", "other cards")}`
          : `Progress on ${countText(others.length, "card", "cards")}`,
      canvasesText(week.lines),
    ];
    const title = weekTitle(week.start, now) + (week.current ? " · so far" : "");
    const page = this.frameOf(title, week.hours, parts);
    const exclude = (line: ReportLine) => {
      const span = weekSpan(week.start, this.host.now());
      this.host.correct(line, [{ kind: "set-aside", ...span }]);
    };
    const action = { label: "Exclude from totals", tip: excludeTip, run: exclude };
    this.section(page, "Finished", finished, { delta: true, action });
    this.section(page, "Progress updates", others, { delta: true, action });
    this.tail(page, week, "week");
    return page;
  }

  private monthPage(month: ReportMonth): HTMLElement {
    const weeksWithLines = month.weeks.filter((week) => week.lines.length > 0).length;
    const finished = month.lines.filter((line) => line.finished);
    const parts = [
      weeksWithLines === 0 ? "" : countText(weeksWithLines, "week", "weeks"),
      finished.length > 0 ? `${finished.length} finished` : "",
      canvasesText(month.lines),
    ];
    const page = this.frameOf(monthTitle(month.year, month.month), month.hours, parts);
    page.append(el("h3", "progress-heading", "Weeks in this month"), this.miniWeeks(month));
    this.section(page, "Finished", finished, {});
    this.section(
      page,
      "Most progress",
      month.lines.filter((line) => !line.finished),
      {},
    );
    this.tail(page, month, "month");
    return page;
  }

  private miniWeeks(month: ReportMonth): HTMLElement {
    const row = el("div", "progress-mini-weeks");
    for (const week of month.weeks) {
      if (!hasActivity(week)) {
        row.append(el("span", "progress-gap"));
        continue;
      }
      const index = this.host.weeks().indexOf(week);
      const mini = document.createElement("button");
      mini.type = "button";
      mini.className = "progress-mini-week";
      const bar = el("span", "progress-mini-card");
      const height = Math.max(
        minMiniWeekPx,
        Math.round(week.hours * this.host.pxPerHour() * miniWeekScale),
      );
      bar.style.height = `${height}px`;
      mini.append(
        bar,
        el("span", "progress-mini-label", week.current ? "So far" : weekRangeText(week.start)),
      );
      mini.addEventListener("click", () => this.show({ kind: "week", index }));
      row.append(mini);
    }
    return row;
  }

  private tail(page: HTMLElement, period: ReportWeek | ReportMonth, kind: "week" | "month"): void {
    this.places(page, period.lines);
    this.added(page, period.added);
    if (period.setAside.length === 0) return;
    page.append(
      el("h3", "progress-heading", "Excluded from totals"),
      el("p", "progress-aside-note", asideNotes[kind]),
    );
    const include = (line: ReportLine) =>
      this.host.correct(
        line,
        (line.froms ?? []).map((from) => ({ kind: "restored", from })),
      );
    const list = el("div", "progress-rows");
    for (const line of period.setAside)
      list.append(
        this.row(line, {
          delta: true,
          aside: true,
          action: { label: "Include in totals", tip: includeTips[kind], run: include },
        }),
      );
    page.append(list);
  }

  private places(page: HTMLElement, lines: readonly ReportLine[]): void {
    const places = placeTotals(lines);
    const largest = places[0]?.hours ?? 0;
    if (!(largest > 0)) return;
    page.append(el("h3", "progress-heading", "Progress by canvas and group"));
    const list = el("div", "progress-places");
    for (const place of places) {
      const row = el("div", "progress-place");
      const bar = el("span", "progress-place-bar");
      const fill = el("span", "progress-place-fill");
      fill.style.width = `${Math.max(3, Math.round((place.hours / largest) * 100))}%`;
      bar.append(fill);
      const name = place.group ? `${place.canvasTitle} › ${place.group}` : place.canvasTitle;
      row.append(
        el("span", "progress-place-name", name),
        bar,
        el("span", "progress-place-hours", formatHours(place.hours)),
      );
      list.append(row);
    }
    page.append(list);
  }

  private added(page: HTMLElement, added: ReportWeek["added"]): void {
    if (added.length === 0) return;
    const hours = added.reduce((sum, kind) => sum + kind.hours, 0);
    page.append(
      el("h3", "progress-heading", "Added"),
      el(
        "p",
        "progress-added",
        `${added.map(addedKindText).join(", ")} · ${formatHours(hours)} added`,
      ),
    );
  }

  private section(
    page: HTMLElement,
    heading: string,
    lines: readonly ReportLine[],
    options: { delta?: boolean; action?: RowAction },
  ): void {
    if (lines.length === 0) return;
    const list = el("div", "progress-rows");
    for (const line of lines) list.append(this.row(line, options));
    page.append(el("h3", "progress-heading", heading), list);
  }

  private row(
    line: ReportLine,
    options: { delta?: boolean; aside?: boolean; action?: RowAction },
  ): HTMLElement {
    const row = el("div", "progress-row");
    if (options.aside) row.classList.add("is-aside");
    const kind = lineKind(line);
    const slot = kind === undefined ? el("div", "now-thumb-slot") : cardThumb(undefined, kind);
    const thumb = slot.querySelector<HTMLElement>(".now-thumb");
    if (thumb && kind !== undefined) {
      thumb.style.aspectRatio = String(aspectForKind(kind));
      if (line.card?.cover !== undefined) thumb.dataset.cover = line.cardId;
    }
    const text = el("div", "progress-row-text");
    const title = el("div", "progress-row-title", lineTitle(line));
    if (line.finished) title.append(createIcon("check"));
    const under = [
      kind ? kindLabels[kind] : "",
      !line.card && line.title?.trim() ? "since deleted" : "",
      options.delta && (options.aside || !line.finished) ? (progressDeltaText(line) ?? "") : "",
      line.group ? `${line.canvasTitle} › ${line.group}` : line.canvasTitle,
    ];
    text.append(title, el("div", "progress-row-under", under.filter(Boolean).join(" · ")));
    row.append(slot, text, el("span", "progress-row-hours", formatHours(line.hours)));
    const action = options.action;
    if (action) {
      row.classList.add("has-action");
      const button = actionButton("progress-row-action", action.label, () => action.run(line));
      button.title = action.tip;
      row.append(button);
    }
    return row;
  }
}

interface RowAction {
  label: string;
  tip: string;
  run(line: ReportLine): void;
}

function canvasesText(lines: readonly ReportLine[]): string {
  const titles = new Set(lines.map((line) => line.canvasTitle));
  if (titles.size > 1) return `${titles.size} canvases`;
  return [...titles][0] ?? "";
}
