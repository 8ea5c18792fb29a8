// @vitest-environment happy-dom
// The short Space tap, heard on the window as the page binds it: it fits the selected card only
// while the canvas is in sight, not under the reader or the Progress view.
import { describe, expect, it } from "vitest";
import type { CanvasController } from "../canvas/controller";
import { keyboardShortcuts, type KeyParts } from "./keyboard";
import { NavigationMode } from "./navigationMode";

const covering = { reader: false, progress: false };
const fitted: string[] = [];

// The window's listeners stay for the file's life, so they are bound once, over one set of parts.
keyboardShortcuts({
  controller: {
    selectedId: "a",
    motion: { fitCard: (id: string) => fitted.push(id) },
  } as unknown as CanvasController,
  navigationMode: new NavigationMode(),
  deleteConfirm: { ask: () => undefined },
  reader: {
    isOpen: () => covering.reader,
    undo: () => undefined,
    redo: () => undefined,
    escape: () => undefined,
    togglePlayback: () => false,
    stepAttachment: () => false,
    turnPage: () => false,
    toggleAttachments: () => undefined,
  },
  progress: { isOpen: () => covering.progress, handleKey: () => undefined },
} satisfies KeyParts);

function tapSpace(): void {
  for (const type of ["keydown", "keyup"]) {
    window.dispatchEvent(new KeyboardEvent(type, { key: " ", code: "Space", cancelable: true }));
  }
}

describe("the Space tap", () => {
  it.each([
    ["fits the selected card on the canvas", { reader: false, progress: false }, ["a"]],
    ["does nothing under the reader", { reader: true, progress: false }, []],
    ["does nothing under the Progress view", { reader: false, progress: true }, []],
  ])("%s", (_, open, expected) => {
    Object.assign(covering, open);
    fitted.length = 0;
    tapSpace();
    expect(fitted).toEqual(expected);
  });
});
