// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { createScene } from "../model/scene";
import { inflateRect } from "../model/rect";
import { cardsInRect, easeInOutCubic, fitCamera, flightPath, visibleWorldRect } from "./camera";
import type { Camera } from "./camera";
import { squareCard } from "./controllerTesting";
import { spinnerFrameMs } from "./view/frameScheduler";
import { restingCardReachPx } from "./view/metrics";
import { showCards, sizeElement, viewHarness } from "./viewTesting";
import type { ViewHarness } from "./viewTesting";

const home: Camera = { x: 0, y: 0, zoom: 40 };

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe("frames", () => {
  it("draws nothing while still and one frame for a burst of changes", () => {
    const h = viewHarness();
    showCards(h, [squareCard("a", 0), squareCard("b", 3)], home);
    const drawn = h.log.world.length;
    expect(h.frames.pending).toBe(0);
    h.step();
    h.step();
    expect(h.log.world.length).toBe(drawn);

    h.controller.view.setHover("a");
    h.controller.view.select("b");
    h.controller.motion.setCamera({ x: 1, y: 0, zoom: 50 });
    h.controller.model.setCardPosition("a", 0.5, 0);
    expect(h.frames.pending).toBe(1);
    expect(h.step()).toBe(1);
    expect(h.log.world.length).toBe(drawn + 1);
  });

  it("redraws within the resize itself, and only when the size or ratio changed", () => {
    let onResize = () => undefined as void;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          onResize = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const h = viewHarness();
    showCards(h, [], home);
    const drawn = h.log.world.length;

    onResize();
    expect(h.log.world.length).toBe(drawn);

    sizeElement(h.stage, 1000, 600);
    onResize();
    expect(h.log.world.length).toBe(drawn + 1);
    expect(h.frames.pending).toBe(0);
    expect(h.controller.viewport).toEqual({ widthPx: 1000, heightPx: 600 });

    vi.stubGlobal("devicePixelRatio", 2);
    onResize();
    expect(h.log.world.length).toBe(drawn + 2);
    expect(h.log.resizes.at(-1)).toEqual({ widthPx: 1000, dpr: 2 });
  });

  describe("measures the stage on first use, not while the controller is built", () => {
    const cards = [squareCard("a", 0), squareCard("b", 30)];
    /** A stage of 800 by 600 CSS pixels that counts how often its size is read. */
    function countingStage(): { stage: HTMLElement; reads: () => number } {
      const stage = document.createElement("div");
      let reads = 0;
      const side = (px: number) => ({
        configurable: true,
        get: () => {
          reads++;
          return px;
        },
      });
      Object.defineProperty(stage, "clientWidth", side(800));
      Object.defineProperty(stage, "clientHeight", side(600));
      return { stage, reads: () => reads };
    }
    const firstUses: [string, (h: ViewHarness) => void][] = [
      ["the first frame", (h) => h.step()],
      ["a fit as a canvas opens", (h) => h.controller.loadScene(createScene(cards, []))],
      ["a flight", (h) => h.controller.motion.flyTo(home)],
      ["the viewport asked for", (h) => void h.controller.viewport],
    ];
    it.each(firstUses)("%s", (_name, use) => {
      const { stage, reads } = countingStage();
      const h = viewHarness({}, stage);
      expect(reads()).toBe(0);

      use(h);
      expect(h.controller.viewport).toEqual({ widthPx: 800, heightPx: 600 });
      expect(h.log.resizes).toEqual([{ widthPx: 800, dpr: 1 }]);
      const measured = reads();
      expect(measured).toBeGreaterThan(0);
      h.step();
      h.controller.motion.fitAllNow();
      expect(reads()).toBe(measured);
    });

    it("fits a canvas opened before the first frame to the stage's real size", () => {
      const { stage } = countingStage();
      const h = viewHarness({}, stage);
      h.controller.loadScene(createScene(cards, []));
      const bounds = { x: 0, y: 0, w: 31, h: 1 };
      expect(h.controller.camera).toEqual(
        fitCamera(bounds, { widthPx: 800, heightPx: 600 }, undefined, h.controller.insets),
      );
      h.step();
      expect(h.log.world).toHaveLength(1);
      expect(h.frames.pending).toBe(0);
    });

    /** A canvas opened as the workspace opens it: empty, then its cards, then a fit. */
    function openWithFit(h: ViewHarness): void {
      h.controller.loadScene(undefined);
      h.controller.model.insertCards(cards);
      h.controller.motion.fitAll();
    }
    const fitTarget = () =>
      fitCamera({ x: 0, y: 0, w: 31, h: 1 }, { widthPx: 800, heightPx: 600 }, undefined, {
        leftPx: 0,
        rightPx: 0,
      });

    it("flies to the cards of a canvas opened before the first frame as if measured then", () => {
      const { stage, reads } = countingStage();
      const waiting = viewHarness({}, stage);
      const measured = viewHarness({}, countingStage().stage);
      void measured.controller.viewport;
      // Both open at the same time; only the first reads the stage's size at its first frame.
      measured.frames.ms = waiting.frames.ms = 5;
      openWithFit(waiting);
      openWithFit(measured);
      expect(reads()).toBe(0);
      expect(waiting.controller.fly).toBeNull();

      waiting.step();
      measured.step();
      expect(reads()).toBeGreaterThan(0);
      const flightOf = (h: ViewHarness) => {
        const fly = h.controller.fly;
        return fly && { startedMs: fly.startedMs, from: fly.path.at(0), to: fly.path.at(1) };
      };
      expect(flightOf(waiting)).toEqual(flightOf(measured));
      expect(flightOf(waiting)?.startedMs).toBe(5);
      while (measured.frames.pending > 0) {
        waiting.step(100);
        measured.step(100);
      }
      expect(waiting.log.world.map((frame) => frame.camera)).toEqual(
        measured.log.world.map((frame) => frame.camera),
      );
      expect(waiting.controller.camera).toEqual(fitTarget());
    });

    const elsewhere: Camera = { x: 5, y: 5, zoom: 9 };
    const movesMeanwhile: [string, (h: ViewHarness) => void][] = [
      ["a jump", (h) => h.controller.motion.setCamera(elsewhere)],
      [
        "another scene with its own camera",
        (h) => h.controller.loadScene(createScene(cards, []), elsewhere),
      ],
    ];
    it.each(movesMeanwhile)("drops a waiting fit for %s asked for before the frame", (_, move) => {
      const h = viewHarness({}, countingStage().stage);
      openWithFit(h);
      move(h);
      h.step();
      expect(h.controller.fly).toBeNull();
      expect(h.controller.camera).toEqual(elsewhere);
    });
  });

  it("flies along the flight path, eased, ends exactly on the target and then stops", () => {
    const h = viewHarness();
    showCards(h, [], home);
    const reported: Camera[] = [];
    h.controller.onCameraChange((camera) => reported.push(camera));
    const target = { x: 30, y: 10, zoom: 80 };
    const path = flightPath(home, target, h.controller.viewport);
    const start = h.frames.ms;
    h.controller.motion.flyTo(target);

    const seen: Camera[] = [];
    while (h.frames.pending > 0) {
      h.step(100);
      seen.push(h.controller.camera);
      const t = Math.min(1, (h.frames.ms - start) / path.durationMs);
      if (t < 1) expect(h.controller.camera).toEqual(path.at(easeInOutCubic(t)));
    }

    expect(h.controller.camera).toEqual(target);
    expect(h.controller.fly).toBeNull();
    expect(seen).toHaveLength(Math.ceil(path.durationMs / 100));
    expect(reported).toEqual(seen);
  });

  it("slides a tween frame by frame and stores the target once, as a change", () => {
    const h = viewHarness();
    const card = squareCard("a", 0);
    showCards(h, [card], home);
    const changes: Card[] = [];
    h.controller.onCardChange((changed) => changes.push(changed));

    h.controller.motion.animateCardTo({ ...card, rect: { x: 2, y: 1, w: 2, h: 2 } }, 450);
    h.step(225);
    expect(h.controller.scene.cards.get("a")?.rect).toEqual({ x: 1, y: 0.5, w: 1.5, h: 1.5 });
    expect(changes).toEqual([]);

    h.step(225);
    expect(changes).toHaveLength(1);
    expect(changes[0].rect).toEqual({ x: 2, y: 1, w: 2, h: 2 });
    expect(changes[0].updatedAt).toBe("2026-03-01T09:00:00.466Z");
    expect(h.controller.tweens.size).toBe(0);
    h.step();
    expect(h.frames.pending).toBe(0);
  });
});

