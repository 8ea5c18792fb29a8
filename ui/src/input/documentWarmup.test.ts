import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CanvasController } from "../canvas/controller";
import { mayBeFiles } from "./dropTarget";
import { warmDocumentProcesses } from "./documentWarmup";

const prepared = vi.hoisted(() => ({ count: 0 }));
vi.mock("../shell/readerDocuments", () => ({
  prepareHostDocument: () => {
    prepared.count++;
  },
  prepareHostMeasuring: () => undefined,
}));
vi.mock("../model/cardOpen", () => ({
  cardDocumentFile: (card: { file?: string }) => card.file,
}));

interface FakeCard {
  id: string;
  file?: string;
  estimate: { kind: string };
}

/** A controller with the little the warm-up reads: the hovered and selected cards, and frames. */
function fakeController() {
  let frame = () => undefined as void;
  const cards = new Map<string, FakeCard>();
  const state = {
    hoverId: null as string | null,
    selectedId: null as string | null,
    selectedIds: new Set<string>(),
    scene: { cards },
    onFrame: (heard: () => void) => {
      frame = heard;
    },
  };
  warmDocumentProcesses(state as unknown as CanvasController);
  return { state, cards, frame: () => frame() };
}

describe("starting a document process ahead of the reader", () => {
  beforeEach(() => {
    prepared.count = 0;
  });

  it("starts one when a card dropped under the pointer is measured, once", () => {
    const { state, cards, frame } = fakeController();
    const card = { id: "a", file: "files/a.pdf", estimate: { kind: "pending" } };
    cards.set("a", card);
    state.hoverId = "a";
    frame();
    expect(prepared.count).toBe(0);
    card.estimate = { kind: "derived" };
    frame();
    frame();
    expect(prepared.count).toBe(1);
  });

  it("starts one for a document card selected alone, none for other cards", () => {
    const { state, cards, frame } = fakeController();
    cards.set("note", { id: "note", estimate: { kind: "manual" } });
    cards.set("book", { id: "book", file: "files/b.epub", estimate: { kind: "derived" } });
    state.selectedIds = new Set(["note"]);
    state.selectedId = "note";
    frame();
    expect(prepared.count).toBe(0);
    state.selectedIds = new Set(["book"]);
    state.selectedId = "book";
    frame();
    expect(prepared.count).toBe(1);
  });
});

describe("a drag that may bring files", () => {
  it.each([
    [["Files"], true],
    [["text/uri-list"], true],
    [["text/plain"], false],
    [[], false],
  ])("with the types %j: %s", (types, expected) => {
    expect(mayBeFiles({ types } as unknown as DataTransfer)).toBe(expected);
  });
});
