// The title search under the new-card row: a field, the matching books, films or series with
// their covers and sizes, and the keys that browse and pick them. A build with no service that
// looks up the kinds searched says so at once, and searches nothing.
import { searchTitles, type TitleItem, type TitleKind, type TitleMatch } from "../capture";
import { productName } from "../model/identity";
import { formatHours } from "../model/labels";
import { hoursForBasis, type ReadingRates } from "../model/rates";
import { isLookupFailure } from "../services/lookup";
import { hasTitleSearch } from "../services/serviceSettings";
import type { Fetcher } from "../services/webFetcher";

/** A search starts this long after the last keystroke. */
export const searchDelayMs = 350;
/** Texts shorter than this are not searched. */
export const minQueryLength = 2;
/** Answers kept for going back to an earlier text. */
export const maxCachedQueries = 50;

export const searchingText = "Searching…";
export const defaultNoMatchesText = "No matches. Try a different title.";

const kindLabels: Record<TitleKind, string> = { book: "Book", film: "Film", series: "Series" };

/** What the kinds searched are called in a sentence: "a book", "a film or TV series". */
export function titleKindsText(kinds: readonly TitleKind[]): string {
  return kinds.includes("book") ? "a book" : "a film or TV series";
}

/** Said in place of matches when no service of this build looks up the kinds searched. */
export function noTitleServiceText(kinds: readonly TitleKind[]): string {
  return `${productName} can't look up ${titleKindsText(kinds)} by its title without a lookup service, and this build has none.`;
}

/** Whether any of the kinds can be looked up in this build. */
export async function titleSearchOf(kinds: readonly TitleKind[]): Promise<boolean> {
  const each = await Promise.all(kinds.map((kind) => hasTitleSearch(kind)));
  return each.some(Boolean);
}

/** The size shown beside a match: its hours, else its episode count, else nothing. */
export function sizeLabel(item: TitleItem, rates: ReadingRates): string {
  if (item.basis !== undefined) return ` · ${formatHours(hoursForBasis(item.basis, rates))}`;
  if (item.episodeCount !== undefined) {
    return ` · ${item.episodeCount} ${item.episodeCount === 1 ? "episode" : "episodes"}`;
  }
  return "";
}

function div(className: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  return element;
}

export class TitlePicker {
  readonly element = div("picker");
  readonly input = document.createElement("input");
  readonly list = div("pick-list");
  readonly note = div("pick-note");
  matches: TitleMatch[] = [];
  activeIndex = 0;
  searching = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private queryToken = 0;
  private kinds: TitleKind[] = ["book", "film", "series"];
  /** Answers by query text, oldest first. */
  readonly cache = new Map<string, TitleMatch[]>();
  private noMatches = defaultNoMatchesText;
  /** Why the last search of the field's text got no answer, shown in place of no matches. */
  private failure: string | null = null;
  /** Whether the kinds searched can be looked up in this build at all. */
  private searchable = true;
  private noService: (kinds: readonly TitleKind[]) => string = noTitleServiceText;
  /** Hears whether the kinds now searched can be looked up, once that is known. */
  onSearchable: ((searchable: boolean) => void) | undefined;

  constructor(
    private readonly fetcher: () => Promise<Fetcher>,
    private readonly rates: () => ReadingRates,
    private readonly onPick: (match: TitleMatch) => void,
    private readonly canSearch: (kinds: readonly TitleKind[]) => Promise<boolean> = titleSearchOf,
  ) {
    this.input.type = "search";
    this.input.className = "picker-input";
    this.input.spellcheck = false;
    this.input.addEventListener("input", () => this.query(this.input.value));
    this.input.addEventListener("keydown", (event) => this.onKey(event));
    this.element.append(this.input, this.list, this.note);
    this.render();
  }

  setKinds(kinds: readonly TitleKind[], placeholder: string): void {
    const searched = [...kinds];
    this.kinds = searched;
    this.input.placeholder = placeholder;
    this.cache.clear();
    this.query(this.input.value);
    void this.canSearch(searched)
      .catch(() => true)
      .then((searchable) => {
        if (this.kinds === searched) this.setSearchable(searchable);
      });
  }

  /** Whether the kinds searched can be looked up: without a service, nothing is searched. */
  private setSearchable(searchable: boolean): void {
    const was = this.searchable;
    this.searchable = searchable;
    if (!searchable) {
      clearTimeout(this.timer);
      this.timer = undefined;
      this.searching = false;
      this.matches = [];
    }
    // Kinds that can be looked up after some that could not: the field's text is searched now.
    if (searchable && !was) this.query(this.input.value);
    else this.render();
    this.onSearchable?.(searchable);
  }

