import { describe, expect, it, vi } from "vitest";
import { testController } from "../../canvas/controllerTesting";
import { DataStore } from "../../storage/dataStore";
import { manifestPath } from "../../storage/manifest";
import { MemoryFileStore } from "../../storage/memoryFileStore";
import { unsavedNoticeText } from "../../storage/unsavedWrites";
import { taskCard } from "../../storage/testing/cards";
import { Workspace } from "./workspace";
import { FocusCoordinator, focusCanvasOf } from "../../focusProgress/focusCoordinator";

const nowFile = (canvasId: string) => `canvases/${canvasId}/.pellory/now.json`;

/**
 * A folder with canvases A (older) and B, each holding the given cards and Focus list, with
 * B opened last; then the workspace opened on it and a coordinator started and synced.
 */
async function setUp(
  canvases: Record<"A" | "B", { cards: string[]; now: string[] }>,
  options: { limit?: number; order?: [string, string][] } = {},
) {
  const fs = new MemoryFileStore();
  const seed = new DataStore(fs);
  await seed.open();
  for (const [i, title] of (["A", "B"] as const).entries()) {
    const meta = await seed.createCanvas(title, new Date(Date.UTC(2026, 0, 1 + i)));
    for (const id of canvases[title].cards) await seed.saveCard(meta.id, taskCard(id));
    await seed.saveNow(meta.id, canvases[title].now);
  }
  await seed.setLastOpenedCanvas("B");
  await seed.setSettings({ ...seed.manifest.settings, nowLimit: options.limit ?? 5 });
  if (options.order)
    await seed.setFocusOrder(options.order.map(([canvasId, cardId]) => ({ canvasId, cardId })));
  const t = testController();
  const workspace = await Workspace.open(fs, t.controller, { flushTargets: null });
  const coordinator = new FocusCoordinator(workspace, focusCanvasOf(t.controller), workspace.store);
  coordinator.start();
  await coordinator.sync();
  return { fs, workspace, controller: t.controller, events: t.events, coordinator };
}

const refs = (pairs: [string, string][]) =>
  pairs.map(([canvasId, cardId]) => ({ canvasId, cardId }));
const manifestOrder = (workspace: Workspace) => workspace.store.manifest.focusOrder ?? [];

describe("one capacity across canvases", () => {
  it("lets the open canvas fill only what the others leave", async () => {
    const s = await setUp({
      A: { cards: ["a1", "a2"], now: ["a1", "a2"] },
      B: { cards: ["b1", "b2", "b3", "b4"], now: ["b1", "b2"] },
    });
    expect(s.coordinator.othersCount).toBe(2);
    expect(s.controller.nowCapacity).toBe(3);
    expect(s.coordinator.limitFor("A")).toBe(3);
    s.controller.model.setNow(["b3", "b4"], true);
    expect(s.events.filter((e) => e[0] === "nowFull").at(-1)).toEqual(["nowFull", ["b3", "b4"], 1]);
    expect(s.controller.nowIds).toEqual(["b1", "b2"]);
    s.controller.model.setNow(["b3"], true);
    expect(s.controller.nowIds).toEqual(["b1", "b2", "b3"]);
  });

  it("follows a changed limit at once", async () => {
    const s = await setUp({ A: { cards: ["a1"], now: ["a1"] }, B: { cards: [], now: [] } });
    await s.workspace.store.setSettings({ ...s.workspace.settings, nowLimit: 1 });
    expect(s.controller.nowCapacity).toBe(0);
  });
});

describe("the joined order", () => {
  it("keeps which canvas holds each place and stores the order once everything is read", async () => {
    const s = await setUp(
      { A: { cards: ["y", "z"], now: ["y", "z"] }, B: { cards: ["x"], now: ["x"] } },
      {
        order: [
          ["B", "x"],
          ["A", "y"],
          ["A", "gone"],
          ["B", "x"],
        ],
      },
    );
    expect(s.coordinator.settled).toBe(true);
    expect(s.coordinator.order()).toEqual(
      refs([
        ["B", "x"],
        ["A", "y"],
        ["A", "z"],
      ]),
    );
    expect(manifestOrder(s.workspace)).toEqual(
      refs([
        ["B", "x"],
        ["A", "y"],
        ["A", "z"],
      ]),
    );
  });

  it("leaves the stored order alone while a canvas has not been read", async () => {
    const s = await setUp({ A: { cards: [], now: [] }, B: { cards: ["x"], now: ["x"] } });
    const stored = refs([
      ["A", "later"],
      ["B", "x"],
    ]);
    await s.workspace.store.setFocusOrder(stored);
    // A canvas made now is listed but not read yet.
    await s.workspace.store.createCanvas("C");
    (s.workspace.canvases as { id: string; title: string; createdAt: string }[]).push({
      id: "C",
      title: "C",
      createdAt: "2026-02-01T00:00:00.000Z",
    });
    expect(s.coordinator.settled).toBe(false);
    s.coordinator.order();
    expect(manifestOrder(s.workspace)).toEqual(stored);
  });

  it.each([
    [
      "past the end goes last",
      "A",
      "a1",
      9,
      [
        ["B", "b1"],
        ["A", "a2"],
        ["A", "a1"],
      ],
      ["a2", "a1"],
    ],
    [
      "to a negative index goes first",
      "B",
      "b1",
      -3,
      [
        ["B", "b1"],
        ["A", "a1"],
        ["A", "a2"],
      ],
      ["a1", "a2"],
    ],
  ] as const)("a move %s", async (_, canvasId, cardId, index, order, file) => {
    const s = await setUp(
      { A: { cards: ["a1", "a2"], now: ["a1", "a2"] }, B: { cards: ["b1"], now: ["b1"] } },
      {
        order: [
          ["A", "a1"],
          ["B", "b1"],
          ["A", "a2"],
        ],
      },
    );
    s.coordinator.move({ canvasId, cardId }, index);
    await Promise.resolve();
    const expected = refs(order.map(([c, id]) => [c, id]));
    expect(s.coordinator.order()).toEqual(expected);
    expect(manifestOrder(s.workspace)).toEqual(expected);
    expect(JSON.parse(s.fs.files.get(nowFile("A")) as string).cardIds).toEqual(file);
  });

  it("moves a card of the open canvas in the scene's list", async () => {
    const s = await setUp({
      A: { cards: [], now: [] },
      B: { cards: ["b1", "b2"], now: ["b1", "b2"] },
    });
    s.coordinator.move({ canvasId: "B", cardId: "b2" }, 0);
    expect(s.controller.nowIds).toEqual(["b2", "b1"]);
  });
});

