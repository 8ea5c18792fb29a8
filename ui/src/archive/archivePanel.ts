// The Archive: a sheet over the canvas listing the open canvas's archived cards in a table
// sorted by any column, from which cards go back on the canvas or are deleted for good.
import type { CanvasController } from "../canvas/controller";
import { FocusTrap, keepFocusOnPress, keepFocusPlace } from "../controls";
import type { Card } from "../model/card";
import { displayKind } from "../model/card";
import { createCloseButton, createIcon } from "../model/icons";
import type { IconName } from "../model/iconPaths";
import { kindIcons, kindLabels } from "../model/kinds";
import { formatHours } from "../model/labels";
import { cardProgress, isCardDone } from "../model/progress";
import { element } from "../controls/element";
import { madeOnce } from "../model/madeOnce";

/** One archived card with when it was archived and the title of the group it was in. */
export interface ArchiveEntry {
  card: Card;
  archivedAt: string;
  group?: string;
}

export interface ArchiveHooks {
  /** The open canvas's archived cards. */
  list(): Promise<ArchiveEntry[]>;
  /** Deletes one archived card for good. */
  remove(cardId: string): Promise<void> | void;
}

/** What the panel asks of the canvas. */
export type ArchiveCanvas = {
  readonly model: Pick<CanvasController["model"], "restoreArchived">;
  readonly motion: Pick<CanvasController["motion"], "fitCards">;
  readonly view: Pick<CanvasController["view"], "setSelection">;
};

export type ArchiveColumn = "title" | "kind" | "hours" | "progress" | "group" | "date";

interface ColumnSpec {
  id: ArchiveColumn;
  header: string;
  numeric: boolean;
  key(entry: ArchiveEntry): string | number;
}

export const archiveColumns: readonly ColumnSpec[] = [
  { id: "title", header: "Title", numeric: false, key: (e) => e.card.title.toLowerCase() },
  { id: "kind", header: "Kind", numeric: false, key: (e) => kindLabels[displayKind(e.card)] },
  { id: "hours", header: "Hours", numeric: true, key: (e) => e.card.hours },
  { id: "progress", header: "Progress", numeric: true, key: (e) => cardProgress(e.card) },
  { id: "group", header: "Group", numeric: false, key: (e) => (e.group ?? "").toLowerCase() },
  { id: "date", header: "Archived", numeric: false, key: (e) => e.archivedAt },
];

/** Longer titles are cut in the delete question, so that it stays one short sentence. */
export const questionTitleMax = 48;

export const emptyArchiveText = "No archived cards yet. Right-click a card and choose Archive.";
export const archiveFailedText = "The archive couldn't be read.";

const startsDescending: ReadonlySet<ArchiveColumn> = new Set(["hours", "progress", "date"]);

export interface ArchiveSort {
  column: ArchiveColumn;
  descending: boolean;
}

/** The sort after a press on a column's header. */
export function nextSort(sort: ArchiveSort, column: ArchiveColumn): ArchiveSort {
  if (sort.column === column) return { column, descending: !sort.descending };
  return { column, descending: startsDescending.has(column) };
}

/** The entries in the sort's order; ties go by archive time, oldest first, either way. */
export function sortEntries(entries: readonly ArchiveEntry[], sort: ArchiveSort): ArchiveEntry[] {
  const spec = archiveColumns.find((c) => c.id === sort.column) ?? archiveColumns[5]!;
  const compare = (a: ArchiveEntry, b: ArchiveEntry): number => {
    const x = spec.key(a);
    const y = spec.key(b);
    if (typeof x === "number" && typeof y === "number") return x - y;
    return String(x).localeCompare(String(y));
  };
  return [...entries].sort((a, b) => {
    const order = sort.descending ? -compare(a, b) : compare(a, b);
    return order !== 0 ? order : a.archivedAt.localeCompare(b.archivedAt);
  });
}