  get canLookUp(): boolean {
    return this.searchable;
  }

  setNoMatches(text: string): void {
    this.noMatches = text;
    this.render();
  }

  /** What is said when no service looks up the kinds searched. */
  setNoService(text: (kinds: readonly TitleKind[]) => string): void {
    this.noService = text;
    this.render();
  }

  setValue(text: string): void {
    this.input.value = text;
    this.query(text);
  }

  clear(): void {
    this.setValue("");
  }

  focus(): void {
    this.input.focus();
    this.input.select();
  }

  query(raw: string): void {
    const text = raw.trim();
    clearTimeout(this.timer);
    this.timer = undefined;
    const token = ++this.queryToken;
    this.activeIndex = 0;
    this.failure = null;
    const cached = this.cache.get(text);
    if (!this.searchable) {
      this.matches = [];
      this.searching = false;
    } else if (cached !== undefined) {
      this.matches = cached;
      this.searching = false;
    } else {
      this.matches = [];
      this.searching = text.length >= minQueryLength;
      if (this.searching) this.timer = setTimeout(() => void this.run(text, token), searchDelayMs);
    }
    this.render();
  }

  async run(text: string, token: number): Promise<void> {
    const kinds = this.kinds;
    if (!(await this.canSearch(kinds).catch(() => true))) return;
    let found: TitleMatch[] = [];
    let failure: string | null = null;
    try {
      found = await searchTitles(text, await this.fetcher(), kinds);
    } catch (error) {
      // A search no service answered says why; anything else reads as no matches.
      if (isLookupFailure(error)) failure = error.message;
    }
    if (kinds !== this.kinds) return;
    // A failed search is asked again when its text comes back, rather than kept as no matches.
    if (failure === null) {
      this.cache.set(text, found);
      if (this.cache.size > maxCachedQueries)
        this.cache.delete(this.cache.keys().next().value as string);
    }
    if (token !== this.queryToken) return;
    this.matches = found;
    this.failure = failure;
    this.searching = false;
    this.render();
  }

  /** Asks again at once for the field's text, after a search that got no answer. */
  retry(): void {
    const text = this.input.value.trim();
    if (this.failure === null || this.searching || text.length < minQueryLength) return;
    clearTimeout(this.timer);
    this.timer = undefined;
    this.failure = null;
    this.searching = true;
    this.render();
    void this.run(text, ++this.queryToken);
  }

  onKey(event: KeyboardEvent): void {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      this.move(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      // Without a service there is nothing to add or ask again: the note says why.
      if (!this.searchable) return;
      const match = this.matches[this.activeIndex];
      if (match !== undefined) this.onPick(match);
      else this.retry();
    }
  }

  move(step: number): void {
    const n = this.matches.length;
    if (n === 0) return;
    this.activeIndex = (this.activeIndex + step + n) % n;
    this.render();
  }

  render(): void {
    this.list.replaceChildren(...this.matches.map((match, i) => this.row(match, i)));
    let note = "";
    if (!this.searchable) note = this.noService(this.kinds);
    else if (this.searching && this.matches.length === 0) note = searchingText;
    else if (this.input.value.trim().length >= minQueryLength && this.matches.length === 0) {
      note = this.failure ?? this.noMatches;
    }
    this.note.textContent = note;
    this.note.hidden = note === "";
  }

  row(match: TitleMatch, index: number): HTMLElement {
    const { item } = match;
    const row = div("pick-row");
    if (index === this.activeIndex) row.classList.add("is-active");
    row.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      this.onPick(match);
    });
    const cover = div("pick-cover is-blank");
    if (item.coverUrl !== undefined && /^https?:\/\//i.test(item.coverUrl)) {
      const image = new Image();
      image.alt = "";
      image.referrerPolicy = "no-referrer";
      image.className = "pick-cover";
      image.addEventListener("load", () => cover.replaceWith(image), { once: true });
      image.src = item.coverUrl;
    }
    const text = div("pick-text");
    const title = div("pick-title");
    title.textContent = item.title;
    text.append(title);
    const detail = [item.year === undefined ? "" : String(item.year), item.creator ?? ""]
      .filter((part) => part !== "")
      .join(" · ");
    if (detail !== "") {
      const line = div("pick-detail");
      line.textContent = detail;
      text.append(line);
    }
    const aside = div("pick-aside");
    aside.textContent = kindLabels[item.kind] + sizeLabel(item, this.rates());
    row.append(cover, text, aside);
    return row;
  }
}
