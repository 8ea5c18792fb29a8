// @vitest-environment happy-dom
import { beforeAll, describe, expect, it } from "vitest";
import { guardContextMenu, isTextTarget, pointInSelection } from "./contextMenu";

beforeAll(() => guardContextMenu());

function element(html: string): Element {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  document.body.append(holder);
  return holder.firstElementChild!;
}

describe("context menu guard", () => {
  it.each([
    ['<input type="text">', true],
    ['<input type="password">', true],
    ['<input type="NUMBER">', true],
    ["<input>", true],
    ['<input type="checkbox">', false],
    ["<textarea></textarea>", true],
    ['<div contenteditable="true"><span>x</span></div>', true],
    ["<canvas></canvas>", false],
    ["<button>Go</button>", false],
  ])("%s counts as text: %s", (html, expected) => {
    expect(isTextTarget(element(html))).toBe(expected);
  });

  it("cancels the menu over the canvas and keeps it over a text field", () => {
    const canvas = element("<canvas></canvas>");
    const onCanvas = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    canvas.dispatchEvent(onCanvas);
    expect(onCanvas.defaultPrevented).toBe(true);
    const field = element("<textarea></textarea>");
    const onField = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    field.dispatchEvent(onField);
    expect(onField.defaultPrevented).toBe(false);
  });

  it("keeps the menu inside a selection's rectangles, edges included", () => {
    const rect = { left: 10, right: 50, top: 20, bottom: 30 } as DOMRect;
    const selection = {
      isCollapsed: false,
      toString: () => "word",
      rangeCount: 1,
      getRangeAt: () => ({ getClientRects: () => [rect] }),
    } as unknown as Selection;
    expect(pointInSelection(selection, 50, 30)).toBe(true);
    expect(pointInSelection(selection, 51, 30)).toBe(false);
    expect(pointInSelection({ ...selection, isCollapsed: true } as Selection, 20, 25)).toBe(false);
    expect(pointInSelection(null, 20, 25)).toBe(false);
  });
});