describe("detail levels", () => {
  // A one-hour card of aspect 4:3: 1600 px² at zoom 40, 3600 at 60, 2116 at 46, 1936 at 44.
  const w = Math.sqrt(4 / 3);
  const h43 = Math.sqrt(3 / 4);
  const near = squareCard("near", -w / 2, -h43 / 2, {
    rect: { x: -w / 2, y: -h43 / 2, w, h: h43 },
  });
  const away = squareCard("away", 100, 0, { rect: { x: 100, y: 0, w, h: h43 } });
  const at = (x: number, zoom: number): Camera => ({ x, y: 0, zoom });

  it("keeps each card's level through small zoom changes, also while it is out of view", () => {
    const h = viewHarness();
    showCards(h, [near, away], at(0, 60));
    expect(h.controller.view.detailLevelOf("near")).toBe("mid");
    expect(h.controller.view.detailLevelOf("away")).toBeUndefined();

    h.controller.motion.setCamera(at(0, 46));
    h.step();
    expect(h.controller.view.detailLevelOf("near")).toBe("mid");

    // Seen for the first time at 46 the other card is far; the first one is not drawn.
    h.controller.motion.setCamera(at(100.5, 46));
    h.step();
    expect(h.controller.view.detailLevelOf("away")).toBe("far");
    expect(h.controller.view.detailLevelOf("near")).toBeUndefined();

    h.controller.motion.setCamera(at(0, 46));
    h.step();
    expect(h.controller.view.detailLevelOf("near")).toBe("mid");

    h.controller.motion.setCamera(at(0, 44));
    h.step();
    expect(h.controller.view.detailLevelOf("near")).toBe("far");
  });

  it("chooses afresh after a scene loads", () => {
    const h = viewHarness();
    showCards(h, [near], at(0, 60));
    showCards(h, [near], at(0, 46));
    expect(h.controller.view.detailLevelOf("near")).toBe("far");
  });

  it("fixes every card's level when the controller is built with one", () => {
    const h = viewHarness({ detailLevel: "near" });
    showCards(h, [near], at(0, 2));
    expect(h.controller.view.detailLevelOf("near")).toBe("near");
  });
});

