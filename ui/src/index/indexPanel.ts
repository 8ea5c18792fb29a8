// The Index: a side panel listing every card of the open canvas in sections, in one of five
// orders. A click flies to a card, a double-click opens it, the arrow keys walk the cards.
import {
  SwitchControl,
  createKeyButton,
  setKeyPressed,
  setTooltip,
  type SwitchHandle,
} from "../controls";
import type { TooltipContent } from "../controls/tooltip";
import { displayKind, type Card } from "../model/card";
import { createIcon } from "../model/icons";
import { kindIcons } from "../model/kinds";
import { formatHours } from "../model/labels";
import { cardLeftHours, cardProgress, isCardDone } from "../model/progress";
import type { Point } from "../model/rect";
import type { Scene } from "../model/scene";
import { cardCountText, percentDone } from "../canvas/view/groupText";
import { monthNames } from "../tracking/pace";
import { indexOrders, indexSections, type IndexOrder, type IndexSection } from "./indexSections";
import { element } from "../controls/element";

export const emptyIndexText = "No cards on this canvas yet.";
/** Room kept above a row scrolled into view, for the sticky section head. */
const stickyHeadPx = 64;

/** What the Index needs of the canvas controller. */
export interface IndexController {
  readonly scene: Scene;
  readonly selectedId: string | null;
  readonly view: { select(id: string | null): void };
  readonly motion: { fitCard(id: string): void };
  readonly content: { openCard(id: string, page: "content"): void };
  onCardChange(listener: () => void): void;
  onCardRemove(listener: () => void): void;
  onGroupsChange(listener: () => void): void;
  onNowChange(listener: () => void): void;
  onFrame(listener: () => void): void;
}

export interface IndexHooks {
  openMenu(cardId: string, point: Point): void;
}

function addedText(card: Card): string | undefined {
  const at = new Date(card.createdAt);
  if (Number.isNaN(at.getTime())) return undefined;
  return `Added ${monthNames[at.getMonth()]} ${at.getDate()}, ${at.getFullYear()}`;
}

export class IndexPanel {
  readonly element: HTMLDivElement;
  private readonly context: HTMLDivElement;
  private readonly list: HTMLDivElement;
  private readonly orders: SwitchHandle<IndexOrder>;
  private open = false;
  order: IndexOrder = "groups";
  readonly folded = new Set<string>();
  private rows = new Map<string, HTMLElement>();
  private shownKey = "";
  private shownSelection: string | null = null;
  private scheduled = false;
  private canvasTitle = "";
  private readonly listeners: ((open: boolean) => void)[] = [];

  constructor(
    private readonly stage: HTMLElement,
    private readonly controller: IndexController,
    private readonly hooks: IndexHooks,
  ) {
    this.element = element("div", "index-panel");
    this.element.id = "index-panel";
    this.element.hidden = true;
    const head = element("div", "index-head");
    const heading = element("div", "index-heading");
    const title = document.createElement("h2");
    title.textContent = "Index";
    this.context = element("div", "index-context");
    heading.append(title, this.context);
    this.orders = SwitchControl<IndexOrder>({
      name: "Order the index",
      size: "panel",
      choices: indexOrders,
      value: this.order,
      onChoose: (order) => this.setOrder(order),
    });
    this.orders.element.classList.add("index-orders");
    head.append(heading, this.orders.element);
    this.list = element("div", "index-list");
    this.list.tabIndex = 0;
    this.list.setAttribute("role", "list");
    this.list.addEventListener("keydown", (event) => this.onKey(event));
    this.element.append(head, this.list);
    stage.append(this.element);
    const refresh = () => this.refresh();
    controller.onCardChange(refresh);
    controller.onCardRemove(refresh);
    controller.onGroupsChange(refresh);
    controller.onNowChange(refresh);
    controller.onFrame(() => this.followSelection());
  }

  get isOpen(): boolean {
    return this.open;
  }

  onVisibilityChange(listener: (open: boolean) => void): void {
    this.listeners.push(listener);
  }

  toggle(): void {
    if (this.open) this.hide();
    else this.show();
  }

  show(): void {
    if (this.open) return;
    this.open = true;
    this.element.hidden = false;
    this.stage.classList.add("has-index");
    this.refresh();
    for (const listener of this.listeners) listener(true);
  }

  hide(): void {
    if (!this.open) return;
    this.open = false;
    this.element.hidden = true;
    this.stage.classList.remove("has-index");
    for (const listener of this.listeners) listener(false);
  }

  setCanvasTitle(title: string): void {
    this.canvasTitle = title;
    this.refresh();
  }

  setOrder(order: IndexOrder): void {
    this.order = order;
    this.orders.set(order);
    this.refresh();
  }

