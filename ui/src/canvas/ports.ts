// What the canvas controller's model side needs from the page, as small interfaces, so that
// it runs in Node: the page supplies the frame loop, clocks and media queries, tests fakes.
import type { Card } from "../model/card";
import type { DetailLevel } from "./camera";
import type { ControllerHooks } from "./controllerHooks";

/** Asks for one drawn frame; several asks before the next animation frame give one frame. */
export interface FrameRequester {
  invalidate(): void;
  /**
   * Asks for a frame because only the camera moved. Without it, `invalidate` serves: such a
   * frame is then drawn as if anything could have changed.
   */
  invalidateCamera?(): void;
}

/** Asks for a frame because only the camera moved, the plain way where that is all there is. */
export function invalidateForCamera(frames: FrameRequester | null): void {
  if (frames?.invalidateCamera !== undefined) frames.invalidateCamera();
  else frames?.invalidate();
}

export interface ControllerClock {
  /** Milliseconds of the page clock that animation frames use (undo steps, animations). */
  now(): number;
  /** Milliseconds since the epoch, stamped on changed cards. */
  wallNow(): number;
}

/** The page's "(prefers-reduced-motion: reduce)" query, or a fixed answer. */
export interface MotionPreference {
  readonly matches: boolean;
}

export type TrackerMark = "units" | "position" | "done";

/** Usage marks of the weekly summary; they have no effect outside it and never fail. */
export interface UsageMarks {
  feature(name: string): void;
  tracker(mode: TrackerMark): void;
}

/** Reads a card's own text; installed by the canvas session. */
export interface TextLoader {
  content(card: Card): Promise<string>;
}

export interface ControllerOptions {
  /** A level that replaces the choice for every card (the pop-out window's `near`). */
  detailLevel?: DetailLevel;
  frames?: FrameRequester;
  clock?: Partial<ControllerClock>;
  reducedMotion?: MotionPreference;
  usage?: UsageMarks;
  /** Makes identifiers for new groups. */
  newId?: () => string;
  /** What a window that mirrors another window's card does with some operations. */
  hooks?: ControllerHooks;
}

export const idleFrames: FrameRequester = { invalidate: () => undefined };

export const pageClock: ControllerClock = {
  now: () => performance.now(),
  wallNow: () => Date.now(),
};

export const silentUsage: UsageMarks = {
  feature: () => undefined,
  tracker: () => undefined,
};

/** The reduced-motion preference of the page, or "no preference" where there is no page. */
export function pageMotionPreference(): MotionPreference {
  if (typeof globalThis.matchMedia === "function") {
    return globalThis.matchMedia("(prefers-reduced-motion: reduce)");
  }
  return { matches: false };
}