describe("lifts", () => {
  it("draws held cards on the lift canvas while they rise and fall", () => {
    const h = viewHarness();
    showCards(h, [squareCard("a", 0), squareCard("b", 3)], home);
    h.controller.view.select("a");
    h.step(16);
    const world = h.log.world.at(-1);
    const lifted = h.log.lifted.at(-1);
    expect(world?.visible.map((c) => c.id)).toEqual(["b"]);
    expect(lifted?.visible.map((c) => c.id)).toEqual(["a"]);
    expect(world?.lift.get("a")).toBe(0);
    expect(h.frames.pending).toBe(1);

    h.step(150);
    expect(h.log.world.at(-1)?.lift.get("a")).toBe(1);
    h.step();
    expect(h.frames.pending).toBe(0);

    // The fall starts at the next frame and takes half the rise time to get half-way.
    h.controller.view.select(null);
    h.step(16);
    h.step(75);
    expect(h.log.lifted.at(-1)?.visible.map((c) => c.id)).toEqual(["a"]);
    expect(h.log.world.at(-1)?.lift.get("a")).toBeCloseTo(0.5);
    h.step(75);
    h.step();
    expect(h.log.world.at(-1)?.visible.map((c) => c.id)).toEqual(["a", "b"]);
    expect(h.frames.pending).toBe(0);
  });

  it("shares the shadow of several held cards and lets the lifted card win a hit test", () => {
    const h = viewHarness();
    const a = squareCard("a", 0);
    const b = squareCard("b", 0.5);
    showCards(h, [a, b], home);
    h.controller.view.setSelection(["a", "b"]);
    h.step();
    expect(h.log.world.at(-1)?.liftShared).toBe(true);
    h.controller.view.setSelection(["a"]);
    h.step();
    expect(h.log.world.at(-1)?.liftShared).toBe(false);
    h.step(200);
    // Card b is drawn after a, but a is held up: a wins where both lie (screen 420, 310).
    expect(h.controller.view.cardAtScreen({ x: 420, y: 310 })?.id).toBe("a");
  });
});