/** The title as the delete question names the card. */
export function questionTitle(title: string): string {
  const trimmed = title.trim();
  if (trimmed === "") return "this card";
  const chars = [...trimmed];
  if (chars.length <= questionTitleMax) return trimmed;
  return (
    chars
      .slice(0, questionTitleMax - 1)
      .join("")
      .trimEnd() + "…"
  );
}

const dateFormat = madeOnce(
  () => new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" }),
);

/** "Oct 1, 2026", or nothing when the text is not a date. */
export function archiveDate(text: string): string {
  const time = Date.parse(text);
  return Number.isNaN(time) ? "" : dateFormat().format(new Date(time));
}

export function progressText(card: Card): string {
  return isCardDone(card) ? "Done" : `${Math.round(cardProgress(card) * 100)}%`;
}

function flatButton(label: string, icon: IconName | undefined, onClick: () => void) {
  const button = element("button", "flat");
  button.type = "button";
  if (icon) button.append(createIcon(icon));
  const text = document.createElement("span");
  text.textContent = label;
  button.append(text);
  keepFocusOnPress(button);
  button.addEventListener("click", onClick);
  return button;
}

export class ArchivePanel {
  readonly element: HTMLDivElement;
  private readonly count: HTMLSpanElement;
  private readonly body: HTMLDivElement;
  private entries: ArchiveEntry[] = [];
  private sort: ArchiveSort = { column: "date", descending: true };
  private readonly restored: string[] = [];
  private confirming: string | undefined;
  private failed = false;
  private open_ = false;
  /** Lets only the latest list request fill the panel. */
  private loadToken = 0;
  private readonly focusTrap: FocusTrap;

  constructor(
    parent: HTMLElement,
    private readonly app: ArchiveCanvas,
    private readonly hooks: ArchiveHooks,
  ) {
    this.element = element("div", "archive");
    this.element.hidden = true;
    const panel = element("div", "archive-panel");
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-label", "Archive");
    const head = element("div", "archive-head");
    this.count = element("span", "archive-count");
    head.append(
      element("h2", "archive-title", "Archive"),
      this.count,
      createCloseButton("Back to the canvas (Esc)", () => this.close()),
    );
    this.body = element("div", "archive-body");
    panel.append(head, this.body);
    this.element.append(panel);
    this.focusTrap = new FocusTrap(panel);
    this.element.addEventListener("pointerdown", (event) => {
      if (event.target === this.element) this.close();
    });
    parent.append(this.element);
  }

  get isOpen(): boolean {
    return this.open_;
  }

  open(): void {
    if (this.open_) return;
    this.open_ = true;
    this.restored.length = 0;
    this.confirming = undefined;
    this.failed = false;
    this.element.hidden = false;
    // Also takes the keyboard from a card's writer left open behind the sheet.
    this.focusTrap.open();
    requestAnimationFrame(() => {
      if (this.open_) this.element.classList.add("is-open");
    });
    this.render();
    const token = ++this.loadToken;
    const wanted = () => token === this.loadToken && this.open_;
    this.hooks.list().then(
      (entries) => {
        if (!wanted()) return;
        this.entries = entries;
        this.render();
      },
      (error: unknown) => {
        console.error("The archive could not be listed:", error);
        if (!wanted()) return;
        this.failed = true;
        this.render();
      },
    );
  }

  close(): void {
    if (!this.open_) return;
    this.open_ = false;
    this.element.classList.remove("is-open");
    this.element.hidden = true;
    this.focusTrap.close();
    this.entries = [];
    this.confirming = undefined;
    if (this.restored.length > 0) {
      const ids = [...this.restored];
      this.app.view.setSelection(ids);
      this.app.motion.fitCards(ids);
    }
  }

  restore(entry: ArchiveEntry): void {
    this.app.model.restoreArchived(entry.card);
    this.restored.push(entry.card.id);
    this.drop(entry);
  }

  remove(entry: ArchiveEntry): void {
    this.confirming = undefined;
    this.drop(entry);
    Promise.resolve(this.hooks.remove(entry.card.id)).catch((error: unknown) =>
      console.error("The archived card could not be deleted:", error),
    );
  }

