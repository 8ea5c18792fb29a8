// Ink: text labels written on the canvas and arrows between cards or free points.

export type InkColour = "clay" | "plum" | "teal" | "graphite";

export interface InkLabel {
  id: string;
  /** One line of at most 60 characters. */
  text: string;
  x: number;
  y: number;
  /** Text size in canvas units. */
  sizeWorld: number;
  colour: InkColour;
}

export type ArrowEnd = { kind: "card"; cardId: string } | { kind: "point"; x: number; y: number };

export interface InkArrow {
  id: string;
  from: ArrowEnd;
  to: ArrowEnd;
  /** Stroke width in canvas units. */
  widthWorld: number;
  colour: InkColour;
}

export interface Ink {
  labels: InkLabel[];
  arrows: InkArrow[];
}

/** A fresh ink with no labels and no arrows. */
export function emptyInk(): Ink {
  return { labels: [], arrows: [] };
}
