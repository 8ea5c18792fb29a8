// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { squareCard, testController } from "../canvas/controllerTesting";
import { createScene } from "../model/scene";
import { FocusCorner, type FocusPadLink } from "./focusCorner";
import type { FocusModel } from "./focusModel";

function corner() {
  const { controller } = testController();
  controller.loadScene(createScene([squareCard("k1", 0), squareCard("k2", 3)], [], ["k1"]));
  const focusCorner = new FocusCorner(document.body, controller, () => [], {
    coverBytes: async () => undefined,
    across: () => undefined,
    openCanvas: () => ({ id: "A", title: "A", groups: [] }),
  });
  const sent: FocusModel[] = [];
  const pad: FocusPadLink & { focused: number } = {
    isOut: true,
    focused: 0,
    popOut: vi.fn(),
    putBack: vi.fn(),
    send: (model) => sent.push(model),
    focus() {
      this.focused++;
    },
  };
  focusCorner.setPad(pad);
  return { focusCorner, controller, pad, sent };
}

const frame = () => new Promise((done) => requestAnimationFrame(() => done(undefined)));

afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe("the Focus corner with the pad out", () => {
  it("sends the pad each changed model once, and again when asked to resend", async () => {
    const { focusCorner, controller, sent } = corner();
    focusCorner.setDetached(true);
    await frame();
    expect(sent.map((model) => model.rows.map((row) => row.card.id))).toEqual([["k1"]]);
    focusCorner.refresh();
    await frame();
    expect(sent).toHaveLength(1);
    controller.model.setNow(["k2"], true);
    await frame();
    expect(sent.at(-1)!.rows.map((row) => row.card.id)).toEqual(["k1", "k2"]);
    focusCorner.resend();
    await frame();
    expect(sent).toHaveLength(3);
    expect(document.querySelector(".now-corner")!.classList.contains("is-out")).toBe(true);
    expect(document.querySelector(".now-pop-out")!.getAttribute("aria-label")).toBe("Put back");
  });

  it("asks in the pad alone when the main window is in the background", async () => {
    const { focusCorner, pad, sent } = corner();
    focusCorner.setDetached(true);
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    focusCorner.startAsk(["k2"], 0);
    expect(focusCorner.isOpen).toBe(false);
    expect(pad.focused).toBe(1);
    expect(sent.at(-1)!.asking).toBeDefined();
  });
});
