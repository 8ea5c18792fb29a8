import { describe, expect, it } from "vitest";
import { maxHistorySteps, UndoHistory } from "./history";
import type { HistoryStep } from "./history";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";

const v = (id: string, title: string): Card => makeCard({ id, title });

function step(fields: Partial<HistoryStep> & { at: number }): HistoryStep {
  return { label: "step", changes: [], ...fields };
}

function progressStep(at: number, before: string, after: string, key = "progress:a"): HistoryStep {
  return step({
    at,
    key,
    label: after,
    changes: [{ id: "a", before: v("a", before), after: v("a", after) }],
  });
}

describe("merging", () => {
  it.each([
    ["400 ms apart with the same key", 400, "progress:a", true],
    ["exactly 1000 ms apart", 1000, "progress:a", true],
    ["1200 ms apart", 1200, "progress:a", false],
    ["with another key", 400, "progress:b", false],
  ])("two reports %s merge: %s", (_, delay, key, merges) => {
    const history = new UndoHistory();
    history.push(progressStep(0, "v0", "v1"));
    history.push(progressStep(delay, "v1", "v2", key));
    expect(history.past).toHaveLength(merges ? 1 : 2);
    if (merges) {
      const [only] = history.past;
      expect(only.changes[0].before?.title).toBe("v0");
      expect(only.changes[0].after?.title).toBe("v2");
      expect(only.label).toBe("v1");
      expect(only.at).toBe(delay);
    }
  });

  it("does not merge steps without a key or after a gesture ended", () => {
    const history = new UndoHistory();
    history.push(step({ at: 0, changes: [{ id: "a", after: v("a", "1") }] }));
    history.push(step({ at: 10, changes: [{ id: "a", after: v("a", "2") }] }));
    expect(history.past).toHaveLength(2);
    history.push(progressStep(20, "2", "3"));
    history.endGesture();
    history.push(progressStep(30, "3", "4"));
    expect(history.past).toHaveLength(4);
  });

  it("keeps a held gesture one step however long it rests, and starts a new one on the next press", () => {
    const history = new UndoHistory();
    history.push(progressStep(0, "v0", "v1"));
    history.beginGesture();
    history.push(progressStep(100, "v1", "v2"));
    history.push(progressStep(5000, "v2", "v3"));
    history.endGesture();
    history.push(progressStep(5100, "v3", "v4"));
    expect(history.past.map((s) => s.changes[0].after?.title)).toEqual(["v1", "v3", "v4"]);
    expect(history.past[1].changes[0].before?.title).toBe("v1");
  });

  it("needs the same cards in the same order", () => {
    const history = new UndoHistory();
    const two = (at: number, first: string, second: string): HistoryStep =>
      step({
        at,
        key: "move:a,b",
        changes: [
          { id: first, after: v(first, "") },
          { id: second, after: v(second, "") },
        ],
      });
    history.push(two(0, "a", "b"));
    history.push(two(10, "b", "a"));
    expect(history.past).toHaveLength(2);
  });

  it("keeps the first Focus and ink before, takes the newest after, and drops a removed after", () => {
    const history = new UndoHistory();
    history.push(
      step({
        at: 0,
        key: "k",
        now: { before: ["x"], after: ["y"] },
        changes: [{ id: "a", before: v("a", "0"), after: v("a", "1") }],
      }),
    );
    history.push(
      step({
        at: 5,
        key: "k",
        now: { before: ["y"], after: ["z"] },
        changes: [{ id: "a", before: v("a", "1") }],
      }),
    );
    const [merged] = history.past;
    expect(merged.now).toEqual({ before: ["x"], after: ["z"] });
    expect("after" in merged.changes[0]).toBe(false);
  });
});

