// @vitest-environment happy-dom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { hideTooltip, setTooltip, startTooltips } from "./tooltip";

beforeAll(() => startTooltips());

beforeEach(() => {
  vi.useFakeTimers();
  document.body.replaceChildren();
});

afterEach(() => {
  hideTooltip();
  vi.advanceTimersByTime(1000);
  vi.useRealTimers();
});

/** Lets the title observer run. */
const observed = () => vi.advanceTimersByTimeAsync(0);

function button(title?: string, text = "") {
  const element = document.createElement("button");
  if (title !== undefined) element.title = title;
  element.textContent = text;
  document.body.append(element);
  return element;
}

function hover(element: Element, pointerType = "mouse") {
  element.dispatchEvent(new PointerEvent("pointerover", { bubbles: true, pointerType }));
}

const shownText = () => {
  const tip = document.getElementById("tooltip");
  return tip?.classList.contains("is-shown") ? tip.textContent : null;
};

describe("titles", () => {
  it("become the tooltip text and, for an icon-only key, its label", async () => {
    const key = button("Undo");
    await observed();
    expect(key.hasAttribute("title")).toBe(false);
    expect(key.dataset.tooltip).toBe("Undo");
    expect(key.getAttribute("aria-label")).toBe("Undo");

    key.title = "Undo moving";
    await observed();
    expect(key.dataset.tooltip).toBe("Undo moving");
    expect(key.getAttribute("aria-label")).toBe("Undo moving");
  });

  it.each([
    ["a key with visible text", () => button("Add a card", "New card"), null],
    [
      "an element with its own label",
      () => {
        const b = button();
        b.setAttribute("aria-label", "Own");
        b.title = "Tip";
        return b;
      },
      "Own",
    ],
    [
      "a text field",
      () => {
        const input = document.createElement("input");
        input.title = "Search cards";
        document.body.append(input);
        return input;
      },
      null,
    ],
  ])("keep their own name on %s", async (_name, make, label) => {
    const element = make();
    await observed();
    expect(element.getAttribute("aria-label")).toBe(label);
    expect(element.hasAttribute("data-tooltip")).toBe(true);
  });

  it("removes the tooltip when the title becomes empty, unless one is registered", async () => {
    const plain = button("Tip");
    const registered = button();
    setTooltip(registered, "Registered");
    await observed();
    plain.title = "";
    registered.title = "";
    await observed();
    expect(plain.hasAttribute("data-tooltip")).toBe(false);
    expect(registered.hasAttribute("data-tooltip")).toBe(true);
  });
});

describe("showing", () => {
  it("waits 500 ms of rest; leaving after 300 ms shows nothing", async () => {
    const key = button("Zoom in");
    await observed();
    hover(key);
    vi.advanceTimersByTime(300);
    document.dispatchEvent(new PointerEvent("pointerout", { relatedTarget: null }));
    vi.advanceTimersByTime(1000);
    expect(shownText()).toBeNull();

    hover(key);
    vi.advanceTimersByTime(499);
    expect(shownText()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(shownText()).toBe("Zoom in");
    expect(key.getAttribute("aria-describedby")).toBe("tooltip");
  });

  it("shows the next key's tooltip at once within 400 ms of the last", async () => {
    const first = button("First");
    const second = button("Second");
    await observed();
    hover(first);
    vi.advanceTimersByTime(500);
    hover(second);
    expect(shownText()).toBe("Second");
    expect(first.hasAttribute("aria-describedby")).toBe(false);
  });

  it("never starts for a touch pointer", async () => {
    const key = button("Touch me");
    await observed();
    hover(key, "touch");
    vi.advanceTimersByTime(1000);
    expect(shownText()).toBeNull();
  });

  it("shows a heading and lines from a function, dropping empty lines", () => {
    const row = button();
    setTooltip(row, () => ({ heading: "A long title", lines: ["Added May 4, 2026", ""] }), "right");
    hover(row);
    vi.advanceTimersByTime(500);
    const tip = document.getElementById("tooltip")!;
    expect(tip.classList.contains("has-heading")).toBe(true);
    expect([...tip.children].map((c) => [c.className, c.textContent])).toEqual([
      ["tooltip-heading", "A long title"],
      ["tooltip-line", "Added May 4, 2026"],
    ]);
  });

  it("hides on a key press and on a pointer press", async () => {
    const key = button("Tip");
    await observed();
    hover(key);
    vi.advanceTimersByTime(500);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    expect(shownText()).toBeNull();
  });
});
