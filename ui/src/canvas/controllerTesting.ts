// A canvas controller in Node with a fake clock, for the controller's tests and benchmarks.
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import { CanvasController } from "./controller";
import type { ControllerOptions } from "./ports";

export interface FakeClock {
  /** Milliseconds on the page clock; tests move it forward. */
  ms: number;
  advance(ms: number): void;
}

export interface TestController {
  controller: CanvasController;
  clock: FakeClock;
  /** Every notification, in the order it was told, as [name, ...arguments]. */
  events: unknown[][];
  frames: { count: number };
}

/** Wall time of the fake clock at page time 0. */
const epochMs = Date.parse("2026-03-01T09:00:00.000Z");

export function testController(options: ControllerOptions = {}): TestController {
  const clock: FakeClock = {
    ms: 0,
    advance(ms) {
      this.ms += ms;
    },
  };
  const frames = { count: 0 };
  let ids = 0;
  const controller = new CanvasController(null, {
    clock: { now: () => clock.ms, wallNow: () => epochMs + clock.ms },
    frames: { invalidate: () => frames.count++ },
    reducedMotion: { matches: false },
    newId: () => `group${++ids}`,
    ...options,
  });
  controller.motion.setViewport(800, 600);
  const events: unknown[][] = [];
  const log =
    (name: string) =>
    (...args: unknown[]) =>
      events.push([name, ...args]);
  controller.onCardChange(log("change"));
  controller.onCardRemove(log("remove"));
  controller.onCardRestore(log("restore"));
  controller.onCardPurge(log("purge"));
  controller.onAttachmentPurge(log("attachmentPurge"));
  controller.onAttachmentUnlist(log("attachmentUnlist"));
  controller.onProgress(log("progress"));
  controller.onNowChange(log("now"));
  controller.onNowFull(log("nowFull"));
  controller.onInkChange(log("ink"));
  controller.onGroupsChange(log("groups"));
  return { controller, clock, events, frames };
}

/** A one-hour square task card at (x, y). */
export function squareCard(id: string, x: number, y = 0, fields: Partial<Card> = {}): Card {
  return makeCard({ id, title: `Card ${id}`, rect: { x, y, w: 1, h: 1 }, ...fields });
}

/** The names of the notifications told, in order. */
export function eventNames(events: readonly unknown[][]): unknown[] {
  return events.map((event) => event[0]);
}