describe("the cap and the redo list", () => {
  it("lets the oldest step go past 200 steps", () => {
    const history = new UndoHistory();
    const first = step({ at: 0, label: "first" });
    expect(history.push(first)).toEqual([]);
    for (let i = 1; i < maxHistorySteps; i++) history.push(step({ at: i }));
    const dropped = history.push(step({ at: 500 }));
    expect(dropped).toEqual([first]);
    expect(history.past).toHaveLength(maxHistorySteps);
  });

  it("discards the redo list on every push, merged or not", () => {
    const history = new UndoHistory();
    history.push(progressStep(0, "0", "1"));
    history.push(step({ at: 10, label: "other" }));
    const undone = history.undo(() => undefined);
    expect(history.canRedo).toBe(true);
    expect(history.push(step({ at: 20 }))).toEqual([undone]);
    expect(history.canRedo).toBe(false);
  });
});

describe("undo and redo", () => {
  it("moves steps between the stacks with the scene's latest cards", () => {
    const history = new UndoHistory();
    history.push(progressStep(0, "0", "1"));
    expect(history.undoLabel).toBe("1");
    const latest = v("a", "1 then tweened");
    const undone = history.undo(() => latest);
    expect(undone?.changes[0].after).toBe(latest);
    expect(history.canUndo).toBe(false);
    expect(history.redoLabel).toBe("1");
    const redone = history.redo(() => undefined);
    expect(redone?.changes[0].before).toBeUndefined();
    expect(history.undoLabel).toBe("1");
  });

  it("does nothing on empty stacks and stops merging after an undo", () => {
    const history = new UndoHistory();
    expect(history.undo(() => undefined)).toBeUndefined();
    expect(history.redo(() => undefined)).toBeUndefined();
    history.push(progressStep(0, "0", "1"));
    history.push(progressStep(10, "x", "y", "other"));
    history.undo(() => undefined);
    history.push(progressStep(20, "1", "2"));
    expect(history.past).toHaveLength(2);
  });
});

describe("questions and edits", () => {
  const noteCard = makeCard({
    id: "n",
    attachments: [{ kind: "note", id: "x", addedAt: "t", path: "Attachments/n/x.md" }],
  });

  it("tells which cards and attachment files the steps name", () => {
    const history = new UndoHistory();
    history.push(step({ at: 0, changes: [{ id: "n", before: noteCard }] }));
    history.push(step({ at: 1, changes: [{ id: "b", after: v("b", "") }] }));
    history.undo(() => undefined);
    expect(history.references("n")).toBe(true);
    expect(history.references("b")).toBe(true);
    expect(history.references("z")).toBe(false);
    expect(history.namesAttachment("Attachments/n/x.md")).toBe(true);
    expect(history.namesAttachment("Attachments/n/y.md")).toBe(false);
  });

  it("amends every copy of a card in both stacks", () => {
    const history = new UndoHistory();
    history.push(progressStep(0, "0", "1"));
    history.push(step({ at: 1, changes: [{ id: "a", before: v("a", "1") }] }));
    history.undo(() => undefined);
    history.amend("a", (card) => ({ ...card, title: `${card.title}!` }));
    expect(history.past[0].changes[0].before?.title).toBe("0!");
    expect(history.future[0].changes[0].before?.title).toBe("1!");
  });

  it("forgets a card, removing steps left with nothing to undo", () => {
    const history = new UndoHistory();
    history.push(step({ at: 0, changes: [{ id: "a", after: v("a", "") }] }));
    history.push(
      step({
        at: 1,
        changes: [
          { id: "a", after: v("a", "") },
          { id: "b", after: v("b", "") },
        ],
      }),
    );
    history.push(
      step({ at: 2, changes: [{ id: "a", after: v("a", "") }], now: { before: [], after: ["a"] } }),
    );
    history.forget("a");
    expect(history.past.map((s) => s.changes.map((c) => c.id))).toEqual([["b"], []]);
    expect(history.references("a")).toBe(false);
  });

  it("drops the last step without applying it and clears both stacks", () => {
    const history = new UndoHistory();
    const first = step({ at: 0, key: "k" });
    history.push(first);
    expect(history.dropLast()).toBe(first);
    history.push(step({ at: 1 }));
    history.push(step({ at: 2 }));
    history.undo(() => undefined);
    expect(history.clear()).toHaveLength(2);
    expect(history.canUndo || history.canRedo).toBe(false);
  });
});
