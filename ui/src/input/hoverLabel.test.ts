// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { squareCard } from "../canvas/controllerTesting";
import { showCards, viewHarness } from "../canvas/viewTesting";
import { bindHoverLabel } from "./hoverLabel";

afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe("the hover label", () => {
  it("measures itself once for each text it shows, not in every frame", () => {
    const h = viewHarness();
    bindHoverLabel(h.stage, h.controller);
    const label = h.stage.querySelector<HTMLElement>(".card-label") as HTMLElement;
    const measures = vi.spyOn(label, "offsetWidth", "get").mockReturnValue(120);
    vi.spyOn(label, "offsetHeight", "get").mockReturnValue(20);
    // A card of 10 px on screen shows no title of its own: the label shows it under the card.
    showCards(h, [squareCard("a", 0)], { x: 0.5, y: 0.5, zoom: 10 });
    h.controller.view.select("a");
    h.step();
    expect([label.hidden, label.textContent]).toEqual([false, "Card a"]);
    // The card lies at (395, 295) to (405, 305); the label is centred under it.
    expect(label.style.transform).toBe("translate(340px, 313px)");
    for (const zoom of [11, 12, 13]) {
      h.controller.motion.setCamera({ x: 0.5, y: 0.5, zoom });
      h.step();
    }
    expect(measures).toHaveBeenCalledTimes(1);
    const card = h.controller.scene.cards.get("a");
    if (card === undefined) throw new Error("no card");
    h.controller.model.updateCard({ ...card, title: "A longer title" });
    h.step();
    expect(label.textContent).toBe("A longer title");
    expect(measures).toHaveBeenCalledTimes(2);
  });
});
