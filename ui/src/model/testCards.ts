// Small card fixtures for the model's tests.
import type { Card } from "./card";

export const fixedNow = new Date("2024-05-01T12:00:00.000Z");

/** A one-hour task card at the origin; fields may be replaced. */
export function makeCard(fields: Partial<Card> = {}): Card {
  return {
    id: "card1",
    title: "A card",
    type: "task",
    rect: { x: 0, y: 0, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
    ...fields,
  };
}
