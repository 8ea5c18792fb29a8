import { describe, expect, it } from "vitest";
import { taskCard } from "../../storage/testing/cards";
import { noteCard } from "../../storage/testing/cards";
import type { PopOutAction } from "./popOutActions";
import { PopOutCardView } from "./popOutCardView";

function view() {
  const sent: PopOutAction[] = [];
  let ms = 1000;
  const card = new PopOutCardView(null, (action) => sent.push(action), {
    monotonicNow: () => ms,
    frames: { invalidate: () => undefined },
  });
  card.motion.setViewport(332, 344);
  return { card, sent, advance: (by: number) => (ms += by) };
}

describe("a popped-out card's view", () => {
  it("sends at most one progress per 150 ms and the held-back value before the gesture ends", () => {
    const { card, sent, advance } = view();
    card.show({ card: taskCard("k1"), inNow: false });
    for (const [after, fraction] of [
      [0, 0.1],
      [50, 0.2],
      [50, 0.3],
      [60, 0.4],
      [40, 0.5],
    ] as const) {
      advance(after);
      card.model.setProgress("k1", fraction);
    }
    card.steps.endGesture();
    expect(sent).toEqual([
      { kind: "setProgress", fraction: 0.1 },
      { kind: "setProgress", fraction: 0.4 },
      { kind: "setProgress", fraction: 0.5 },
      { kind: "endGesture" },
    ]);
    // The window shows the edit at once.
    expect(card.scene.cards.get("k1")!.progress).toBe(0.5);
  });

  it("keeps the camera for the same rect and fits the card again to a new one", () => {
    const { card } = view();
    card.show({ card: taskCard("k1"), inNow: false });
    const first = card.camera;
    card.show({ card: taskCard("k1", { title: "Renamed" }), inNow: true });
    expect(card.camera).toEqual(first);
    expect(card.nowIds).toEqual(["k1"]);
    card.show({ card: taskCard("k1", { rect: { x: 5, y: 5, w: 2, h: 1 } }), inNow: true });
    expect(card.camera).not.toEqual(first);
    expect(card.camera.zoom).toBeCloseTo(300 / 2);
  });

  it("never flies the camera", () => {
    const { card } = view();
    card.show({ card: taskCard("k1"), inNow: false });
    const shown = card.camera;
    card.motion.flyTo({ x: 40, y: 40, zoom: 2 });
    expect(card.fly).toBeNull();
    expect(card.camera).toEqual(shown);
  });

  it("shows a done mark and a ticked part at once and passes them on", () => {
    const { card, sent } = view();
    card.show({ card: taskCard("k1"), inNow: false });
    card.model.setDone("k1", true);
    card.model.toggleUnit("k1", "u1");
    expect(card.scene.cards.get("k1")!.progress).toBe(1);
    expect(sent).toEqual([
      { kind: "setDone", done: true },
      { kind: "toggleUnit", unitId: "u1" },
    ]);
  });

  it("sends what the main window must do instead of doing it", async () => {
    const { card, sent } = view();
    card.show({ card: noteCard("k1", "Notes/Plan.md"), inNow: false });
    card.model.setNow(["k1"], true);
    card.content.openCard("k1", "notes");
    card.content.editUnits("k1");
    card.content.editContent("k1");
    card.content.openContent("k1");
    const shown = await card.content.tickTask("k1", 1, "- [ ] a\n- [ ] b\n");
    expect(shown).toBe("- [ ] a\n- [x] b\n");
    expect(card.nowIds).toEqual([]);
    expect(sent).toEqual([
      { kind: "setNow", inNow: true },
      { kind: "show", face: "notes" },
      { kind: "show", face: "content" },
      { kind: "show", face: "content" },
      { kind: "open" },
      { kind: "tickTask", index: 1, shown: "- [ ] a\n- [ ] b\n" },
    ]);
  });
});
