import { describe, expect, it } from "vitest";
import { historyTitle, standingHint, zoomReadout, type HintState } from "./dockText";
import { hintCrowded } from "../controls/hintCrowding";
import { modifierKeyName, shortcutText } from "../controls/shortcutText";

const mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)";
const linux = "Mozilla/5.0 (X11; Linux x86_64)";

describe("shortcut texts", () => {
  it.each([
    [["Mod", "Z"], linux, "Ctrl+Z"],
    [["Mod", "Shift", "Z"], linux, "Ctrl+Shift+Z"],
    [["Mod", ","], linux, "Ctrl+,"],
    [["Mod", "Z"], mac, "⌘Z"],
    [["Mod", "Shift", "Z"], mac, "⇧⌘Z"],
    [["Mod", ","], mac, "⌘,"],
  ])("%j on %s -> %s", (keys, agent, text) => {
    expect(shortcutText(keys, agent)).toBe(text);
  });

  it.each([
    [mac, "⌘"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", "⌘"],
    [linux, "Ctrl"],
  ])("modifier on %s is %s", (agent, name) => {
    expect(modifierKeyName(agent)).toBe(name);
  });
});

describe("the standing hint", () => {
  const base: HintState = { tool: null, mode: "pan", wheel: "zoom", modifier: "Ctrl" };
  it.each<[Partial<HintState>, string]>([
    [{ tool: "label", mode: "draw" }, "Click to place a label, then type · Esc to stop"],
    [{ tool: "arrow" }, "Drag from a card or an empty area to draw an arrow · Esc to stop"],
    [{ mode: "draw", wheel: "pan" }, "Drag on an empty area to draw a card · Esc to stop"],
    [{}, "Wheel to zoom · Shift + wheel to scroll · Ctrl + drag to select"],
    [{ wheel: "pan", modifier: "⌘" }, "Wheel to scroll · ⌘ + wheel to zoom · ⌘ + drag to select"],
  ])("%j", (state, hint) => {
    expect(standingHint({ ...base, ...state })).toBe(hint);
  });
});

describe("dock readouts", () => {
  it.each([
    [40, "100%"],
    [56, "140%"],
    [4.4, "11%"],
    [400, "1000%"],
  ])("zoom %s reads %s", (zoom, text) => {
    expect(zoomReadout(zoom)).toBe(text);
  });

  it.each([
    ["Undo", undefined, linux, "Undo (Ctrl+Z)"],
    ["Undo", undefined, mac, "Undo (⌘Z)"],
    ["Undo", "moving 3 cards", linux, "Undo moving 3 cards (Ctrl+Z)"],
    ["Redo", "adding “A”", mac, "Redo adding “A” (⇧⌘Z)"],
  ] as const)("%s %s on %s", (direction, label, agent, title) => {
    expect(historyTitle(direction, label, agent)).toBe(title);
  });
});

describe("hint crowding", () => {
  const box = (left: number, width: number) => ({ left, width, right: left + width });
  it.each([
    ["clear of the dock", box(16, 300), box(400, 380), false],
    ["within the inset of the dock", box(16, 380), box(400, 380), true],
    ["under the dock", box(16, 500), box(400, 380), true],
    ["beside a dock without width", box(16, 900), box(640, 0), false],
  ])("a hint %s", (_, hint, dock, crowded) => {
    expect(hintCrowded(hint, dock, 16)).toBe(crowded);
  });
});
