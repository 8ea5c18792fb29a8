// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import type { CanvasController } from "../canvas/controller";
import { routeKey } from "./keyboard";
import type { KeyParts, KeyReader } from "./keyboard";
import { NavigationMode } from "./navigationMode";

interface Open {
  settings?: boolean;
  reader?: boolean;
  progress?: boolean;
  archive?: boolean;
}

interface Press {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** Aimed at a text field. */
  typing?: boolean;
  /** Aimed at a focused button. */
  onButton?: boolean;
}

/** Stand-ins for every part the key map hands keys to, recording what they were asked. */
function standIns(open: Open, readerAnswers: Partial<Record<keyof KeyReader, boolean>> = {}) {
  const calls: string[] = [];
  const record =
    (name: string, answer?: boolean) =>
    (...args: unknown[]) => {
      calls.push(args.length > 0 ? `${name}(${args.join(",")})` : name);
      return answer;
    };
  const controller = {
    selectedId: "a",
    selectedIds: new Set(["a", "b"]),
    camera: { x: 0, y: 0, zoom: 40 },
    viewport: { widthPx: 800, heightPx: 600 },
    steps: { undo: record("undo"), redo: record("redo") },
    view: { selectAll: record("selectAll"), setSelection: record("setSelection") },
    motion: {
      fitAll: record("fitAll"),
      fitCard: record("fitCard"),
      flyTo: () => calls.push("flyTo"),
    },
    content: { openCard: record("openCard") },
  } as unknown as CanvasController;
  const reader: KeyReader = {
    isOpen: () => open.reader ?? false,
    undo: record("reader.undo"),
    redo: record("reader.redo"),
    escape: record("reader.escape"),
    togglePlayback: record(
      "reader.togglePlayback",
      readerAnswers.togglePlayback ?? false,
    ) as () => boolean,
    stepAttachment: record(
      "reader.stepAttachment",
      readerAnswers.stepAttachment ?? false,
    ) as () => boolean,
    turnPage: record("reader.turnPage", readerAnswers.turnPage ?? true) as () => boolean,
    toggleAttachments: record("reader.toggleAttachments"),
  };
  const parts: KeyParts = {
    controller,
    navigationMode: new NavigationMode(),
    deleteConfirm: { ask: record("delete") },
    search: { open: record("search") },
    newCardRow: { start: record("newCard") },
    reader,
    archive: { isOpen: () => open.archive ?? false, close: record("archive.close") },
    index: { toggle: record("index") },
    settings: {
      isOpen: () => open.settings ?? false,
      close: record("settings.close"),
      toggle: record("settings.toggle"),
    },
    progress: { isOpen: () => open.progress ?? false, handleKey: () => calls.push("progress") },
    inkTool: { handleKey: (event) => event.key === "t" && calls.push("ink") > 0 },
  };
  return { parts, calls };
}

