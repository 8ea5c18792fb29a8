// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { UnitsHelp, unitsHelpExamples } from "./unitsHelp";

function box(left: number, top: number, width: number, height: number): DOMRect {
  return {
    left,
    top,
    width,
    height,
    right: left + width,
    bottom: top + height,
    x: left,
    y: top,
    toJSON: () => ({}),
  };
}

/** A help popover of 300 × 200 pixels next to an anchor at the given place. */
function helpAt(anchor: DOMRect): { help: UnitsHelp; anchor: HTMLButtonElement } {
  const button = document.createElement("button");
  document.body.append(button);
  button.getBoundingClientRect = () => anchor;
  const help = new UnitsHelp(button);
  help.element.getBoundingClientRect = () => box(0, 0, 300, 200);
  return { help, anchor: button };
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("UnitsHelp", () => {
  it("explains every form in a labelled dialog", () => {
    const { help } = helpAt(box(500, 100, 20, 20));
    const element = help.element;
    expect(element.getAttribute("role")).toBe("dialog");
    expect(element.getAttribute("aria-label")).toBe("How to enter units");
    expect(element.querySelector(".units-help-title")?.textContent).toBe("How to enter units");
    const codes = [...element.querySelectorAll(".units-help-forms code")].map((c) => c.textContent);
    expect(codes).toEqual(unitsHelpExamples.map(([example]) => example));
    expect(element.querySelector(".units-help-foot")?.textContent).toMatch(/^Units without/);
    expect(help.isOpen).toBe(false);
  });

  it("opens below the anchor with right edges aligned", () => {
    window.innerWidth = 1024;
    window.innerHeight = 768;
    const { help } = helpAt(box(500, 100, 20, 20));
    help.open();
    expect(help.isOpen).toBe(true);
    expect(help.element.parentElement).toBe(document.body);
    expect([help.element.style.left, help.element.style.top]).toEqual(["220px", "126px"]);
  });

  it("opens above an anchor at the bottom of the window, and keeps 8 pixels from the edges", () => {
    window.innerWidth = 1024;
    window.innerHeight = 768;
    const { help } = helpAt(box(100, 700, 20, 20));
    help.open();
    expect([help.element.style.left, help.element.style.top]).toEqual(["8px", "494px"]);
    window.innerWidth = 200;
    help.follow();
    expect(help.element.style.left).toBe("8px");
  });

  it("closes on Escape, keeping the key from other handlers", () => {
    const { help } = helpAt(box(500, 100, 20, 20));
    let reached = false;
    document.addEventListener("keydown", () => (reached = true));
    help.open();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(help.isOpen).toBe(false);
    expect(reached).toBe(false);
    expect(help.element.isConnected).toBe(false);
  });

  it("closes on a press outside it and its anchor, not inside", () => {
    const { help, anchor } = helpAt(box(500, 100, 20, 20));
    help.toggle();
    help.element.querySelector("code")?.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    anchor.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(help.isOpen).toBe(true);
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(help.isOpen).toBe(false);
    help.toggle();
    expect(help.isOpen).toBe(true);
    help.toggle();
    expect(help.isOpen).toBe(false);
  });
});
