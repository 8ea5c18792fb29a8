// The element tree of a close-up card, made once per card; the card only fills it in.
import { createKeyButton } from "../../controls/keyButton";
import { createIcon } from "../../model/icons";
import { createDoneMarkSvg } from "./doneMarkSvg";

export const floorHoverText =
  "The smallest card size is 5 minutes. Anything shorter is shown and counted as 5 minutes.";

export const unitsPlaceholder = "Enter one unit per line, or type a range like Chapter 1-20.";

/** Rows of the parts editor's text area. */
const editorRows = 6;

export interface NearParts {
  element: HTMLDivElement;
  fill: HTMLDivElement;
  fillLine: HTMLDivElement;
  panel: HTMLDivElement;
  kindIcon: HTMLSpanElement;
  kindLabel: HTMLSpanElement;
  now: HTMLSpanElement;
  out: HTMLSpanElement;
  hours: HTMLSpanElement;
  floor: HTMLSpanElement;
  clip: HTMLSpanElement;
  clipCount: HTMLSpanElement;
  title: HTMLDivElement;
  byline: HTMLDivElement;
  /** Why a failed card has no time. */
  reason: HTMLDivElement;
  text: HTMLDivElement;
  writer: HTMLDivElement;
  editor: HTMLDivElement;
  editorText: HTMLTextAreaElement;
  editorSummary: HTMLDivElement;
  apply: HTMLButtonElement;
  cancel: HTMLButtonElement;
  help: HTMLButtonElement;
  next: HTMLDivElement;
  nextTitle: HTMLSpanElement;
  nextHours: HTMLSpanElement;
  status: HTMLDivElement;
  statusText: HTMLSpanElement;
  statusPercent: HTMLSpanElement;
  done: SVGSVGElement;
}

function div(className: string): HTMLDivElement {
  const made = document.createElement("div");
  made.className = className;
  return made;
}

function span(className: string, text?: string): HTMLSpanElement {
  const made = document.createElement("span");
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function hiddenTag(className: string, icon: "star" | "popOut", title: string): HTMLSpanElement {
  const tag = span(className);
  tag.append(createIcon(icon));
  tag.title = title;
  tag.hidden = true;
  return tag;
}

function buildEditor(
  parts: Pick<NearParts, "editorText" | "editorSummary" | "apply" | "cancel" | "help">,
): HTMLDivElement {
  const editor = div("near-editor");
  editor.hidden = true;
  const actions = div("near-editor-actions");
  actions.append(parts.apply, parts.cancel, parts.help);
  editor.append(parts.editorText, parts.editorSummary, actions);
  return editor;
}

/** Builds the tree around the tracker's element, which the panel holds after the editor. */
export function buildNearParts(cardId: string, trackerElement: HTMLElement): NearParts {
  const element = div("near-card");
  element.dataset.cardId = cardId;
  const editorText = document.createElement("textarea");
  editorText.className = "near-editor-text";
  editorText.rows = editorRows;
  editorText.placeholder = unitsPlaceholder;
  const help = createKeyButton({ title: "How to enter units", icon: "help", size: "card" });
  help.classList.add("near-editor-help");
  const parts: NearParts = {
    element,
    fill: div("near-fill"),
    fillLine: div("near-fill-line"),
    panel: div("near-panel"),
    kindIcon: span("near-kind-icon"),
    kindLabel: span("near-kind-label"),
    now: hiddenTag("near-now", "star", "In Focus"),
    out: hiddenTag("near-out", "popOut", "Open on the desktop"),
    hours: span("near-hours"),
    floor: span("near-floor", "!"),
    clip: span("near-clip"),
    clipCount: span("near-clip-count"),
    title: div("near-title"),
    byline: div("near-byline"),
    reason: div("near-reason"),
    text: div("near-text"),
    writer: div("near-writer"),
    editor: div("near-editor"),
    editorText,
    editorSummary: div("near-editor-summary"),
    apply: createKeyButton({ label: "Apply", kind: "primary", size: "card" }),
    cancel: createKeyButton({ label: "Cancel", size: "card" }),
    help,
    next: div("near-next"),
    nextTitle: span("near-next-title"),
    nextHours: span("near-next-hours"),
    status: div("near-status"),
    statusText: span("near-status-text"),
    statusPercent: span("near-status-percent"),
    done: createDoneMarkSvg(),
  };
  parts.editor = buildEditor(parts);
  parts.floor.title = floorHoverText;
  parts.floor.hidden = true;
  parts.clip.append(createIcon("paperclip"), parts.clipCount);
  parts.clip.hidden = true;
  parts.writer.hidden = true;
  parts.reason.hidden = true;
  const kind = div("near-kind");
  kind.append(
    parts.kindIcon,
    parts.kindLabel,
    parts.now,
    parts.out,
    parts.hours,
    parts.floor,
    parts.clip,
  );
  const nextRow = div("near-next-row");
  nextRow.append(parts.nextTitle, parts.nextHours);
  parts.next.append(span("near-next-label", "Next"), nextRow);
  parts.status.append(parts.statusText, parts.statusPercent);
  parts.panel.append(
    kind,
    parts.title,
    parts.byline,
    parts.reason,
    parts.text,
    parts.writer,
    parts.editor,
    trackerElement,
    parts.next,
    parts.status,
  );
  const front = div("near-face near-front");
  front.append(parts.fill, parts.fillLine, parts.panel, parts.done);
  const faces = div("near-faces");
  faces.append(front);
  element.append(faces);
  return parts;
}
