import { describe, expect, it } from "vitest";
import { eventNames, squareCard, testController } from "./controllerTesting";
import { maxHistorySteps, UndoHistory } from "./history";
import type { Card } from "../model/card";
import type { CanvasController } from "./controller";
import { createScene } from "../model/scene";
import { countedWork, type ProgressLine } from "../tracking/progressLog";

function withCards(cards: Card[], now: string[] = []) {
  const t = testController();
  t.controller.loadScene(createScene(cards, [], now), { x: 0, y: 0, zoom: 40 });
  t.controller.steps.setHistory(new UndoHistory());
  t.controller.groups.regroup();
  t.events.length = 0;
  return t;
}

function only<T>(events: unknown[][], name: string): T[] {
  return events.filter((e) => e[0] === name).map((e) => e.slice(1) as T);
}

describe("storing cards", () => {
  it("draws a new card on top and keeps a replaced card's place", () => {
    const { controller } = withCards([squareCard("a", 0), squareCard("b", 5)]);
    controller.model.updateCard(squareCard("c", 10));
    controller.model.updateCard({ ...squareCard("a", 0), title: "changed" });
    expect(controller.allCards.map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(controller.scene.cards.get("a")?.title).toBe("changed");
  });

  it("stamps updatedAt and tells the change listeners before recording", () => {
    const { controller, events } = withCards([squareCard("a", 0)]);
    const stored = controller.model.updateCard({ ...squareCard("a", 0), title: "x" }, "replace");
    expect(stored.updatedAt).toBe("2026-03-01T09:00:00.000Z");
    expect(only<[Card]>(events, "change")[0][0]).toBe(stored);
    expect(controller.steps.undoLabel).toBe("replacing “x”");
  });

  it("leaves unknown ids alone", () => {
    const { controller, events } = withCards([squareCard("a", 0)]);
    controller.model.setCardPosition("nope", 1, 1);
    controller.model.setProgress("nope", 0.5);
    controller.model.setDone("nope", true);
    controller.model.removeCard("nope");
    controller.model.setNow(["nope"], true);
    controller.model.replaceCard(squareCard("nope", 3));
    expect(events).toEqual([]);
    expect(controller.steps.canUndo).toBe(false);
  });
});

describe("adding and removing", () => {
  it("adds cards as one step and makes the last the one selected card", () => {
    const { controller, events } = withCards([squareCard("x", 20)]);
    controller.view.setSelection(["x"]);
    events.length = 0;
    controller.model.addCards([squareCard("a", 0), squareCard("b", 5)]);
    expect(eventNames(events)).toEqual(["change", "change"]);
    expect(controller.selectedId).toBe("b");
    expect([...controller.selectedIds]).toEqual(["b"]);
    expect(controller.steps.undoLabel).toBe("adding 2 cards");
  });

  it("undoes an add to the trash and redoes it from the trash", () => {
    const { controller, events } = withCards([]);
    controller.model.addCard(squareCard("a", 0));
    events.length = 0;
    controller.steps.undo();
    expect(only(events, "remove")).toEqual([[squareCard("a", 0), { to: "trash" }]]);
    expect(controller.scene.cards.has("a")).toBe(false);
    expect(controller.steps.redoLabel).toBe("adding “Card a”");
    events.length = 0;
    controller.steps.redo();
    expect(only(events, "restore")).toEqual([[squareCard("a", 0), "trash"]]);
    expect(controller.scene.cards.has("a")).toBe(true);
  });

  it("deletes cards as one step and undo restores them, their Focus places and their group", () => {
    const cards = [
      squareCard("a", 0),
      squareCard("b", 1.2),
      squareCard("c", 2.4),
      squareCard("d", 30),
    ];
    const { controller, events } = withCards(cards, ["d", "b"]);
    const groupId = [...controller.scene.groups.keys()][0];
    controller.steps.renameGroup(groupId, "Reading");
    controller.model.removeCards(["a", "b", "c"]);
    expect(controller.steps.undoLabel).toBe("deleting 3 cards");
    expect(controller.nowIds).toEqual(["d"]);
    expect(controller.scene.groups.size).toBe(0);
    events.length = 0;
    controller.steps.undo();
    expect(only<[Card, string]>(events, "restore").map(([c, from]) => [c.id, from])).toEqual([
      ["a", "trash"],
      ["b", "trash"],
      ["c", "trash"],
    ]);
    expect(controller.nowIds).toEqual(["d", "b"]);
    expect([...controller.scene.groups.values()]).toEqual([
      { id: groupId, title: "Reading", cardIds: ["a", "b", "c"] },
    ]);
  });

  it("flies to what undo brings back when it is not in view", () => {
    const { controller } = withCards([squareCard("a", 500)]);
    controller.model.removeCard("a");
    controller.steps.undo();
    expect(controller.fly).not.toBeNull();
    controller.motion.advanceFlight(10_000);
    expect(controller.camera.x).toBeCloseTo(500.5, 6);
  });

  it("tells where an archived card goes, with the title of its group", () => {
    const cards = [
      squareCard("a", 0),
      squareCard("b", 1.2),
      squareCard("c", 20),
      squareCard("d", 21.2),
    ];
    const { controller, events } = withCards(cards);
    const [titled] = [...controller.scene.groups.values()];
    controller.steps.renameGroup(titled.id, "Reading");
    controller.model.archiveCards(["a"]);
    controller.model.archiveCards(["c"]);
    expect(only<[Card, unknown]>(events, "remove").map(([, to]) => to)).toEqual([
      { to: "archive", group: "Reading" },
      { to: "archive" },
    ]);
    expect(controller.steps.undoLabel).toBe("archiving “Card c”");
  });

  it("restores from the archive as a step whose undo archives again", () => {
    const { controller, events } = withCards([]);
    controller.model.restoreArchived(squareCard("a", 0));
    expect(eventNames(events)).toEqual(["restore", "change"]);
    expect(controller.steps.undoLabel).toBe("restoring “Card a”");
    events.length = 0;
    controller.steps.undo();
    expect(only(events, "remove")).toEqual([[squareCard("a", 0), { to: "archive" }]]);
  });
});

describe("moving", () => {
  it("merges a drag reported ten times within a second into one step", () => {
    const { controller, clock } = withCards([squareCard("a", 0), squareCard("b", 5)]);
    for (let i = 1; i <= 10; i++) {
      clock.advance(90);
      controller.model.setCardPositions([
        { id: "a", x: i, y: 0 },
        { id: "b", x: 5 + i, y: 0 },
      ]);
    }
    expect(controller.history.past).toHaveLength(1);
    expect(controller.steps.undoLabel).toBe("moving 2 cards");
    clock.advance(1100);
    controller.model.setCardPositions([
      { id: "a", x: 20, y: 0 },
      { id: "b", x: 25, y: 0 },
    ]);
    expect(controller.history.past).toHaveLength(2);
    controller.steps.undo();
    controller.steps.undo();
    expect(controller.scene.cards.get("a")?.rect.x).toBe(0);
    expect(controller.scene.cards.get("b")?.rect.x).toBe(5);
  });

  it("skips unchanged and non-finite positions and records nothing when none moved", () => {
    const { controller, events } = withCards([squareCard("a", 0)]);
    controller.model.setCardPositions([
      { id: "a", x: 0, y: 0 },
      { id: "a", x: NaN, y: 3 },
      { id: "a", x: Infinity, y: 3 },
    ]);
    expect(events).toEqual([]);
    expect(controller.steps.canUndo).toBe(false);
  });

  it("starts a new step after a gesture ends, even within a second", () => {
    const { controller, clock } = withCards([squareCard("a", 0)]);
    controller.model.setCardPosition("a", 1, 0);
    controller.steps.endGesture();
    clock.advance(10);
    controller.model.setCardPosition("a", 2, 0);
    expect(controller.history.past).toHaveLength(2);
  });
});

describe("progress", () => {
  it("merges two progress reports 400 ms apart and logs a line for each", () => {
    const { controller, clock, events } = withCards([squareCard("a", 0, 0, { hours: 4 })]);
    controller.model.setProgress("a", 0.25);
    clock.advance(400);
    controller.model.setProgress("a", 0.5);
    expect(controller.history.past).toHaveLength(1);
    expect(controller.history.last?.changes[0].before?.progress).toBe(0);
    const lines = only<[{ fill: number; doneHours: number; at: string }]>(events, "progress");
    expect(lines.map(([l]) => [l.fill, l.doneHours, l.at])).toEqual([
      [0.25, 1, "2026-03-01T09:00:00.000Z"],
      [0.5, 2, "2026-03-01T09:00:00.400Z"],
    ]);
  });

  it("logs an undo and a redo of progress at the time they happen", () => {
    const { controller, clock, events } = withCards([squareCard("a", 0, 0, { hours: 4 })]);
    controller.model.setProgress("a", 0.5);
    controller.steps.endGesture();
    clock.advance(60_000);
    controller.steps.undo();
    clock.advance(60_000);
    controller.steps.redo();
    const lines = only<[{ fill: number; at: string }]>(events, "progress");
    expect(lines.map(([l]) => [l.fill, l.at])).toEqual([
      [0.5, "2026-03-01T09:00:00.000Z"],
      [0, "2026-03-01T09:01:00.000Z"],
      [0.5, "2026-03-01T09:02:00.000Z"],
    ]);
  });

  it("takes a card marked done out of Focus, and undo does not put it back", () => {
    const { controller, events } = withCards([squareCard("a", 0), squareCard("b", 5)], ["a", "b"]);
    controller.model.setDone("a", true);
    expect(controller.nowIds).toEqual(["b"]);
    expect(only(events, "now")).toEqual([[["b"], true]]);
    expect(controller.steps.undoLabel).toBe("marking “Card a” done");
    expect(controller.finishedAtMs.has("a")).toBe(true);
    events.length = 0;
    controller.steps.undo();
    expect(controller.scene.cards.get("a")?.progress).toBe(0);
    expect(controller.nowIds).toEqual(["b"]);
    // Undo changed the progress of a card on the canvas, so a line is logged.
    expect(only(events, "progress")).toHaveLength(1);
    expect(controller.finishedAtMs.has("a")).toBe(false);
  });

  it("does not animate the done mark when motion is reduced", () => {
    const t = testController({ reducedMotion: { matches: true } });
    t.controller.loadScene(createScene([squareCard("a", 0)], []), { x: 0, y: 0, zoom: 40 });
    t.controller.model.setDone("a", true);
    expect(t.controller.finishedAtMs.size).toBe(0);
  });

  it("records nothing when the tracker already matches", () => {
    const { controller } = withCards([squareCard("a", 0, 0, { tracker: "position" })]);
    controller.model.setPositionTracking("a", true);
    expect(controller.steps.canUndo).toBe(false);
    controller.model.setPositionTracking("a", false);
    expect(controller.steps.undoLabel).toBe("removing the progress slider from “Card a”");
  });

  it("ticks a part and logs the new progress", () => {
    const units = [
      { id: "u1", title: "One", hours: 1, done: false },
      { id: "u2", title: "Two", hours: 3, done: false },
    ];
    const { controller, events } = withCards([squareCard("a", 0, 0, { hours: 4, units })]);
    controller.model.toggleUnit("a", "u2");
    expect(controller.scene.cards.get("a")?.progress).toBe(0.75);
    expect(only<[{ fill: number }]>(events, "progress")[0][0].fill).toBe(0.75);
    expect(controller.steps.undoLabel).toBe("updating progress on “Card a”");
    controller.model.toggleUnit("a", "missing");
    expect(controller.history.past).toHaveLength(1);
  });

  it("gives back the reading place when a part's tick is taken back, and logs no work for the pair", () => {
    // Read past the first of three parts and into the second.
    const units = [1, 2, 3].map((n) => ({
      id: `u${n}`,
      title: `Part ${n}`,
      hours: 2,
      done: n === 1,
    }));
    const read = { hours: 6, units, progress: 0.514, createdAt: "2020-01-01T00:00:00.000Z" };
    const { controller, events } = withCards([squareCard("a", 0, 0, read)]);
    controller.model.toggleUnit("a", "u2");
    expect(controller.scene.cards.get("a")?.progress).toBeCloseTo(2 / 3);
    controller.model.toggleUnit("a", "u2");
    expect(controller.scene.cards.get("a")?.progress).toBe(0.514);
    const lines = only<[ProgressLine]>(events, "progress").map(([line]) => line);
    expect(lines.map((line) => line.fill)).toEqual([2 / 3, 0.514]);
    // The reading that brought the card to its place was logged before.
    const reading = {
      at: "2020-02-01T00:00:00.000Z",
      cardId: "a",
      fill: 0.514,
      doneHours: 6 * 0.514,
    };
    const work = countedWork([reading, ...lines], () => read.createdAt);
    const [, tick, untick] = work;
    expect(tick.hours).toBeGreaterThan(0);
    expect(tick.hours + untick.hours).toBe(0);
    // Each toggle is its own step; undoing both leaves the card as it was read.
    controller.steps.undo();
    controller.steps.undo();
    expect(controller.scene.cards.get("a")?.progress).toBe(0.514);
  });
});

describe("Focus", () => {
  it("tells the full listeners and changes nothing when not all fit", () => {
    const cards = ["a", "b", "c", "d", "e", "f", "g"].map((id, i) => squareCard(id, i * 5));
    const { controller, events } = withCards(cards, ["a", "b", "c", "d"]);
    controller.model.setNow(["e", "f", "g"], true);
    expect(events).toEqual([["nowFull", ["e", "f", "g"], 1]]);
    expect(controller.steps.canUndo).toBe(false);
  });

  it("records adding, removing, replacing and reordering as steps with the lists", () => {
    const cards = ["a", "b", "c"].map((id, i) => squareCard(id, i * 5));
    const { controller } = withCards(cards, ["a"]);
    controller.model.setNow(["b", "zz"], true);
    expect(controller.steps.undoLabel).toBe("adding “Card b” to Focus");
    controller.model.moveInNow("b", 0);
    expect(controller.steps.undoLabel).toBe("reordering Focus");
    controller.model.replaceInNow("a", "c");
    expect(controller.nowIds).toEqual(["b", "c"]);
    controller.model.setNow(["b"], false);
    expect(controller.steps.undoLabel).toBe("removing “Card b” from Focus");
    expect(controller.nowIds).toEqual(["c"]);
    for (let i = 0; i < 4; i++) controller.steps.undo();
    expect(controller.nowIds).toEqual(["a"]);
  });
});

describe("ink", () => {
  const label = (id: string) => ({
    id,
    text: id,
    x: 0,
    y: 0,
    sizeWorld: 1,
    colour: "clay" as const,
  });

  it("records ink edits with the tool's label and merges by key", () => {
    const { controller, events, clock } = withCards([]);
    const first = { labels: [label("l1")], arrows: [] };
    controller.model.setInk(first, "adding a label", "label:l1");
    clock.advance(100);
    const second = { labels: [{ ...label("l1"), x: 3 }], arrows: [] };
    controller.model.setInk(second, "moving a label", "label:l1");
    controller.model.setInk(second, "nothing");
    expect(controller.history.past).toHaveLength(1);
    expect(only(events, "ink")).toEqual([[first], [second]]);
    controller.steps.undo();
    expect(controller.ink).toEqual({ labels: [], arrows: [] });
  });
});

describe("unlabelled changes record nothing", () => {
  it.each<[string, (c: ReturnType<typeof withCards>["controller"]) => void]>([
    ["replacing a card", (c) => c.model.replaceCard({ ...squareCard("a", 0), title: "new" })],
    ["bringing a card to front", (c) => c.model.bringToFront("a")],
    ["replacing Focus", (c) => c.model.replaceNow(["a"])],
    ["replacing the ink", (c) => c.model.replaceInk({ labels: [], arrows: [] })],
    ["inserting loaded cards", (c) => c.model.insertCards([squareCard("z", 50)])],
    ["loading Focus", (c) => c.model.setNowIds(["a"])],
    ["loading ink", (c) => c.model.loadInk({ labels: [], arrows: [] })],
    [
      "a group title set by itself",
      (c) => c.groups.setGroupTitle({ id: "g", title: "", cardIds: [] }, "x"),
    ],
  ])("%s", (_, act) => {
    const { controller } = withCards([squareCard("a", 0)]);
    act(controller);
    expect(controller.steps.canUndo).toBe(false);
  });

  it("ends a tween without recording and keeps the latest state for redo", () => {
    const { controller, clock, events } = withCards([squareCard("a", 0)]);
    controller.model.setCardPosition("a", 3, 0);
    controller.motion.animateCardTo(
      { ...controller.scene.cards.get("a")!, rect: { x: 3, y: 0, w: 2, h: 2 } },
      450,
    );
    clock.advance(225);
    expect(controller.motion.advanceTweens(clock.ms)).toBe(true);
    const halfway = controller.scene.cards.get("a")!.rect;
    expect(halfway.w).toBeGreaterThan(1);
    expect(halfway.w).toBeLessThan(2);
    events.length = 0;
    clock.advance(300);
    expect(controller.motion.advanceTweens(clock.ms)).toBe(false);
    expect(eventNames(events)).toEqual(["change"]);
    expect(controller.scene.cards.get("a")!.rect).toEqual({ x: 3, y: 0, w: 2, h: 2 });
    expect(controller.history.past).toHaveLength(1);
    controller.steps.undo();
    expect(controller.scene.cards.get("a")!.rect).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    controller.steps.redo();
    expect(controller.scene.cards.get("a")!.rect).toEqual({ x: 3, y: 0, w: 2, h: 2 });
  });
});

describe("purging what the history lets go", () => {
  function pushSteps(controller: ReturnType<typeof withCards>["controller"], count: number): void {
    for (let i = 0; i < count; i++) controller.model.setCardPosition("keep", i + 1, 100);
  }

  function withKeeper(cards: Card[] = []) {
    const t = withCards([squareCard("keep", 0, 100), ...cards]);
    // Separate steps: each move is a new gesture.
    const original = t.controller.model.setCardPosition.bind(t.controller.model);
    t.controller.model.setCardPosition = (id, x, y) => {
      t.controller.steps.endGesture();
      original(id, x, y);
    };
    return t;
  }

  it("deletes a trashed card for good when its step is the 201st from the end", () => {
    const { controller, events } = withKeeper([squareCard("a", 0)]);
    controller.model.removeCard("a");
    pushSteps(controller, maxHistorySteps - 1);
    expect(only(events, "purge")).toEqual([]);
    pushSteps(controller, 1);
    expect(only(events, "purge")).toEqual([["a"]]);
  });

  it("keeps an archived card however many steps follow", () => {
    const { controller, events } = withKeeper([squareCard("a", 0)]);
    controller.model.setCardPosition("a", 2, 0);
    controller.model.archiveCards(["a"]);
    pushSteps(controller, maxHistorySteps * 2);
    expect(only(events, "purge")).toEqual([]);
  });

  it("keeps a card archived by undoing its restore when the redo list is discarded", () => {
    const { controller, events } = withKeeper();
    controller.model.restoreArchived(squareCard("a", 0));
    controller.steps.undo();
    pushSteps(controller, 1);
    expect(only(events, "purge")).toEqual([]);
  });

  it("purges a card whose adding was undone once a new change discards the redo list", () => {
    const { controller, events } = withKeeper();
    controller.model.addCard(squareCard("a", 0));
    controller.steps.undo();
    pushSteps(controller, 1);
    expect(only(events, "purge")).toEqual([["a"]]);
  });

  it("does not purge a card that a remaining step still names", () => {
    const { controller, events } = withKeeper([squareCard("a", 0)]);
    controller.model.setCardPosition("a", 2, 0);
    controller.model.removeCard("a");
    pushSteps(controller, maxHistorySteps - 1);
    expect(only(events, "purge")).toEqual([]);
  });

  it("deletes attachment files that no card and no step names any more", () => {
    const note = (id: string) => ({
      kind: "note" as const,
      id,
      addedAt: "t",
      path: `Attachments/${id}.md`,
    });
    const cards = [
      squareCard("a", 0, 0, { attachments: [note("n1"), note("shared")] }),
      squareCard("b", 10, 0, { attachments: [note("shared")] }),
    ];
    const { controller, events } = withKeeper(cards);
    const a = controller.scene.cards.get("a")!;
    controller.model.updateCard({ ...a, attachments: undefined }, "remove-note");
    pushSteps(controller, maxHistorySteps);
    expect(only(events, "attachmentPurge")).toEqual([[["Attachments/n1.md"]]]);
  });
});

describe("attachment files taken off their cards", () => {
  const file = (id: string, preview?: string) => ({
    kind: "file" as const,
    id,
    name: `${id}.pdf`,
    addedAt: "t",
    path: `Attachments/A/${id}.pdf`,
    ...(preview === undefined ? {} : { preview }),
  });

  it("are told by each step that takes them off a card that stays, recorded or undone", () => {
    const withFiles = squareCard("a", 0, 0, {
      attachments: [file("kept"), file("gone", ".pellory/previews/a/gone.jpg")],
    });
    const { controller, events } = withCards([withFiles, squareCard("b", 10)]);
    controller.content.removeAttachment("a", "gone");
    controller.steps.undo();
    controller.steps.redo();
    controller.steps.undo();
    controller.content.attach("b", [file("new")]);
    controller.steps.undo();
    // Deleting a card takes its files along: nothing is left behind to tell of.
    controller.model.removeCard("a");
    controller.steps.undo();
    const gone = ["Attachments/A/gone.pdf", ".pellory/previews/a/gone.jpg"];
    expect(only(events, "attachmentUnlist")).toEqual([[gone], [gone], [["Attachments/A/new.pdf"]]]);
  });
});

describe("undo and redo within one card", () => {
  it("refuses when the last step touched another card, Focus or ink, or added the card", () => {
    const { controller } = withCards([squareCard("a", 0), squareCard("b", 5)]);
    controller.model.setProgress("a", 0.5);
    expect(controller.steps.undoWithin("b")).toBe(false);
    expect(controller.steps.undoWithin("a")).toBe(true);
    expect(controller.steps.redoWithin("a")).toBe(true);
    controller.model.setNow(["a"], true);
    expect(controller.steps.undoWithin("a")).toBe(false);
    controller.model.addCard(squareCard("c", 10));
    expect(controller.steps.undoWithin("c")).toBe(false);
    controller.model.setCardPositions([
      { id: "a", x: 1, y: 0 },
      { id: "b", x: 6, y: 0 },
    ]);
    expect(controller.steps.undoWithin("a")).toBe(false);
  });
});

describe("groups", () => {
  it.each<[string, (c: CanvasController) => unknown]>([
    ["deleted", (c) => c.model.removeCard("c")],
    ["archived", (c) => c.model.archiveCards(["c"])],
    ["taken back as soon as it was added", (c) => c.steps.retractAdded("c")],
    ["taken away by undoing its add", (c) => c.steps.undo()],
  ])("a card %s leaves its group's record as the listeners keep it", (_, takeAway) => {
    const { controller } = withCards([squareCard("a", 0), squareCard("b", 1.2)]);
    const [group] = controller.scene.groups.values();
    controller.steps.renameGroup(group.id, "Reading");
    // What a store of the records would hold: each group as last told.
    const kept = new Map<string, string[]>();
    controller.onGroupsChange((changed, removed) => {
      for (const told of changed) kept.set(told.id, [...told.cardIds]);
      for (const id of removed) kept.delete(id);
    });
    controller.model.addCard(squareCard("c", 2.4));
    expect(kept.get(group.id)).toEqual(["a", "b", "c"]);
    takeAway(controller);
    expect(controller.scene.cards.has("c")).toBe(false);
    expect(kept.get(group.id)).toEqual(["a", "b"]);
  });

  it("keeps a forming group's id through a drag and reports once at the drop", () => {
    const { controller, events, clock } = withCards([squareCard("a", 0), squareCard("b", 10)]);
    controller.groups.beginMove(["b"]);
    const ids = new Set<string>();
    for (const x of [5, 2, 1.4, 1.3]) {
      clock.advance(16);
      controller.model.setCardPosition("b", x, 0);
      for (const id of controller.scene.groups.keys()) ids.add(id);
    }
    expect(ids.size).toBe(1);
    expect(only(events, "groups")).toEqual([]);
    controller.steps.endGesture();
    const told = only<[{ id: string }[], string[]]>(events, "groups");
    expect(told).toHaveLength(1);
    expect(told[0][0].map((g) => g.id)).toEqual([...ids]);
    controller.steps.undo();
    expect(controller.scene.groups.size).toBe(0);
    controller.steps.redo();
    expect([...controller.scene.groups.keys()]).toEqual([...ids]);
  });

  it("brings back a titled group's id and title when undo rejoins a card dragged out", () => {
    const cards = [squareCard("a", 0), squareCard("b", 1.2), squareCard("c", 2.4)];
    const { controller } = withCards(cards);
    const [group] = controller.scene.groups.values();
    controller.steps.renameGroup(group.id, "Trip");
    controller.groups.beginMove(["c"]);
    controller.model.setCardPosition("c", 30, 0);
    controller.steps.endGesture();
    expect([...controller.scene.groups.values()]).toEqual([
      { id: group.id, title: "Trip", cardIds: ["a", "b"] },
    ]);
    controller.steps.undo();
    expect([...controller.scene.groups.values()]).toEqual([
      { id: group.id, title: "Trip", cardIds: ["a", "b", "c"] },
    ]);
  });

  it("renames as one step and ignores a title that only differs in spaces", () => {
    const { controller, events } = withCards([squareCard("a", 0), squareCard("b", 1.2)]);
    const [group] = controller.scene.groups.values();
    controller.steps.renameGroup(group.id, "  ");
    expect(controller.steps.canUndo).toBe(false);
    controller.steps.renameGroup(group.id, " Plan ");
    expect(controller.steps.undoLabel).toBe("renaming the group to “Plan”");
    controller.steps.renameGroup(group.id, "Plan  ");
    expect(controller.history.past).toHaveLength(1);
    expect(only(events, "groups")).toEqual([[[{ ...group, title: "Plan" }], []]]);
    controller.steps.undo();
    expect(controller.scene.groups.get(group.id)?.title).toBe("");
  });

  it("brings stored groups back on load and deletes a stored group that no longer matches", () => {
    const t = testController();
    t.controller.loadScene(createScene([], []), { x: 0, y: 0, zoom: 40 });
    t.controller.model.insertCards([squareCard("a", 0), squareCard("b", 1.2), squareCard("c", 20)]);
    t.controller.groups.setGroups([
      { id: "kept", title: "Kept", cardIds: ["a", "b"] },
      { id: "stale", title: "", cardIds: ["b", "c"] },
    ]);
    t.controller.groups.regroup();
    expect([...t.controller.scene.groups.keys()]).toEqual(["kept"]);
    expect(only(t.events, "groups")).toEqual([[[], ["stale"]]]);
    expect(t.controller.steps.canUndo).toBe(false);
  });
});

describe("editing the last step", () => {
  it("retracts a card just added without a trace", () => {
    const { controller, events } = withCards([]);
    controller.model.addCard(squareCard("a", 0));
    expect(controller.steps.retractAdded("a")).toBe(true);
    expect(controller.steps.canUndo).toBe(false);
    expect(eventNames(events).slice(-2)).toEqual(["remove", "purge"]);
    expect(controller.steps.retractAdded("a")).toBe(false);
  });

  it("names the added card inside the step that added it", () => {
    const { controller } = withCards([squareCard("a", 0)]);
    controller.model.addCard(squareCard("b", 1.2, 0, { title: "" }));
    controller.steps.nameAdded("b", "Found title");
    expect(controller.steps.undoLabel).toBe("adding “Found title”");
    expect(controller.history.past).toHaveLength(1);
  });

  it("titles the group of cards just added inside the same step", () => {
    const { controller } = withCards([]);
    controller.model.addCards([squareCard("a", 0), squareCard("b", 1.2)]);
    controller.steps.titleAddedGroup("b", "Plan");
    const [group] = controller.scene.groups.values();
    expect(group.title).toBe("Plan");
    expect(controller.history.past).toHaveLength(1);
    controller.steps.undo();
    expect(controller.scene.groups.size).toBe(0);
    controller.steps.redo();
    expect(controller.scene.groups.get(group.id)?.title).toBe("Plan");
  });

  it.each([
    ["a card added beside an untitled group", [squareCard("u", 0)], [squareCard("b", 1.2)]],
    [
      "cards added where they join an untitled group",
      [squareCard("u", 0)],
      [squareCard("b", 1.2), squareCard("c", 2.4)],
    ],
  ])("leaves the user's group untitled for %s", (_, before, added) => {
    const { controller } = withCards(before);
    controller.model.addCards(added);
    controller.steps.titleAddedGroup(added[0].id, "Plan");
    expect([...controller.scene.groups.values()].map((group) => group.title)).toEqual([""]);
  });
});

describe("applying a step", () => {
  it("turns recording back on when a listener throws", () => {
    const { controller } = withCards([]);
    controller.model.addCard(squareCard("a", 0));
    controller.onCardRemove(() => {
      throw new Error("listener failed");
    });
    expect(() => controller.steps.undo()).toThrow("listener failed");
    expect(controller.recording).toBe(true);
  });

  it("rebases a card's paths in the scene and in every step", () => {
    const file = {
      kind: "file" as const,
      type: "pdf" as const,
      originalName: "a.pdf",
      assetPath: "Files/old/a.pdf",
    };
    const { controller } = withCards([squareCard("a", 0, 0, { source: file })]);
    controller.model.setCardPosition("a", 2, 0);
    controller.model.repath("a", "Files/old", "Files/new");
    const pathOf = (card?: Card) =>
      card?.source.kind === "file" ? card.source.assetPath : undefined;
    expect(pathOf(controller.scene.cards.get("a"))).toBe("Files/new/a.pdf");
    expect(pathOf(controller.history.past[0].changes[0].before)).toBe("Files/new/a.pdf");
  });
});

describe("sizes", () => {
  const pagesCard = (id: string) =>
    squareCard(id, 0, 0, {
      type: "document",
      hours: 1,
      estimate: { kind: "derived", basis: { measure: "pages", count: 24 } },
    });

  it("merges grip resizes of one card and ignores an unchanged size", () => {
    const { controller, clock } = withCards([squareCard("a", 0)]);
    controller.model.resizeCard("a", { w: 1, h: 1 });
    expect(controller.steps.canUndo).toBe(false);
    controller.model.resizeCard("a", { w: 2, h: 1 });
    clock.advance(100);
    controller.model.resizeCard("a", { w: 2, h: 2 });
    expect(controller.history.past).toHaveLength(1);
    expect(controller.steps.undoLabel).toBe("resizing “Card a”");
    expect(controller.scene.cards.get("a")?.hours).toBe(4);
  });

  it("re-sizes about the centre for typed hours and typed parts", () => {
    const { controller } = withCards([squareCard("a", 0)]);
    controller.model.setHours("a", 4);
    expect(controller.scene.cards.get("a")?.hours).toBe(4);
    expect(controller.steps.undoLabel).toBe("resizing “Card a”");
    controller.model.setUnits("a", "One 1h\nTwo 2h");
    const card = controller.scene.cards.get("a")!;
    expect(card.hours).toBe(3);
    expect(card.units?.map((u) => u.title)).toEqual(["One", "Two"]);
    expect(card.rect.x + card.rect.w / 2).toBeCloseTo(0.5, 9);
    expect(card.rect.w * card.rect.h).toBeCloseTo(3, 9);
    expect(controller.steps.undoLabel).toBe("editing the units of “Card a”");
  });

  it("records a re-derived size at once and slides the card to it", () => {
    const { controller, clock, events } = withCards([pagesCard("a")]);
    controller.model.setPages("a", 48);
    expect(controller.steps.undoLabel).toBe("resizing “Card a”");
    const told = only<[Card]>(events, "change");
    expect(told).toHaveLength(1);
    expect(told[0][0].hours).toBe(2);
    expect(controller.scene.cards.get("a")?.rect).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    clock.advance(450);
    controller.motion.advanceTweens(clock.ms);
    const rect = controller.scene.cards.get("a")!.rect;
    expect(rect.w * rect.h).toBeCloseTo(2, 9);
    expect(controller.history.past).toHaveLength(1);
  });

  it("sizes a card to its text once loaded, and leaves a card removed meanwhile alone", async () => {
    const { controller } = withCards([squareCard("a", 0), squareCard("b", 5)]);
    controller.content.setTextLoader({ content: async () => "word ".repeat(238 * 120) });
    await controller.content.sizeToContent("a");
    expect(controller.steps.undoLabel).toBe("resizing “Card a”");
    expect(controller.tweens.has("a")).toBe(true);
    const pending = controller.content.sizeToContent("b");
    controller.model.removeCard("b");
    await pending;
    expect(controller.steps.undoLabel).toBe("deleting “Card b”");
  });
});

describe("undo and redo of every labelled change", () => {
  type Controller = ReturnType<typeof withCards>["controller"];
  const units = [
    { id: "u1", title: "One", hours: 0.5, done: false },
    { id: "u2", title: "Two", hours: 0.5, done: false },
  ];
  const pages = { kind: "derived" as const, basis: { measure: "pages" as const, count: 24 } };

  function setup() {
    const t = withCards(
      [
        squareCard("a", 0, 0, { units }),
        squareCard("b", 1.2),
        squareCard("c", 10, 0, { type: "document", estimate: pages }),
        squareCard("d", 20),
      ],
      ["d", "a"],
    );
    t.clock.advance(5000);
    return t;
  }

  function snapshot(controller: Controller): string {
    return JSON.stringify({
      cards: [...controller.scene.cards.values()].sort((x, y) => x.id.localeCompare(y.id)),
      now: controller.nowIds,
      ink: controller.ink,
      groups: [...controller.scene.groups.values()],
    });
  }

  it.each<[string, (c: Controller) => void]>([
    ["adding", (c) => c.model.addCard(squareCard("e", 2.4))],
    ["deleting", (c) => c.model.removeCards(["b", "d"])],
    ["archiving", (c) => c.model.archiveCards(["a"])],
    ["restoring", (c) => c.model.restoreArchived(squareCard("z", 2.4))],
    ["moving", (c) => c.model.setCardPositions([{ id: "b", x: 8.7, y: 0 }])],
    ["resizing", (c) => c.model.resizeCard("b", { w: 2, h: 1.5 })],
    ["setting hours", (c) => c.model.setHours("d", 3)],
    ["editing units", (c) => c.model.setUnits("a", "First 1h\nSecond 1h\nThird 1h")],
    ["ticking a part", (c) => c.model.toggleUnit("a", "u1")],
    ["setting progress", (c) => c.model.setProgress("b", 0.4)],
    ["marking done", (c) => c.model.setDone("b", true)],
    ["adding a slider", (c) => c.model.setPositionTracking("b", true)],
    ["adding to Focus", (c) => c.model.setNow(["a", "b"], true)],
    ["removing from Focus", (c) => c.model.setNow(["d"], false)],
    ["replacing in Focus", (c) => c.model.replaceInNow("d", "c")],
    ["reordering Focus", (c) => c.model.moveInNow("a", 0)],
    [
      "changing ink",
      (c) =>
        c.model.setInk(
          {
            labels: [],
            arrows: [
              {
                id: "r",
                from: { kind: "card", cardId: "a" },
                to: { kind: "card", cardId: "d" },
                widthWorld: 0.1,
                colour: "teal",
              },
            ],
          },
          "adding an arrow",
        ),
    ],
    ["renaming a group", (c) => c.steps.renameGroup([...c.scene.groups.keys()][0], "Pair")],
    ["a re-derived size", (c) => c.model.setPages("c", 60)],
    [
      "a replaced card",
      (c) =>
        c.steps.recordStep("replacing “Card b”", [
          {
            id: "b",
            before: c.scene.cards.get("b"),
            after: c.model.updateCard({ ...c.scene.cards.get("b")!, title: "New" }),
          },
        ]),
    ],
  ])("%s", (_, change) => {
    const { controller, clock } = setup();
    const before = snapshot(controller);
    change(controller);
    clock.advance(1000);
    controller.motion.advanceTweens(clock.ms);
    controller.steps.endGesture();
    const after = snapshot(controller);
    expect(after).not.toBe(before);
    expect(controller.history.past).toHaveLength(1);
    controller.steps.undo();
    expect(snapshot(controller)).toBe(before);
    controller.steps.redo();
    expect(snapshot(controller)).toBe(after);
  });
});