  sortBy(column: ArchiveColumn): void {
    this.sort = nextSort(this.sort, column);
    this.render();
  }

  sorted(): ArchiveEntry[] {
    return sortEntries(this.entries, this.sort);
  }

  private drop(entry: ArchiveEntry): void {
    this.entries = this.entries.filter((e) => e !== entry);
    this.render();
  }

  render(): void {
    keepFocusPlace(this.body, () => this.renderBody());
  }

  private renderBody(): void {
    const n = this.entries.length;
    this.count.textContent = n === 0 ? "" : n === 1 ? "1 card" : `${n} cards`;
    if (this.failed) {
      this.body.replaceChildren(element("p", "archive-empty is-failed", archiveFailedText));
      return;
    }
    if (n === 0) {
      this.body.replaceChildren(element("p", "archive-empty", emptyArchiveText));
      return;
    }
    const table = element("table", "archive-table");
    const head = document.createElement("tr");
    for (const column of archiveColumns) head.append(this.header(column));
    head.append(document.createElement("th"));
    const thead = document.createElement("thead");
    thead.append(head);
    const tbody = document.createElement("tbody");
    tbody.append(...this.sorted().map((entry) => this.row(entry)));
    table.append(thead, tbody);
    this.body.replaceChildren(table);
  }

  private header(column: ColumnSpec): HTMLTableCellElement {
    const th = document.createElement("th");
    if (column.numeric) th.className = "is-numeric";
    const button = element("button", "archive-sort", column.header);
    button.type = "button";
    if (this.sort.column === column.id) {
      button.classList.add("is-sorted");
      button.append(element("span", "archive-sort-mark", this.sort.descending ? "↓" : "↑"));
    }
    keepFocusOnPress(button);
    button.addEventListener("click", () => this.sortBy(column.id));
    th.append(button);
    return th;
  }

  row(entry: ArchiveEntry): HTMLTableRowElement {
    const { card } = entry;
    const tr = element("tr", "archive-row");
    const cell = (text: string, numeric = false) => {
      const td = element("td", numeric ? "is-numeric" : "", text);
      tr.append(td);
      return td;
    };
    const title = element("td", "archive-cell-title");
    const name = document.createElement("span");
    name.textContent = card.title.trim() || "Untitled card";
    title.append(createIcon(kindIcons[displayKind(card)]), name);
    tr.append(title);
    cell(kindLabels[displayKind(card)]);
    cell(formatHours(card.hours), true);
    cell(progressText(card), true);
    cell(entry.group ?? "");
    cell(archiveDate(entry.archivedAt));
    const actions = element("td", "archive-cell-actions");
    actions.append(this.actions(entry));
    tr.append(actions);
    return tr;
  }

  actions(entry: ArchiveEntry): HTMLDivElement {
    const box = element("div", "archive-actions");
    if (this.confirming !== entry.card.id) {
      const restore = flatButton("Restore", "restore", () => this.restore(entry));
      restore.title = "Restore to canvas";
      const remove = flatButton("Delete", "trash", () => {
        this.confirming = entry.card.id;
        this.render();
      });
      remove.title = "Delete permanently";
      remove.classList.add("is-danger");
      box.append(restore, remove);
      return box;
    }
    box.classList.add("is-confirming");
    const question = element(
      "span",
      "confirm-text",
      `Permanently delete “${questionTitle(entry.card.title)}”?`,
    );
    const confirm = element("button", "confirm-button is-danger", "Delete");
    confirm.type = "button";
    confirm.addEventListener("click", () => this.remove(entry));
    const cancel = element("button", "confirm-button", "Cancel");
    cancel.type = "button";
    cancel.addEventListener("click", () => {
      this.confirming = undefined;
      this.render();
    });
    box.append(question, confirm, cancel);
    requestAnimationFrame(() => {
      if (confirm.isConnected) confirm.focus();
    });
    return box;
  }
}
