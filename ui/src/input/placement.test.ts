import { describe, expect, it } from "vitest";
import { ellipsize } from "../model/text";
import { deleteText, popoverPlace } from "./placement";
import { hoverLabelPlace } from "./hoverLabel";
import { dropAction, dropLabelText } from "./dropTarget";
import { renameWidth } from "./groupTitleField";
import { isWebAddress } from "../shell";
import { makeCard } from "../model/testCards";

const view = { width: 800, height: 600 };
const box = { width: 200, height: 40 };

describe("popover place", () => {
  it.each([
    ["above a card with room", { x: 300, y: 200, w: 200, h: 100 }, { left: 300, top: 150 }],
    ["below a card at the top", { x: 300, y: 20, w: 200, h: 100 }, { left: 300, top: 130 }],
    ["inside the left edge", { x: -100, y: 200, w: 100, h: 100 }, { left: 8, top: 150 }],
    ["inside the right edge", { x: 760, y: 200, w: 100, h: 100 }, { left: 592, top: 150 }],
    ["inside the bottom", { x: 300, y: -300, w: 200, h: 890 }, { left: 300, top: 552 }],
  ])("%s", (_, card, place) => {
    expect(popoverPlace(card, box, view)).toEqual(place);
  });
});

describe("delete text", () => {
  const sixty = "abcdefghij".repeat(4) + "abcdef    " + "klmnopqrst";
  it.each([
    [["Moby Dick"], "Delete “Moby Dick”?"],
    [["   "], "Delete “this card”?"],
    [["a", "b"], "Delete 2 cards?"],
    [[sixty], `Delete “${"abcdefghij".repeat(4)}abcdef…”?`],
    [["x".repeat(48)], `Delete “${"x".repeat(48)}”?`],
  ])("%o -> %s", (titles, text) => {
    expect(deleteText(titles)).toBe(text);
  });

  it("cuts by whole characters", () => {
    expect(ellipsize("😀".repeat(40), 32)).toBe("😀".repeat(31) + "…");
  });
});

describe("hover label place", () => {
  const label = { width: 100, height: 20 };
  it.each([
    // A card of 34 px or more has arrow dots 13 px outside its sides, 11 px wide: the label
    // keeps 4 px beyond the dot's ring.
    ["under a card with dots", { x: 100, y: 100, w: 50, h: 50 }, { left: 75, top: 172.5 }],
    ["above it near the bottom", { x: 100, y: 540, w: 50, h: 50 }, { left: 75, top: 497.5 }],
    ["under a card too small for dots", { x: 100, y: 100, w: 80, h: 33 }, { left: 90, top: 141 }],
    ["inside the left edge", { x: 0, y: 100, w: 20, h: 20 }, { left: 8, top: 128 }],
  ])("%s", (_, card, place) => {
    expect(hoverLabelPlace(card, label, view)).toEqual(place);
  });
});

describe("drop", () => {
  it.each([
    ["Moby", false, "Drop to attach to “Moby”"],
    ["  ", false, "Drop to attach to “card”"],
    ["x".repeat(40), false, `Drop to attach to “${"x".repeat(31)}…”`],
    ["Moby", true, "Drop to create a card"],
  ])("label over %s (blank new card %s)", (title, blank, text) => {
    expect(dropLabelText(makeCard({ title }), blank)).toBe(text);
  });

  const two = "https://a.example/x https://b.example/y";
  it.each([
    [true, "", false, { kind: "attachFiles" }],
    [true, two, true, { kind: "newCardFromFiles" }],
    [false, two, true, { kind: "newCardFromUrl", url: "https://a.example/x" }],
    [
      false,
      two,
      false,
      { kind: "attachUrls", urls: ["https://a.example/x", "https://b.example/y"] },
    ],
    [false, "some words and https://a.example", false, { kind: "material" }],
    [false, "", false, { kind: "material" }],
  ])("files %s, text %s, blank %s", (files, text, blank, action) => {
    expect(dropAction(files, text, blank)).toEqual(action);
  });
});

describe("group title field width", () => {
  it.each([
    [50, 14, 500, 120],
    [300, 14, 500, 314],
    [600, 14, 500, 500],
    [50, 14, 90, 90],
  ])("text %d px at %d px within %d -> %d", (text, font, max, width) => {
    expect(renameWidth(text, font, max)).toBe(width);
  });
});

describe("web addresses", () => {
  it.each([
    ["https://example.com/a", true],
    ["http://example.com", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["mailto:a@example.com", false],
    ["not an address", false],
  ])("%s may open in the browser: %s", (address, web) => {
    expect(isWebAddress(address)).toBe(web);
  });
});
