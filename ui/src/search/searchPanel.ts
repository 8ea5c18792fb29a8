// The canvas search: a key in the stage's corner that opens a box listing the open canvas's
// cards that match, best first; choosing one flies the camera to it.
import { createKeyButton, keepFocusOnPress } from "../controls";
import { displayKind, type Card } from "../model/card";
import { cardByline, cardHoursText, cardKindLine } from "../model/cardTexts";
import { createIcon, createIconButton } from "../model/icons";
import { kindIcons } from "../model/kinds";
import { aspectForKind } from "../model/sizes";
import type { Scene } from "../model/scene";
import { CoverUrls, type CoverBytes } from "./coverUrls";
import { searchCards, sharedTitleGroups } from "./searchRank";
import { element } from "../controls/element";

/** Rows are built this many at a time, so a long result list opens at once. */
export const searchPageSize = 40;

export const noMatchesText = "No matching cards. Try part of the title or author's name.";

/** What the search needs of the canvas controller. */
export interface SearchController {
  readonly scene: Scene;
  readonly view: { select(id: string | null): void };
  readonly motion: { fitCard(id: string): void };
}

export interface SearchHooks {
  coverBytes: CoverBytes;
}

export class SearchPanel {
  readonly element: HTMLDivElement;
  readonly input: HTMLInputElement;
  private readonly panel: HTMLDivElement;
  private readonly list: HTMLDivElement;
  private readonly message: HTMLDivElement;
  private readonly foot: HTMLDivElement;
  private readonly count: HTMLSpanElement;
  private readonly hint: HTMLSpanElement;
  private readonly clear: HTMLButtonElement;
  private readonly covers: CoverUrls;
  results: Card[] = [];
  shown = 0;
  activeIndex = 0;
  private groupOf = new Map<string, string>();

  constructor(
    corner: HTMLElement,
    private readonly controller: SearchController,
    hooks: SearchHooks,
  ) {
    this.covers = new CoverUrls(hooks.coverBytes, () => this.renderResults());
    this.element = element("div", "search");
    const key = createKeyButton({ icon: "search", onClick: () => this.open() });
    key.classList.add("search-key");
    key.title = "Search cards (/)";
    key.setAttribute("aria-label", "Search cards");
    const kbd = document.createElement("kbd");
    kbd.textContent = "/";
    key.append(kbd);
    this.panel = element("div", "search-panel");
    const entry = element("div", "search-entry");
    this.input = element("input", "search-input");
    this.input.type = "text";
    this.input.placeholder = "Search this canvas by title or author…";
    this.input.setAttribute("role", "combobox");
    this.input.setAttribute("aria-label", "Search this canvas");
    this.input.setAttribute("aria-autocomplete", "list");
    this.input.setAttribute("aria-controls", "search-list");
    this.input.setAttribute("aria-expanded", "false");
    this.clear = createIconButton("Clear", "close", () => this.clearQuery());
    this.clear.classList.add("search-clear");
    this.clear.setAttribute("aria-label", "Clear search");
    entry.append(createIcon("search"), this.input, this.clear);
    this.list = element("div", "search-list");
    this.list.id = "search-list";
    this.list.setAttribute("role", "listbox");
    this.list.setAttribute("aria-label", "Matching cards");
    keepFocusOnPress(this.list);
    this.message = element("div", "search-message");
    this.message.textContent = noMatchesText;
    this.foot = element("div", "search-foot");
    this.count = element("span", "search-count");
    this.count.setAttribute("role", "status");
    this.hint = element("span", "search-hint");
    this.hint.textContent = "Enter to zoom to card";
    this.foot.append(this.count, this.hint);
    this.panel.append(entry, this.list, this.message, this.foot);
    this.element.append(key, this.panel);
    corner.append(this.element);
    this.bind();
  }

  private bind(): void {
    this.input.addEventListener("input", () => this.query());
    this.input.addEventListener("keydown", (event) => this.onKey(event));
    this.input.addEventListener("blur", () => this.close());
    this.list.addEventListener("scroll", () => {
      const { scrollTop, clientHeight, scrollHeight } = this.list;
      if (scrollHeight - (scrollTop + clientHeight) <= clientHeight) this.showMore();
    });
  }

  get isOpen(): boolean {
    return this.element.classList.contains("is-open");
  }