describe("reduced motion", () => {
  it("jumps lifts, stills the frame time and lets a busy card stop asking for frames", () => {
    const h = viewHarness({ reducedMotion: { matches: true } });
    showCards(h, [squareCard("a", 0)], home);
    h.controller.view.setResolving("a", true);
    h.controller.view.select("a");
    h.step();
    expect(h.log.world.at(-1)?.lift.get("a")).toBe(1);
    expect(h.log.world.at(-1)?.nowMs).toBe(0);
    h.step();
    expect(h.frames.pending).toBe(0);
  });

  it("keeps frames running for a busy card otherwise", () => {
    const h = viewHarness();
    showCards(h, [squareCard("a", 0)], home);
    h.controller.view.setResolving("a", true);
    h.step();
    h.step(spinnerFrameMs);
    expect(h.frames.pending).toBe(1);
    expect(h.log.world.at(-1)?.nowMs).toBe(h.frames.ms);
  });
});

describe("selection", () => {
  it("keeps the current card sensible through toggles, sets and deletions", () => {
    const h = viewHarness();
    showCards(
      h,
      ["a", "b", "c"].map((id, i) => squareCard(id, i * 3)),
      home,
    );
    const c = h.controller;
    c.view.toggleSelect("a");
    c.view.toggleSelect("b");
    c.view.toggleSelect("c");
    expect(c.selectedId).toBe("c");
    c.view.toggleSelect("a");
    expect([...c.selectedIds]).toEqual(["b", "c"]);
    expect(c.selectedId).toBe("c");
    c.view.toggleSelect("c");
    expect(c.selectedId).toBe("b");

    c.view.setSelection(["a", "b", "missing"], "a");
    expect([...c.selectedIds]).toEqual(["a", "b"]);
    expect(c.selectedId).toBe("a");
    while (h.frames.pending > 0) h.step(200);
    c.view.setSelection(["b", "a"], "a");
    expect(h.frames.pending).toBe(0);

    c.model.removeCard("a");
    expect([...c.selectedIds]).toEqual(["b"]);
    expect(c.selectedId).toBe("b");
  });

  it("finds a group's caption only where no card lies", () => {
    const h = viewHarness();
    h.log.handles = [
      {
        id: "g",
        rect: { x: 350, y: 250, w: 200, h: 100 },
        title: { x: 0, y: 0, w: 0, h: 0 },
        titleFontPx: 15,
        pencil: { x: 0, y: 0, w: 0, h: 0 },
      },
    ];
    showCards(h, [squareCard("a", 0)], home);
    // Card a covers screen 400..440 × 300..340.
    expect(h.controller.view.groupHandleAt({ x: 420, y: 320 })).toBeUndefined();
    expect(h.controller.view.groupHandleAt({ x: 360, y: 260 })).toBe("g");
    expect(h.controller.view.groupHandle("g")?.titleFontPx).toBe(15);
  });

  it("says whether a card shows its title on the canvas", async () => {
    const h = viewHarness();
    const big = squareCard("big", 0, 0, { rect: { x: 0, y: 0, w: 4, h: 3 } });
    const covered = squareCard("covered", -6, -6, {
      rect: { x: -6, y: -6, w: 4, h: 3 },
      cover: "c.png",
    });
    showCards(h, [big, covered, squareCard("small", -8, 4)], { x: 0, y: 0, zoom: 30 });
    expect(h.controller.view.detailLevelOf("big")).toBe("mid");
    expect(h.controller.view.showsTitle("big")).toBe(true);
    expect(h.controller.view.showsTitle("small")).toBe(false);
    expect(h.controller.view.showsTitle("nope")).toBe(false);
    expect(h.controller.view.showsTitle("covered")).toBe(true);

    const image = Object.assign(document.createElement("canvas"), { width: 40, height: 30 });
    h.controller.view.setCoverLoader(async () => image);
    h.controller.view.invalidate();
    h.step();
    await Promise.resolve();
    h.step();
    expect(h.log.world.at(-1)?.covers.get("covered")).toBe(image);
    expect(h.controller.view.showsTitle("covered")).toBe(false);

    h.controller.motion.setCamera({ x: 2, y: 1.5, zoom: 100 });
    h.step();
    expect(h.controller.view.detailLevelOf("big")).toBe("near");
    expect(h.controller.view.showsTitle("big")).toBe(true);
  });
});