  refresh(): void {
    if (!this.open || this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      if (this.open) this.render();
    });
  }

  private renderKey(sections: IndexSection[]): string {
    const now = new Set(this.controller.scene.now);
    return JSON.stringify([
      this.canvasTitle,
      this.order,
      [...this.folded].sort(),
      sections.map((s) => [
        s.key,
        s.title,
        s.hours,
        s.doneHours,
        s.cards.map((c) => [c.id, c.title, c.hours, cardProgress(c), now.has(c.id)]),
      ]),
    ]);
  }

  render(): void {
    const sections = indexSections(this.controller.scene, this.order);
    const key = this.renderKey(sections);
    if (key === this.shownKey) return;
    this.shownKey = key;
    this.orders.set(this.order);
    const count = sections.reduce((n, s) => n + s.cards.length, 0);
    this.context.textContent = [this.canvasTitle, count > 0 ? cardCountText(count) : ""]
      .filter((text) => text !== "")
      .join(" · ");
    this.rows = new Map();
    if (count === 0) {
      this.list.replaceChildren(element("p", "index-empty"));
      this.list.firstElementChild!.textContent = emptyIndexText;
    } else {
      const now = new Set(this.controller.scene.now);
      this.list.replaceChildren(...sections.map((s) => this.sectionElement(s, now)));
    }
    this.shownSelection = null;
    this.followSelection();
  }

  private sectionElement(section: IndexSection, now: Set<string>): HTMLElement {
    const block = element("div", "index-group");
    const folded = this.folded.has(section.key);
    if (section.title !== "") block.append(this.sectionHead(section, folded));
    if (!folded) {
      for (const card of section.cards) {
        const row = this.row(card, now.has(card.id));
        this.rows.set(card.id, row);
        block.append(row);
      }
    }
    return block;
  }

  private sectionHead(section: IndexSection, folded: boolean): HTMLButtonElement {
    const head = element("button", "index-section");
    head.type = "button";
    head.classList.toggle("is-folded", folded);
    head.setAttribute("aria-expanded", folded ? "false" : "true");
    const title = element("span", "index-section-title");
    title.textContent = section.title;
    const stats = element("span", "index-section-stats");
    const percent = percentDone(section.doneHours, section.hours);
    stats.textContent = `${cardCountText(section.cards.length)} · ${percent}% complete`;
    const hours = element("span", "index-section-hours");
    hours.textContent = formatHours(section.hours);
    head.append(createIcon("chevron"), title, stats, hours);
    head.addEventListener("mousedown", (event) => event.preventDefault());
    head.addEventListener("click", () => {
      if (this.folded.has(section.key)) this.folded.delete(section.key);
      else this.folded.add(section.key);
      this.render();
    });
    return head;
  }

  private row(card: Card, inFocus: boolean): HTMLElement {
    const row = element("div", "index-row");
    row.setAttribute("role", "listitem");
    row.dataset.cardId = card.id;
    const done = isCardDone(card);
    row.classList.toggle("is-done", done);
    row.classList.toggle("is-now", inFocus);
    const title = element("span", "index-row-title");
    if (inFocus) title.append(createIcon("star"));
    const text = element("span", "index-row-text");
    text.textContent = card.title.trim() || "Untitled card";
    title.append(text);
    const hours = element("span", "index-row-hours");
    const underWay = cardProgress(card) > 0 && !done;
    hours.textContent =
      this.order === "time" && underWay
        ? `${formatHours(cardLeftHours(card))} left`
        : formatHours(card.hours);
    row.append(createIcon(done ? "check" : kindIcons[displayKind(card)]), title, hours);
    setTooltip(row, () => this.tooltipOf(card, text), "right", this.element);
    row.addEventListener("click", () => this.go(card.id));
    row.addEventListener("dblclick", () => this.controller.content.openCard(card.id, "content"));
    row.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      this.hooks.openMenu(card.id, { x: event.clientX, y: event.clientY });
    });
    return row;
  }

  private tooltipOf(card: Card, text: HTMLElement): TooltipContent {
    const lines: string[] = [];
    const added = this.order === "date" ? addedText(card) : undefined;
    if (added) lines.push(added);
    const progress = cardProgress(card);
    if (progress > 0 && !isCardDone(card)) {
      lines.push(`${Math.round(progress * 100)}% complete · ${formatHours(card.hours)} total`);
    }
    const cut = text.scrollWidth > text.clientWidth;
    return cut ? { heading: card.title.trim(), lines } : { lines };
  }

  go(cardId: string): void {
    this.controller.view.select(cardId);
    this.controller.motion.fitCard(cardId);
  }

  onKey(event: KeyboardEvent): void {
    const ids = [...this.rows.keys()];
    if (ids.length === 0) return;
    const selected = this.controller.selectedId;
    const at = selected === null ? -1 : ids.indexOf(selected);
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const down = event.key === "ArrowDown";
      const next =
        at < 0 ? (down ? 0 : ids.length - 1) : (at + (down ? 1 : -1) + ids.length) % ids.length;
      this.go(ids[next]);
    } else if (event.key === "Enter" && at >= 0) {
      this.controller.content.openCard(ids[at], "content");
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  followSelection(): void {
    if (!this.open) return;
    const selected = this.controller.selectedId;
    if (selected === this.shownSelection) return;
    if (this.shownSelection !== null) {
      this.rows.get(this.shownSelection)?.classList.remove("is-selected");
    }
    this.shownSelection = selected;
    const row = selected === null ? undefined : this.rows.get(selected);
    if (row === undefined) return;
    row.classList.add("is-selected");
    this.scrollIntoView(row);
  }

  private scrollIntoView(row: HTMLElement): void {
    const list = this.list.getBoundingClientRect();
    const box = row.getBoundingClientRect();
    if (box.top < list.top + stickyHeadPx) this.list.scrollTop -= list.top + stickyHeadPx - box.top;
    else if (box.bottom > list.bottom) this.list.scrollTop += box.bottom - list.bottom;
  }
}

/** The corner's "Index (I)" key: it toggles the panel and shows itself pressed while open. */
export function createIndexKey(corner: HTMLElement, panel: IndexPanel): HTMLButtonElement {
  const key = createKeyButton({
    icon: "index",
    title: "Index (I)",
    active: panel.isOpen,
    onClick: () => panel.toggle(),
  });
  key.classList.add("index-key");
  key.setAttribute("aria-controls", "index-panel");
  panel.onVisibilityChange((open) => setKeyPressed(key, open));
  corner.append(key);
  return key;
}
