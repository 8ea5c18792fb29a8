// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import {
  ArchivePanel,
  archiveFailedText,
  emptyArchiveText,
  questionTitle,
  type ArchiveCanvas,
  type ArchiveColumn,
  type ArchiveEntry,
} from "./archivePanel";

function entry(id: string, archivedAt: string, fields: Partial<Card> = {}, group?: string) {
  const made: ArchiveEntry = { card: makeCard({ id, title: id, ...fields }), archivedAt };
  if (group !== undefined) made.group = group;
  return made;
}

const seeded: ArchiveEntry[] = [
  entry("Bravo", "2026-10-03T10:00:00.000Z", { hours: 2, progress: 1 }, "Reading"),
  entry("alpha", "2026-10-01T10:00:00.000Z", { hours: 5, progress: 0.456, type: "book" }),
  entry("Charlie", "2026-10-02T10:00:00.000Z", { hours: 0.5 }),
];

let stage: HTMLElement;
let canvas: {
  model: { restoreArchived: ReturnType<typeof vi.fn> };
  motion: { fitCards: ReturnType<typeof vi.fn> };
  view: { setSelection: ReturnType<typeof vi.fn> };
};
let list: ReturnType<typeof vi.fn<() => Promise<ArchiveEntry[]>>>;
let remove: ReturnType<typeof vi.fn<(id: string) => Promise<void>>>;
let panel: ArchivePanel;

beforeEach(() => {
  stage = document.createElement("div");
  document.body.append(stage);
  canvas = {
    model: { restoreArchived: vi.fn() },
    view: { setSelection: vi.fn() },
    motion: { fitCards: vi.fn() },
  };
  list = vi.fn(async () => seeded);
  remove = vi.fn(async () => undefined);
  panel = new ArchivePanel(stage, canvas as unknown as ArchiveCanvas, { list, remove });
});

afterEach(() => stage.remove());

const flush = () => new Promise((done) => setTimeout(done, 0));
const titles = () =>
  [...stage.querySelectorAll(".archive-cell-title span")].map((s) => s.textContent);
const count = () => stage.querySelector(".archive-count")?.textContent;
const emptyText = () => stage.querySelector(".archive-empty")?.textContent;