describe("fits", () => {
  it("keeps fitted cards out from under side panels; a negative width counts as none", () => {
    const h = viewHarness();
    showCards(h, [squareCard("a", 10, 10)], home);
    h.controller.motion.setViewInset("left", -20);
    h.controller.motion.setViewInset("right", 200);
    expect(h.controller.insets).toEqual({ leftPx: 0, rightPx: 200 });
    h.controller.motion.fitCard("a");
    while (h.frames.pending > 0) h.step(100);
    // The band left free is 0..600 px wide; the card's centre lies in its middle.
    const { x, zoom } = h.controller.camera;
    expect((10.5 - x) * zoom + 400).toBeCloseTo(300);
  });

  it("jumps to the default camera when there is nothing to fit", () => {
    const h = viewHarness();
    showCards(h, [], { x: 5, y: 5, zoom: 9 });
    h.controller.motion.fitAll();
    expect(h.controller.fly).toBeNull();
    h.controller.motion.fitAllNow();
    expect(h.controller.camera).toEqual({ x: 0, y: 0, zoom: 40 });
  });
});

describe("camera reports", () => {
  it("tells the camera listeners only when a drawn frame's camera differs", () => {
    const h = viewHarness();
    const reported: Camera[] = [];
    h.controller.onCameraChange((camera) => reported.push(camera));
    h.controller.loadScene(createScene([], []), home);
    h.step();
    h.controller.view.setHover("x");
    h.step();
    h.controller.motion.setCamera({ x: 2, y: 0, zoom: 40 });
    h.step();
    expect(reported).toEqual([home, { x: 2, y: 0, zoom: 40 }]);
  });
});

describe("the cards in view", () => {
  it("are exactly the cards a scan of all finds near the view, in drawing order, through edits and undo", () => {
    const h = viewHarness();
    const cards = Array.from({ length: 60 }, (_, i) => squareCard(`c${i}`, (i % 12) * 3, i % 5));
    showCards(h, cards, { x: 10, y: 2, zoom: 60 });
    const c = h.controller;
    const expectScanned = (label: string) => {
      const near = inflateRect(
        visibleWorldRect(c.camera, c.viewport),
        restingCardReachPx / c.camera.zoom,
      );
      const inView = cardsInRect(c.allCards, near);
      const flat = inView.filter((card) => !c.view.lifts.has(card.id));
      const lifted = inView.filter((card) => c.view.lifts.has(card.id));
      expect(
        c.visible.map((card) => card.id),
        label,
      ).toEqual([...flat, ...lifted].map((card) => card.id));
    };
    const edits: [string, () => void][] = [
      ["add", () => c.model.addCard(squareCard("new", 9, 1))],
      ["move into view", () => c.model.setCardPosition("c11", 8, 0)],
      ["move out of view", () => c.model.setCardPosition("c3", 200, 0)],
      ["resize", () => c.model.resizeCard("c4", { w: 3, h: 2 })],
      ["bring to front", () => c.model.bringToFront("c2")],
      ["select", () => c.view.select("c1")],
      ["remove", () => c.model.removeCard("c5")],
      ["undo", () => c.steps.undo()],
      ["pan", () => c.motion.setCamera({ x: 30, y: 2, zoom: 30 })],
      ["reload", () => c.loadScene(createScene(cards.slice(0, 20), []), c.camera)],
    ];
    for (const [label, edit] of edits) {
      edit();
      while (h.frames.pending > 0) {
        h.step(40);
        expectScanned(label);
      }
    }
  });
});