describe("replacing and removing", () => {
  it("replaces a card of another canvas with one of the open canvas, in its place", async () => {
    const s = await setUp(
      { A: { cards: ["a1"], now: ["a1"] }, B: { cards: ["b1", "b2", "new"], now: ["b1", "b2"] } },
      {
        limit: 3,
        order: [
          ["B", "b1"],
          ["A", "a1"],
          ["B", "b2"],
        ],
      },
    );
    s.controller.model.setNow(["new"], true);
    expect(s.controller.nowIds).toEqual(["b1", "b2"]);
    s.coordinator.replace({ canvasId: "A", cardId: "a1" }, "new");
    await s.workspace.flush();
    expect(s.fs.files.has(nowFile("A"))).toBe(false);
    expect(s.controller.nowIds).toEqual(["b1", "b2", "new"]);
    // The stored order puts the open canvas in the replaced card's place; B's cards fill
    // B's places in B's own order.
    expect(manifestOrder(s.workspace)).toEqual(
      refs([
        ["B", "b1"],
        ["B", "new"],
        ["B", "b2"],
      ]),
    );
    expect(s.coordinator.order()).toEqual(
      refs([
        ["B", "b1"],
        ["B", "b2"],
        ["B", "new"],
      ]),
    );
  });

  it("names a list and an order it could not write among what waits, and writes them once it can", async () => {
    const s = await setUp({
      A: { cards: ["a1", "a2", "a3"], now: ["a1", "a2", "a3"] },
      B: { cards: ["b1", "b2"], now: ["b1", "b2"] },
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const write = s.fs.writeText.bind(s.fs);
    let failing = true;
    s.fs.writeText = async (path, text) => {
      if (failing && (path === nowFile("A") || path === manifestPath)) throw new Error("disk full");
      return write(path, text);
    };
    s.coordinator.removeElsewhere({ canvasId: "A", cardId: "a1" });
    s.coordinator.move({ canvasId: "A", cardId: "a3" }, 0);
    await vi.waitFor(() => expect(s.workspace.unsaved.size).toBe(2));
    expect(unsavedNoticeText(s.workspace.unsaved.all)).toBe(
      "Pellory couldn't save your Focus list and will try again. disk full.",
    );
    // Shown as it waits when the canvas is read again.
    await s.coordinator.reload("A");
    expect(s.coordinator.order().filter((ref) => ref.canvasId === "A")).toEqual(
      refs([
        ["A", "a3"],
        ["A", "a2"],
      ]),
    );

    failing = false;
    await s.workspace.unsaved.retry();
    expect(s.workspace.unsaved.size).toBe(0);
    expect(JSON.parse(s.fs.files.get(nowFile("A")) as string).cardIds).toEqual(["a3", "a2"]);
    const stored = JSON.parse(s.fs.files.get(manifestPath) as string);
    expect(stored.focusOrder.slice(0, 1)).toEqual(refs([["A", "a3"]]));
    vi.restoreAllMocks();
  });
});

describe("go", () => {
  it("opens the card's canvas, then selects the card", async () => {
    const s = await setUp({ A: { cards: ["a1"], now: ["a1"] }, B: { cards: [], now: [] } });
    await s.coordinator.go({ canvasId: "A", cardId: "a1" });
    expect(s.workspace.current.id).toBe("A");
    expect(s.controller.selectedId).toBe("a1");
    // Once open, A's list is the scene's; B gets an entry of its own.
    await s.coordinator.sync();
    expect(s.coordinator.othersCount).toBe(0);
    expect(s.controller.nowIds).toEqual(["a1"]);
  });
});

describe("reload", () => {
  it("takes the Focus list a card window changed, and the stored order drops the card", async () => {
    const s = await setUp(
      { A: { cards: ["a1", "a2"], now: ["a1", "a2"] }, B: { cards: ["b1"], now: ["b1"] } },
      {
        order: [
          ["A", "a1"],
          ["B", "b1"],
          ["A", "a2"],
        ],
      },
    );
    // A card window marked a1 done: its canvas's list was written without it.
    await s.workspace.store.saveNow("A", ["a2"]);
    let told = 0;
    s.coordinator.onChange(() => told++);
    await s.coordinator.reload("A");
    expect(told).toBeGreaterThan(0);
    expect(s.coordinator.othersCount).toBe(1);
    expect(s.coordinator.otherCanvases()[0]!.cards.map((card) => card.id)).toEqual(["a1", "a2"]);
    const expected = refs([
      ["B", "b1"],
      ["A", "a2"],
    ]);
    expect(s.coordinator.order()).toEqual(expected);
    expect(manifestOrder(s.workspace)).toEqual(expected);
  });
});
