// The summary above the shelf: hours done and remaining, a bound-book bar of the share done,
// the finish estimate and the cards added in the period.
import { createIcon } from "../model/icons";
import { kindIcons } from "../model/kinds";
import { formatHours } from "../model/labels";
import { inDurationText, paceText } from "../tracking/pace";
import type { ProgressReport } from "./progressReport";
import { addedKindText } from "./progressTexts";

function el(tag: string, className: string, text?: string): HTMLElement {
  const element = document.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function end(
  kind: "is-done" | "is-left",
  hours: string,
  label: string,
  under: string,
): HTMLElement {
  const box = el("div", `progress-plan-end ${kind}`);
  const top = el("div", "progress-plan-top");
  // No hours (nothing logged yet) leaves no empty span, whose gap would push the label aside.
  if (hours !== "") top.append(el("span", "progress-plan-hours", hours));
  top.append(el("span", "progress-plan-label", label));
  box.append(top, el("div", "progress-plan-under", under));
  return box;
}

function doneEnd(report: ProgressReport, everLogged: boolean): HTMLElement {
  if (report.doneHours > 0) {
    const parts = [`${report.finished} finished`];
    if (report.pace && report.pace.hoursPerWeek > 0)
      parts.push(`Recent pace: ${paceText(report.pace)}`);
    return end("is-done", formatHours(report.doneHours), "of progress", parts.join(" · "));
  }
  if (everLogged) return end("is-done", "0h", "of progress", "No progress logged for this period.");
  return end(
    "is-done",
    "",
    "Nothing logged yet",
    "Check off a unit, move a progress slider, or mark a card as done.",
  );
}

function leftEnd(report: ProgressReport, now: number): HTMLElement {
  const left = report.leftHours;
  let under = "";
  if (left > 0) {
    if (report.clears !== undefined)
      under = `Estimated finish ${inDurationText(report.clears, now)} at this pace`;
    else if (report.pace) under = "No recent progress";
    else under = "Log progress over 2 weeks to see a finish estimate.";
  }
  return end("is-left", left > 0 ? formatHours(left) : "0h", "remaining", under);
}

/** The share done of what is shown and what remains, 0..1. */
export function doneShare(done: number, left: number): number {
  const total = done + left;
  if (!(total > 0)) return 0;
  return Math.min(1, Math.max(0, done / total));
}

function tome(share: number): HTMLElement {
  const bar = el("div", "progress-tome");
  bar.setAttribute("role", "img");
  bar.setAttribute(
    "aria-label",
    `${Math.round(share * 100)}% of the way through the progress shown and what remains`,
  );
  bar.style.setProperty("--share", String(share));
  bar.append(
    el("span", "progress-tome-spine"),
    el("span", "progress-tome-read"),
    el("span", "progress-ribbon"),
  );
  return bar;
}

function addedLine(report: ProgressReport): HTMLElement {
  const line = el("div", "progress-plan-added");
  if (report.added.length === 0) {
    line.textContent = "No cards added during this period";
    return line;
  }
  line.append(el("span", "progress-plan-added-hours", formatHours(report.addedHours)), " added");
  for (const kind of report.added) {
    const item = el("span", "progress-kind");
    item.append(createIcon(kindIcons[kind.type]), addedKindText(kind));
    line.append(item);
  }
  return line;
}

export function renderSummary(
  into: HTMLElement,
  report: ProgressReport,
  everLogged: boolean,
  now: number,
): void {
  const ends = el("div", "progress-plan-ends");
  ends.append(doneEnd(report, everLogged), leftEnd(report, now));
  into.replaceChildren(
    ends,
    tome(doneShare(report.doneHours, report.leftHours)),
    addedLine(report),
  );
}