  open(): void {
    this.element.classList.add("is-open");
    this.input.setAttribute("aria-expanded", "true");
    this.query();
    this.input.focus();
    this.input.select();
  }

  close(): void {
    if (!this.isOpen) return;
    this.element.classList.remove("is-open");
    this.input.setAttribute("aria-expanded", "false");
    this.input.blur();
    this.covers.releaseAll();
  }

  query(): void {
    const { scene } = this.controller;
    this.results = searchCards(scene.cards.values(), this.input.value, cardByline);
    this.activeIndex = 0;
    this.shown = Math.min(searchPageSize, this.results.length);
    this.groupOf = sharedTitleGroups(this.results, scene.groups.values());
    this.renderResults();
    this.list.scrollTop = 0;
  }

  onKey(event: KeyboardEvent): void {
    if (event.isComposing) return;
    switch (event.key) {
      case "ArrowDown":
        this.move(1);
        break;
      case "ArrowUp":
        this.move(-1);
        break;
      case "Enter": {
        const card = this.results[this.activeIndex];
        if (card) this.go(card);
        break;
      }
      case "Escape":
        this.close();
        break;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  move(step: 1 | -1): void {
    if (this.results.length === 0) return;
    const next = Math.min(this.results.length - 1, Math.max(0, this.activeIndex + step));
    this.activeIndex = next;
    if (next >= this.shown) this.showMore();
    this.highlight(true);
  }

  go(card: Card): void {
    this.close();
    this.controller.view.select(card.id);
    this.controller.motion.fitCard(card.id);
  }

  showMore(): void {
    if (this.shown >= this.results.length) return;
    this.shown = Math.min(this.results.length, this.shown + searchPageSize);
    this.renderResults();
  }

  renderResults(): void {
    const rows = this.results.slice(0, this.shown);
    this.covers.keepOnly(new Set(rows.map((card) => card.id)));
    this.list.replaceChildren(...rows.map((card, i) => this.row(card, i)));
    const empty = this.input.value.trim() === "";
    const none = this.results.length === 0;
    this.list.hidden = none;
    this.message.hidden = !none || empty;
    this.clear.hidden = this.input.value === "";
    this.hint.hidden = none;
    this.foot.hidden = empty;
    const n = this.results.length;
    this.count.textContent = `${n} ${n === 1 ? "match" : "matches"}`;
    this.highlight(false);
  }

  row(card: Card, index: number): HTMLDivElement {
    const row = element("div", "search-row");
    row.id = `search-option-${index}`;
    row.setAttribute("role", "option");
    row.setAttribute("aria-selected", "false");
    row.title = card.title;
    const text = element("div", "search-text");
    const title = element("div", "search-title");
    title.textContent = card.title;
    const detail = element("div", "search-detail");
    const group = this.groupOf.get(card.id);
    detail.textContent = group ? `${cardKindLine(card)} · ${group}` : cardKindLine(card);
    text.append(title, detail);
    const hours = element("div", "search-hours");
    hours.textContent = cardHoursText(card);
    row.append(this.thumb(card), text, hours);
    row.addEventListener("mousedown", (event) => event.preventDefault());
    row.addEventListener("click", () => this.go(card));
    return row;
  }

  thumb(card: Card): HTMLElement {
    const slot = element("div", "search-thumb");
    const box = element("div", "search-thumb-box");
    const aspect = aspectForKind(card.type);
    box.style.aspectRatio = String(aspect);
    box.classList.toggle("is-wide", aspect > 1);
    const url = this.covers.urlOf(card);
    if (url !== undefined) {
      const image = document.createElement("img");
      image.src = url;
      image.alt = "";
      box.append(image);
    } else {
      box.classList.add("is-blank");
      box.append(createIcon(kindIcons[displayKind(card)]));
    }
    slot.append(box);
    return slot;
  }

  highlight(scroll: boolean): void {
    const rows = this.list.children;
    for (let i = 0; i < rows.length; i++) {
      rows[i].setAttribute("aria-selected", i === this.activeIndex ? "true" : "false");
    }
    const active = rows[this.activeIndex] as HTMLElement | undefined;
    if (active) this.input.setAttribute("aria-activedescendant", active.id);
    else this.input.removeAttribute("aria-activedescendant");
    if (scroll) active?.scrollIntoView({ block: "nearest" });
  }

  private clearQuery(): void {
    this.input.value = "";
    this.query();
    this.input.focus();
  }
}
