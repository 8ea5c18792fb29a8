// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Card, CardUnit } from "../../model/card";
import { createScene } from "../../model/scene";
import { makeCard } from "../../model/testCards";
import { testController } from "../controllerTesting";
import { UndoHistory } from "../history";
import { ProgressTracker } from "../../tracking/tracker/progressTracker";

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

/** A tracker over a real controller, shown the card again after every change, as views do. */
function trackerFor(card: Card, onMore?: () => void) {
  const t = testController();
  t.controller.loadScene(createScene([card], []), { x: 0, y: 0, zoom: 40 });
  t.controller.steps.setHistory(new UndoHistory());
  t.events.length = 0;
  const tracker = new ProgressTracker(t.controller, onMore);
  document.body.append(tracker.element);
  tracker.setCard(card);
  t.controller.onCardChange((changed) => tracker.setCard(changed));
  const part = <T extends Element>(selector: string) =>
    tracker.element.querySelector(selector) as T;
  const progressLines = () => t.events.filter((event) => event[0] === "progress").length;
  const stored = () => t.controller.scene.cards.get(card.id) as Card;
  return { ...t, tracker, part, progressLines, stored };
}

function fire(target: Element, type: string): void {
  target.dispatchEvent(new Event(type, { bubbles: true }));
}

const book = makeCard({
  id: "b",
  title: "Long book",
  type: "book",
  progress: 0.5,
  estimate: { kind: "derived", basis: { measure: "pages", count: 320 } },
  source: { kind: "book", pages: 320 },
});

describe("reading position", () => {
  it("makes one undo step of a whole drag while every move sets and logs the progress", () => {
    const t = trackerFor(book);
    const slider = t.part<HTMLInputElement>(".tracker-position");
    for (const value of ["520", "560", "600"]) {
      slider.value = value;
      fire(slider, "input");
      expect(slider.style.getPropertyValue("--fill")).toBe(`${Number(value) / 10}.0%`);
    }
    fire(slider, "change");
    expect(t.stored().progress).toBe(0.6);
    expect(t.progressLines()).toBe(3);
    expect(t.controller.steps.undoLabel).toBe("updating progress on “Long book”");

    // The next drag, however soon, is a step of its own.
    slider.value = "700";
    fire(slider, "input");
    fire(slider, "change");
    t.controller.steps.undo();
    expect(t.stored().progress).toBe(0.6);
    t.controller.steps.undo();
    expect(t.stored().progress).toBe(0.5);
    expect(t.controller.steps.canUndo).toBe(false);
  });

  it("shows and takes pages: a page past the end is the last, an empty entry restores", () => {
    const t = trackerFor(book);
    const field = t.part<HTMLInputElement>(".tracker-page");
    expect(field.value).toBe("160");
    expect(t.part(".tracker-page-suffix").textContent).toBe("of 320");
    expect(t.part<HTMLElement>(".tracker-page-label").hidden).toBe(false);
    expect(t.part<HTMLElement>(".tracker-summary").hidden).toBe(true);

    field.value = "400";
    fire(field, "change");
    expect(t.stored().progress).toBe(1);
    expect(t.controller.steps.undoLabel).toBe("updating progress on “Long book”");

    field.value = "";
    fire(field, "change");
    expect(field.value).toBe("320");
    expect(t.progressLines()).toBe(1);
  });

  it("keeps page keys away from the canvas's shortcuts", () => {
    const t = trackerFor(book);
    const heard = vi.fn();
    document.body.addEventListener("keydown", heard);
    t.part(".tracker-page").dispatchEvent(
      new KeyboardEvent("keydown", { key: "f", bubbles: true }),
    );
    expect(heard).not.toHaveBeenCalled();
  });
});

describe("done box", () => {
  it("shows only the box until checked, then Done and no foot", () => {
    const t = trackerFor(makeCard({ id: "d", title: "Chore" }));
    const box = t.part<HTMLInputElement>(".tracker-done .tracker-check");
    expect(t.part<HTMLElement>(".tracker-done").hidden).toBe(false);
    expect(t.part(".tracker-done .tracker-unit-title").textContent).toBe("Mark as done");
    expect(t.part<HTMLElement>(".tracker-foot").hidden).toBe(true);
    expect(t.part<HTMLElement>(".tracker-units").hidden).toBe(true);

    box.checked = true;
    fire(box, "change");
    expect(t.stored().progress).toBe(1);
    expect(t.part(".tracker-done .tracker-unit-title").textContent).toBe("Done");
    expect(t.part<HTMLElement>(".tracker-foot").hidden).toBe(true);
    expect(t.controller.steps.undoLabel).toBe("marking “Chore” done");
  });
});

describe("units", () => {
  const parts = (count: number, done = 0): CardUnit[] =>
    Array.from({ length: count }, (_, i) => ({
      id: `u${i}`,
      title: `Step ${String.fromCharCode(97 + i)}`,
      hours: 0.5,
      done: i < done,
    }));

  it("ticks through the controller and only refreshes the rows it built", () => {
    const t = trackerFor(makeCard({ id: "c", title: "Course", units: parts(3) }));
    const rows = [...t.tracker.element.querySelectorAll(".tracker-unit:not(.tracker-done)")];
    const box = rows[1].querySelector(".tracker-check") as HTMLInputElement;
    box.checked = true;
    fire(box, "change");
    expect(t.stored().units?.[1].done).toBe(true);
    expect(t.controller.steps.undoLabel).toBe("updating progress on “Course”");
    expect(t.part(".tracker-summary").textContent).toBe("1 of 3 completed");
    expect(t.tracker.unitRows).toEqual(rows);

    t.controller.model.setUnits("c", "Step a\nStep z");
    expect(t.tracker.unitRows).not.toEqual(rows);
    expect(t.tracker.unitRows).toHaveLength(2);
  });

  it("shows what fits and a more button that opens the card", () => {
    let report: (entries: { contentRect: { width: number; height: number } }[]) => void = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: typeof report) {
          report = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const onMore = vi.fn();
    const t = trackerFor(makeCard({ id: "c", title: "Course", units: parts(10) }), onMore);
    t.tracker.element.style.fontSize = "12px";
    // Three rows of 25.2 px with 3 px gaps.
    report([{ contentRect: { width: 200, height: 84 } }]);
    const shown = t.tracker.unitRows.filter((row) => !row.hidden);
    expect(shown.map((row) => row.textContent)).toEqual(["Step a30m", "Step b30m"]);
    const more = t.part<HTMLButtonElement>(".tracker-more");
    expect(more.hidden).toBe(false);
    expect(more.textContent).toBe("8 more");
    more.click();
    expect(onMore).toHaveBeenCalledOnce();
  });
});
