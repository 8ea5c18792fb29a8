import { describe, expect, it } from "vitest";
import type { InkArrow, InkLabel } from "../model/ink";
import { inkClipboardText, parseInkClipboard } from "./inkClipboard";

const label: InkLabel = { id: "l", text: "Read first", x: 1, y: 2, sizeWorld: 0.9, colour: "teal" };
const arrow: InkArrow = {
  id: "a",
  from: { kind: "card", cardId: "c" },
  to: { kind: "point", x: 3, y: 4 },
  widthWorld: 0.06,
  colour: "plum",
};

describe("ink clipboard records", () => {
  it("round-trips a label and an arrow, marker first", () => {
    const text = inkClipboardText({ kind: "label", label });
    expect(text.startsWith('{\n  "hollowmere": 1,\n  "kind": "label"')).toBe(true);
    expect(parseInkClipboard(`  ${text}\n`)).toEqual({ kind: "label", label });
    expect(parseInkClipboard(inkClipboardText({ kind: "arrow", arrow }))).toEqual({
      kind: "arrow",
      arrow,
    });
  });

  it.each([
    ["plain text", "Dune"],
    ["an address", "https://example.com/{x}"],
    ["broken JSON", '{"hollowmere": 1,'],
    ["a JSON array", "[1]"],
    ["a wrong marker", JSON.stringify({ hollowmere: true, kind: "label", label })],
    ["a card record", JSON.stringify({ hollowmere: 1, kind: "card", card: {} })],
    [
      "an empty label",
      JSON.stringify({ hollowmere: 1, kind: "label", label: { ...label, text: " " } }),
    ],
    [
      "an arrow without ends",
      JSON.stringify({ hollowmere: 1, kind: "arrow", arrow: { ...arrow, to: 5 } }),
    ],
  ])("leaves %s to the card paste", (_, text) => {
    expect(parseInkClipboard(text)).toBeUndefined();
  });
});
