import { describe, expect, it } from "vitest";
import { commandKey, isSearchKey, isSettingsKey, plainKey } from "./keyMatch";
import type { KeyFacts } from "./keyMatch";
import { isTypingTarget, targetTakesKey } from "./typingTarget";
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
    [{ tagName: "SELECT" }, true],
    [{ tagName: "INPUT", type: "checkbox" }, false],
    [{ tagName: "BUTTON" }, false],
    [null, false],
  ])("%o -> %s", (target, typing) => {
    expect(isTypingTarget({ target: target as unknown as EventTarget })).toBe(typing);
  });

  const button = { tagName: "BUTTON" };
  const role = (name: string) => ({
    tagName: "DIV",
    getAttribute: (attribute: string) => (attribute === "role" ? name : null),
  });
  const link = (href: string | null) => ({
    tagName: "A",
    getAttribute: (attribute: string) => (attribute === "href" ? href : null),
  });
  it.each<[string, object, string, boolean]>([
    ["a check box takes Space", { tagName: "INPUT", type: "checkbox" }, " ", true],
    ["a check box leaves Escape", { tagName: "INPUT", type: "checkbox" }, "Escape", false],
    ["a check box leaves Page Down", { tagName: "INPUT", type: "checkbox" }, "PageDown", false],
    ["a check box leaves letters", { tagName: "INPUT", type: "checkbox" }, "a", false],
    ["a radio takes its arrows", { tagName: "INPUT", type: "radio" }, "ArrowDown", true],
    ["a slider takes its arrows", { tagName: "INPUT", type: "range" }, "ArrowLeft", true],
    ["a text field takes Escape", { tagName: "INPUT", type: "text" }, "Escape", true],
    ["a search field takes Page Down", { tagName: "INPUT", type: "search" }, "PageDown", true],
    ["a button takes Enter", button, "Enter", true],
    ["a button takes Space", button, " ", true],
    ["a button leaves N", button, "n", false],
    ["a button leaves Escape", button, "Escape", false],
    ["a button leaves its arrows", button, "ArrowRight", false],
    ["a menu entry takes Enter", role("menuitem"), "Enter", true],
    ["a row that is a plain item leaves Enter", role("listitem"), "Enter", false],
    ["a link takes Enter", link("https://example.com/"), "Enter", true],
    ["a link leaves Space", link("https://example.com/"), " ", false],
    ["an anchor that links nowhere leaves Enter", link(null), "Enter", false],
  ])("%s", (_, target, key, taken) => {
    expect(targetTakesKey({ target: target as unknown as EventTarget, key })).toBe(taken);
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
