// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import { createLinkCard } from "../model/resolution";
import { CardActionsBar } from "./actionsBar";
import { noOffers } from "./openers";

/** A controller with one selected link card, whose frames the test runs by hand. */
function selectedCard() {
  const card: Card = createLinkCard("https://example.com/a", { x: 0, y: 0 });
  const frames: (() => void)[] = [];
  const controller = {
    selectedId: card.id,
    selectedIds: new Set([card.id]),
    scene: { cards: new Map([[card.id, card]]) },
    camera: { x: 0, y: 0, zoom: 40 },
    viewport: { widthPx: 1200, heightPx: 800 },
    nowIds: [] as string[],
    view: { detailLevelOf: () => "summary" },
    content: { isWriting: () => false, editContent() {}, openContent() {}, finishWriting() {} },
    model: { setNow() {} },
    onFrame: (listener: () => void) => frames.push(listener),
  };
  const stage = document.createElement("div");
  const bar = new CardActionsBar(stage, controller as unknown as CanvasController, {
    offers: noOffers,
    openMenu() {},
    yields: () => false,
  });
  // Each read of the bar's size is a layout of the page: count them.
  let layouts = 0;
  for (const name of ["offsetWidth", "offsetHeight"])
    Object.defineProperty(bar.element, name, {
      get: () => {
        layouts++;
        return 100;
      },
    });
  const frame = () => frames.forEach((listener) => listener());
  return { card, controller, bar, frame, layouts: () => layouts };
}

describe("the card actions bar", () => {
  it("measures itself once while it follows a moving card, and again after a rebuild", () => {
    const { card, controller, bar, frame, layouts } = selectedCard();
    frame();
    const measured = layouts();
    expect(measured).toBeGreaterThan(0);
    const placed: string[] = [];
    for (let i = 1; i <= 5; i++) {
      controller.camera = { ...controller.camera, x: i * 3 };
      frame();
      placed.push(bar.element.style.transform);
    }
    expect(layouts()).toBe(measured);
    expect(new Set(placed).size).toBe(placed.length);

    controller.nowIds = [card.id];
    frame();
    expect(layouts()).toBe(measured * 2);
  });

  it("measures itself again when it is shown again after being hidden", () => {
    const { controller, bar, frame, layouts } = selectedCard();
    frame();
    const measured = layouts();
    controller.selectedId = null as never;
    frame();
    expect(bar.element.hidden).toBe(true);
    controller.selectedId = [...controller.selectedIds][0];
    frame();
    expect(bar.element.hidden).toBe(false);
    expect(layouts()).toBe(measured * 2);
  });
});