/** Presses a key on the page or in a text field; answers whether its default was suppressed. */
function press(parts: KeyParts, { key, ctrl, shift, alt, typing, onButton }: Press): boolean {
  const target: HTMLElement = document.createElement(
    typing ? "input" : onButton ? "button" : "div",
  );
  document.body.replaceChildren(target);
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: ctrl,
    shiftKey: shift,
    altKey: alt,
    bubbles: true,
    cancelable: true,
  });
  target.addEventListener("keydown", (e) => routeKey(parts, e));
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("the key map", () => {
  it.each<[string, Open, Press, string[]]>([
    [
      "Ctrl+, toggles Settings even while typing",
      {},
      { key: ",", ctrl: true, typing: true },
      ["settings.toggle"],
    ],
    ["Settings open: f does nothing", { settings: true }, { key: "f" }, []],
    ["Settings open: n does nothing", { settings: true }, { key: "n" }, []],
    ["Settings open: Ctrl+Z does nothing", { settings: true }, { key: "z", ctrl: true }, []],
    ["Settings open: Escape closes it", { settings: true }, { key: "Escape" }, ["settings.close"]],
    ["Progress open: keys go to it", { progress: true }, { key: "f" }, ["progress"]],
    [
      "Progress under the reader: the reader takes keys",
      { progress: true, reader: true },
      { key: "Escape" },
      ["reader.escape"],
    ],
    ["Archive open: Escape closes it", { archive: true }, { key: "Escape" }, ["archive.close"]],
    ["Archive open: f does nothing", { archive: true }, { key: "f" }, []],
    [
      "reader: Ctrl+Z undoes in the reader",
      { reader: true },
      { key: "z", ctrl: true },
      ["reader.undo"],
    ],
    [
      "reader: Ctrl+Shift+Z redoes",
      { reader: true },
      { key: "Z", ctrl: true, shift: true },
      ["reader.redo"],
    ],
    ["reader: Ctrl+Y redoes", { reader: true }, { key: "y", ctrl: true }, ["reader.redo"]],
    [
      "reader: an arrow steps, then turns the page",
      { reader: true },
      { key: "ArrowRight" },
      ["reader.stepAttachment(1)", "reader.turnPage(1,true)"],
    ],
    ["reader: Page Up turns back", { reader: true }, { key: "PageUp" }, ["reader.turnPage(-1)"]],
    [
      "reader: Space tries playback, then turns",
      { reader: true },
      { key: " " },
      ["reader.togglePlayback", "reader.turnPage(1)"],
    ],
    [
      "reader: typing stays in the field",
      { reader: true },
      { key: "z", ctrl: true, typing: true },
      [],
    ],
    ["Ctrl+K opens search while typing", {}, { key: "k", ctrl: true, typing: true }, ["search"]],
    ["/ typed in a field is text", {}, { key: "/", typing: true }, []],
    ["/ opens search", {}, { key: "/" }, ["search"]],
    ["canvas: Ctrl+Z undoes", {}, { key: "z", ctrl: true }, ["undo"]],
    ["canvas: Ctrl+Shift+Z redoes", {}, { key: "Z", ctrl: true, shift: true }, ["redo"]],
    ["canvas: Ctrl+A selects all", {}, { key: "a", ctrl: true }, ["selectAll"]],
    ["canvas: the ink tool takes its keys first", {}, { key: "t" }, ["ink"]],
    ["canvas: f fits everything", {}, { key: "f" }, ["fitAll"]],
    ["canvas: F does nothing", {}, { key: "F" }, []],
    ["canvas: + zooms in", {}, { key: "+", shift: true }, ["flyTo"]],
    ["canvas: n starts a new card", {}, { key: "n" }, ["newCard"]],
    ["canvas: i toggles the index", {}, { key: "i" }, ["index"]],
    ["canvas: Delete asks for the selection", {}, { key: "Delete" }, ["delete(a,b,a)"]],
    ["canvas: Delete in a field is text", {}, { key: "Delete", typing: true }, []],
  ])("%s", (_, open, key, expected) => {
    const { parts, calls } = standIns(open);
    press(parts, key);
    expect(calls).toEqual(expected);
  });

  // A focused button works by Enter and Space; the keys it has no use for still reach the map.
  it.each<[string, Open, Press, string[]]>([
    ["canvas: Enter on a button is the button's", {}, { key: "Enter", onButton: true }, []],
    ["canvas: Space on a button is the button's", {}, { key: " ", onButton: true }, []],
    ["canvas: n on a button starts a card", {}, { key: "n", onButton: true }, ["newCard"]],
    ["canvas: t on a button is the ink tool's", {}, { key: "t", onButton: true }, ["ink"]],
    [
      "canvas: Escape on a button clears",
      {},
      { key: "Escape", onButton: true },
      ["setSelection()"],
    ],
    ["canvas: Ctrl+Z on a button undoes", {}, { key: "z", ctrl: true, onButton: true }, ["undo"]],
    ["/ on a button opens search", {}, { key: "/", onButton: true }, ["search"]],
    [
      "reader: Space on a button is the button's",
      { reader: true },
      { key: " ", onButton: true },
      [],
    ],
    [
      "reader: an arrow on a button steps",
      { reader: true },
      { key: "ArrowLeft", onButton: true },
      ["reader.stepAttachment(-1)", "reader.turnPage(-1,true)"],
    ],
    [
      "reader: Escape on a button goes back",
      { reader: true },
      { key: "Escape", onButton: true },
      ["reader.escape"],
    ],
    [
      "Progress: Enter on a button is the button's",
      { progress: true },
      { key: "Enter", onButton: true },
      [],
    ],
    [
      "Settings open: Escape on a button closes it",
      { settings: true },
      { key: "Escape", onButton: true },
      ["settings.close"],
    ],
  ])("%s", (_, open, key, expected) => {
    const { parts, calls } = standIns(open);
    parts.opensCards = true;
    const taken = press(parts, key);
    expect(calls).toEqual(expected);
    // The button's own keys keep their default, which presses it.
    if (expected.length === 0) expect(taken).toBe(false);
  });

  it("Enter opens the selected card only when the page has the reader, and is taken either way", () => {
    const without = standIns({});
    expect(press(without.parts, { key: "Enter" })).toBe(true);
    expect(without.calls).toEqual([]);
    const withReader = standIns({});
    withReader.parts.opensCards = true;
    press(withReader.parts, { key: "Enter" });
    expect(withReader.calls).toEqual(["openCard(a,content)"]);
  });

  it("g toggles the reader's attachments only when no other key use took it", () => {
    const { parts, calls } = standIns({ reader: true });
    expect(press(parts, { key: "g" })).toBe(true);
    expect(calls).toEqual(["reader.toggleAttachments"]);
  });
});