function button(within: ParentNode, text: string): HTMLButtonElement {
  const found = [...within.querySelectorAll<HTMLButtonElement>("button")].find(
    (b) => b.textContent === text,
  );
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

function rowOf(title: string): HTMLTableRowElement {
  const row = [...stage.querySelectorAll<HTMLTableRowElement>(".archive-row")].find(
    (r) => r.querySelector(".archive-cell-title span")?.textContent === title,
  );
  if (!row) throw new Error(`no row "${title}"`);
  return row;
}

async function opened(): Promise<void> {
  panel.open();
  await flush();
}

describe("the archive list", () => {
  it("shows the entries newest first with their facts, and counts them", async () => {
    await opened();
    expect(titles()).toEqual(["Bravo", "Charlie", "alpha"]);
    expect(count()).toBe("3 cards");
    const cells = (title: string) =>
      [...rowOf(title).querySelectorAll("td")].slice(1, 6).map((td) => td.textContent);
    expect(cells("Bravo")).toEqual(["Task", "2h", "Done", "Reading", "Oct 3, 2026"]);
    expect(cells("alpha")).toEqual(["Book", "5h", "46%", "", "Oct 1, 2026"]);
  });

  it("takes the keyboard from a card's writer left open behind it", () => {
    const writer = document.createElement("textarea");
    document.body.append(writer);
    writer.focus();
    panel.open();
    expect(document.activeElement).not.toBe(writer);
    writer.remove();
  });

  it("shows only the answer to the latest opening, and nothing once closed", async () => {
    const answers: ((entries: ArchiveEntry[]) => void)[] = [];
    list.mockImplementation(() => new Promise((done) => answers.push(done)));
    panel.open();
    panel.open();
    expect(list).toHaveBeenCalledTimes(1);
    expect(emptyText()).toBe(emptyArchiveText);
    panel.close();
    panel.open();
    answers[1]!([seeded[0]!]);
    answers[0]!(seeded);
    await flush();
    expect(titles()).toEqual(["Bravo"]);
    expect(count()).toBe("1 card");
    panel.close();
    panel.open();
    panel.close();
    answers[2]!(seeded);
    await flush();
    expect(titles()).toEqual([]);
  });

  it("says the archive could not be read instead of calling it empty", async () => {
    list.mockRejectedValueOnce(new Error("EIO"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await opened();
    expect(emptyText()).toBe(archiveFailedText);
    expect(stage.querySelector(".archive-empty")!.classList.contains("is-failed")).toBe(true);
    panel.close();
    await opened();
    expect(titles()).toHaveLength(3);
  });

  it.each<[string, ArchiveColumn[], string[]]>([
    ["hours twice: ascending", ["hours", "hours"], ["Charlie", "Bravo", "alpha"]],
    ["then title: A to Z", ["hours", "hours", "title"], ["alpha", "Bravo", "Charlie"]],
    ["title twice: Z to A", ["title", "title"], ["Charlie", "Bravo", "alpha"]],
    ["progress: most done first", ["progress"], ["Bravo", "alpha", "Charlie"]],
    ["the date again: oldest first", ["date"], ["alpha", "Charlie", "Bravo"]],
  ])("sorts by %s", async (_, presses, expected) => {
    await opened();
    for (const column of presses) panel.sortBy(column);
    expect(titles()).toEqual(expected);
    const sorted = stage.querySelector(".archive-sort.is-sorted");
    expect(sorted?.querySelector(".archive-sort-mark")?.textContent).toMatch(/^[↑↓]$/);
  });

  it("breaks ties by archive time, oldest first, in both directions", async () => {
    list.mockResolvedValueOnce([
      entry("b", "2026-10-02T00:00:00.000Z", { title: "Same" }),
      entry("c", "2026-10-03T00:00:00.000Z", { title: "Same" }),
      entry("a", "2026-10-01T00:00:00.000Z", { title: "Same" }),
    ]);
    await opened();
    panel.sortBy("title");
    expect(panel.sorted().map((e) => e.card.id)).toEqual(["a", "b", "c"]);
    panel.sortBy("title");
    expect(panel.sorted().map((e) => e.card.id)).toEqual(["a", "b", "c"]);
  });
});

describe("restoring and deleting", () => {
  it("selects and shows the restored cards on closing; none restored leaves the selection", async () => {
    await opened();
    button(rowOf("Bravo"), "Restore").click();
    button(rowOf("alpha"), "Restore").click();
    expect(canvas.model.restoreArchived.mock.calls.map(([card]) => card.id)).toEqual([
      "Bravo",
      "alpha",
    ]);
    expect(titles()).toEqual(["Charlie"]);
    panel.close();
    expect(canvas.view.setSelection).toHaveBeenCalledWith(["Bravo", "alpha"]);
    expect(canvas.motion.fitCards).toHaveBeenCalledWith(["Bravo", "alpha"]);
    await opened();
    panel.close();
    expect(canvas.view.setSelection).toHaveBeenCalledTimes(1);
  });

  it("deletes for good only after the question, one question at a time", async () => {
    await opened();
    button(rowOf("Bravo"), "Delete").click();
    button(rowOf("alpha"), "Delete").click();
    expect(stage.querySelectorAll(".archive-actions.is-confirming")).toHaveLength(1);
    expect(rowOf("alpha").querySelector(".confirm-text")?.textContent).toBe(
      "Permanently delete “alpha”?",
    );
    button(rowOf("alpha"), "Cancel").click();
    expect(stage.querySelector(".is-confirming")).toBeNull();
    expect(remove).not.toHaveBeenCalled();
    button(rowOf("alpha"), "Delete").click();
    rowOf("alpha").querySelector<HTMLButtonElement>(".confirm-button.is-danger")!.click();
    expect(remove).toHaveBeenCalledWith("alpha");
    expect(titles()).toEqual(["Bravo", "Charlie"]);
  });

  it("names blank and long titles plainly", async () => {
    list.mockResolvedValueOnce([entry("blank", "2026-10-01T00:00:00.000Z", { title: "  " })]);
    await opened();
    expect(titles()).toEqual(["Untitled card"]);
    expect(questionTitle("   ")).toBe("this card");
    const long = "A".repeat(46) + " " + "B".repeat(13);
    expect(questionTitle(long)).toBe("A".repeat(46) + "…");
    expect(questionTitle("x".repeat(48))).toBe("x".repeat(48));
    expect(questionTitle("😀".repeat(60))).toBe("😀".repeat(47) + "…");
  });
});
