import { describe, expect, it } from "vitest";
import { commandKey, isSearchKey, isSettingsKey, plainKey } from "./keyMatch";
import type { KeyFacts } from "./keyMatch";
import { isTypingTarget } from "./typingTarget";
import { NavigationMode } from "./navigationMode";

const press = (key: string, more: Partial<KeyFacts> = {}): KeyFacts => ({
  key,
  command: false,
  alt: false,
  shift: false,
  ...more,
});

describe("canvas keys", () => {
  it.each([
    ["f", "fitAll"],
    ["0", "fitAll"],
    ["F", undefined],
    ["+", "zoomIn"],
    ["=", "zoomIn"],
    ["-", "zoomOut"],
    ["Enter", "open"],
    ["n", "newCard"],
    ["i", "toggleIndex"],
    ["Delete", "delete"],
    ["Backspace", "delete"],
    ["Escape", "escape"],
    ["x", undefined],
    ["toString", undefined],
  ])("plain %s -> %s", (key, command) => {
    expect(plainKey(press(key))).toBe(command);
  });

  it("plain keys with a modifier name nothing", () => {
    expect(plainKey(press("f", { command: true }))).toBeUndefined();
    expect(plainKey(press("f", { alt: true }))).toBeUndefined();
  });

  it.each<[KeyFacts, string | undefined]>([
    [press("z", { command: true }), "undo"],
    [press("Z", { command: true, shift: true }), "redo"],
    [press("y", { command: true }), "redo"],
    [press("a", { command: true }), "selectAll"],
    [press("z", { command: true, alt: true }), undefined],
    [press("c", { command: true }), undefined],
    [press("z"), undefined],
  ])("%o -> %s", (facts, command) => {
    expect(commandKey(facts)).toBe(command);
  });

  it.each<[KeyFacts, boolean, boolean]>([
    [press("k", { command: true }), true, true],
    [press("K", { command: true, shift: true }), true, true],
    [press("/"), false, true],
    [press("/"), true, false],
    [press("k"), false, false],
  ])("search %o while typing %s -> %s", (facts, typing, opens) => {
    expect(isSearchKey(facts, typing)).toBe(opens);
  });

  it("Cmd+, is the settings key, but not with Alt", () => {
    expect(isSettingsKey(press(",", { command: true }))).toBe(true);
    expect(isSettingsKey(press(",", { command: true, alt: true }))).toBe(false);
    expect(isSettingsKey(press(","))).toBe(false);
  });
});

describe("typing targets", () => {
  it.each([
    [{ tagName: "INPUT" }, true],
    [{ tagName: "textarea" }, true],
    [{ tagName: "DIV", isContentEditable: true }, true],
    [{ tagName: "DIV", isContentEditable: false }, false],
    [{ tagName: "BUTTON" }, false],
    [null, false],
  ])("%o -> %s", (target, typing) => {
    expect(isTypingTarget({ target: target as unknown as EventTarget })).toBe(typing);
  });

  it.each([
    ["checkbox", "Escape", false],
    ["checkbox", "PageDown", false],
    ["checkbox", "a", false],
    ["checkbox", " ", true],
    ["radio", "ArrowDown", true],
    ["range", "ArrowLeft", true],
    ["text", "Escape", true],
    ["search", "PageDown", true],
  ])("an input of type %s owns %j -> %s", (type, key, typing) => {
    const target = { tagName: "INPUT", type } as unknown as EventTarget;
    expect(isTypingTarget({ target, key })).toBe(typing);
  });

  it.each([
    ["true", true],
    ["", true],
    ["plaintext-only", true],
    ["false", false],
    [null, false],
  ])(
    "counts a field taken out of the page by its own key (contenteditable %o) -> %s",
    (attribute, typing) => {
      // Out of the page, a field no longer reports itself as being edited.
      const field = {
        tagName: "DIV",
        isContentEditable: false,
        getAttribute: (name: string) => (name === "contenteditable" ? attribute : null),
      };
      expect(isTypingTarget({ target: field as unknown as EventTarget })).toBe(typing);
    },
  );
});

describe("navigation mode", () => {
  it("tells its listeners only of changes", () => {
    const mode = new NavigationMode();
    const heard: string[] = [];
    mode.onChange((now) => heard.push(now));
    mode.release();
    mode.set("draw");
    mode.set("draw");
    mode.release();
    expect(heard).toEqual(["draw", "pan"]);
    expect(mode.current).toBe("pan");
  });
});
