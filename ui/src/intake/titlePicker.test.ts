// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TitleKind, TitleMatch } from "../capture";
import { defaultRates } from "../model/rates";
import { LookupFailure } from "../services/lookup";
import type { Fetcher } from "../services/webFetcher";

/** Searches the test answers by hand, in any order. */
const pending: {
  text: string;
  kinds: readonly TitleKind[];
  answer(matches: TitleMatch[]): void;
  fail(failure: unknown): void;
}[] = [];

vi.mock("../capture", () => ({
  searchTitles: (text: string, _fetcher: Fetcher, kinds: readonly TitleKind[]) =>
    new Promise<TitleMatch[]>((answer, fail) => pending.push({ text, kinds, answer, fail })),
}));

const {
  TitlePicker,
  defaultNoMatchesText,
  noTitleServiceText,
  searchDelayMs,
  searchingText,
  sizeLabel,
} = await import("./titlePicker");

const match = (title: string): TitleMatch => ({
  item: {
    kind: "book",
    id: title,
    url: `https://openlibrary.org/${title}`,
    title,
    basis: { measure: "pages", count: 144 },
  },
  resolve: async () => ({ basis: { measure: "pages", count: 144 } }),
});

/** A picker over a build that looks up the kinds `online` holds (every kind unless given). */
function picker(online: (kinds: readonly TitleKind[]) => boolean = () => true) {
  const picked: string[] = [];
  const p = new TitlePicker(
    async () => (() => Promise.reject(new Error("no requests"))) as Fetcher,
    () => defaultRates,
    (m) => picked.push(m.item.title),
    async (kinds) => online(kinds),
  );
  return { p, picked };
}

/** Lets the awaited steps of a search run; timers stay under the test's control. */
async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

beforeEach(() => {
  pending.length = 0;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => vi.useRealTimers());

async function typeAndWait(p: InstanceType<typeof TitlePicker>, text: string): Promise<void> {
  p.setValue(text);
  vi.advanceTimersByTime(searchDelayMs);
  await flush();
}

describe("the title picker", () => {
  it("shows nothing for one character; searches 350 ms after the last keystroke of two", async () => {
    const { p } = picker();
    p.setValue("D");
    expect(p.note.hidden).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(pending).toHaveLength(0);
    p.setValue("Du");
    expect(p.note.textContent).toBe(searchingText);
    vi.advanceTimersByTime(searchDelayMs - 1);
    p.setValue("Dun");
    vi.advanceTimersByTime(searchDelayMs - 1);
    expect(pending).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await flush();
    expect(pending.map((s) => s.text)).toEqual(["Dun"]);
  });

  it("shows the latest answer, wraps the highlight and picks with Enter", async () => {
    const { p, picked } = picker();
    await typeAndWait(p, "Dune");
    pending[0].answer([match("Dune"), match("Dune Messiah"), match("Children of Dune")]);
    await flush();
    expect(p.list.querySelectorAll(".pick-row")).toHaveLength(3);
    expect(p.list.querySelector(".pick-aside")?.textContent).toBe(
      `Book${sizeLabel(match("x").item, defaultRates)}`,
    );
    p.onKey(new KeyboardEvent("keydown", { key: "ArrowUp" }));
    expect(p.activeIndex).toBe(2);
    p.onKey(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(picked).toEqual(["Children of Dune"]);
  });

  it("drops and does not cache an answer for kinds that were replaced meanwhile", async () => {
    const { p } = picker();
    p.setKinds(["book"], "Book title");
    await typeAndWait(p, "Dune");
    const stale = pending[0];
    p.setKinds(["film", "series"], "Film or TV series title");
    stale.answer([match("Dune")]);
    await flush();
    expect(p.matches).toEqual([]);
    expect(p.cache.has("Dune")).toBe(false);
  });

  it("says why a search got no answer, keeps no answer for it, and asks again on Enter", async () => {
    const { p } = picker();
    const unreachable = "The lookup service could not be reached";
    await typeAndWait(p, "Middlemarch");
    pending[0].fail(new LookupFailure("unreachable", unreachable, 0));
    await flush();
    expect([p.note.textContent, p.note.hidden]).toEqual([unreachable, false]);
    expect(p.cache.has("Middlemarch")).toBe(false);
    p.onKey(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(p.note.textContent).toBe(searchingText);
    await flush();
    expect(pending.map((s) => s.text)).toEqual(["Middlemarch", "Middlemarch"]);
    pending[1].answer([]);
    await flush();
    expect(p.note.textContent).toBe(defaultNoMatchesText);
    // Enter after a real answer of no matches asks nothing more.
    p.onKey(new KeyboardEvent("keydown", { key: "Enter" }));
    await flush();
    expect(pending).toHaveLength(2);
  });

  it("says at once when no service looks up the kinds, and neither searches nor asks on Enter", async () => {
    // Films and series through Trakt alone; books only through the maker's service.
    const { p, picked } = picker((kinds) => !kinds.includes("book"));
    p.setKinds(["book"], "Book title");
    await flush();
    expect([p.note.textContent, p.note.hidden]).toEqual([noTitleServiceText(["book"]), false]);
    await typeAndWait(p, "Middlemarch");
    p.onKey(new KeyboardEvent("keydown", { key: "Enter" }));
    vi.advanceTimersByTime(searchDelayMs);
    await flush();
    expect(pending).toEqual([]);
    expect(picked).toEqual([]);
    expect(p.note.textContent).toBe(noTitleServiceText(["book"]));
    // Films can be looked up: the same text is searched at once.
    const heard: boolean[] = [];
    p.onSearchable = (searchable) => heard.push(searchable);
    p.setKinds(["film", "series"], "Film or TV series title");
    await flush();
    expect(heard).toEqual([true]);
    expect(p.note.textContent).toBe(searchingText);
    vi.advanceTimersByTime(searchDelayMs);
    await flush();
    expect(pending.map((s) => s.kinds)).toEqual([["film", "series"]]);
  });

  it("reads any other failure of a search as no matches", async () => {
    const { p } = picker();
    await typeAndWait(p, "Middlemarch");
    pending[0].fail(new TypeError("a fault"));
    await flush();
    expect(p.note.textContent).toBe(defaultNoMatchesText);
  });

  it("keeps the answers of 50 texts, dropping the oldest", async () => {
    const { p } = picker();
    for (let i = 0; i <= 50; i++) {
      await typeAndWait(p, `title ${i}`);
      pending[i].answer([match(`title ${i}`)]);
      await flush();
    }
    expect(p.cache.size).toBe(50);
    expect(p.cache.has("title 0")).toBe(false);
    expect(p.cache.has("title 50")).toBe(true);
  });
});
