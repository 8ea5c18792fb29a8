import { describe, expect, it } from "vitest";
import { menuPlace, menuRows } from "./popupMenu";

// Items 29 px high in a frame of 10 px (padding and border), as the style sheet draws them.
describe("menu rows", () => {
  it.each([
    ["one column where all fit", 6, 200, 6],
    ["two columns of three in a 4 × 1 card's window", 6, 154, 3],
    ["eight items four to a column", 8, 154, 4],
    ["one row in a window shorter than an item", 6, 20, 1],
    ["no items", 0, 154, 0],
  ])("%s", (_, count, room, rows) => {
    expect(menuRows(count, 29, 10, room)).toBe(rows);
  });
});

describe("menu place", () => {
  const room = { width: 472, height: 340 };
  it.each([
    [
      "below the point where it fits",
      { x: 22, y: 54 },
      18,
      { width: 200, height: 97 },
      { left: 22, top: 54 },
    ],
    [
      "pushed left at the window's right edge",
      { x: 400, y: 54 },
      18,
      { width: 200, height: 97 },
      { left: 272, top: 54 },
    ],
    [
      "flipped above its key near the bottom",
      { x: 22, y: 300 },
      260,
      { width: 200, height: 97 },
      { left: 22, top: 163 },
    ],
    [
      "pushed up when it fits neither below nor above",
      { x: 22, y: 54 },
      18,
      { width: 200, height: 300 },
      { left: 22, top: 40 },
    ],
    [
      "never past the top or left edge",
      { x: 22, y: 54 },
      18,
      { width: 500, height: 400 },
      { left: 0, top: 0 },
    ],
  ])("%s", (_, point, flipAt, menu, place) => {
    expect(menuPlace(point, flipAt, menu, room)).toEqual(place);
  });
});
