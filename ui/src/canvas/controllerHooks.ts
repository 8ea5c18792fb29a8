// Hooks for a window that only mirrors a card another window owns (the pop-out window). Its
// controller shows some edits at once and passes them on to the owning window; other
// operations it hands to that window instead of doing them. A controller without hooks does
// every operation itself.
import type { Camera } from "./camera";
import type { ReaderPage } from "./contentPorts";

export interface ModelHooks {
  /** Told after a part was ticked or unticked here. */
  unitToggled?(id: string, unitId: string): void;
  /** Told after the progress was set here. */
  progressSet?(id: string, fraction: number): void;
  /** Told after the card was marked done or not done here. */
  doneSet?(id: string, done: boolean): void;
  /** Takes a Focus change instead of the model: Focus belongs to the owning window. */
  setNow?(ids: readonly string[], add: boolean): void;
}

/** Each one, when set, is done instead of the content side's own operation. */
export interface ContentHooks {
  tickTask?(id: string, index: number, shown: string): Promise<string>;
  openCard?(id: string, page: ReaderPage, newNote: boolean): void;
  openContent?(id: string): void;
  editUnits?(id: string): void;
  editContent?(id: string, placeholder?: string): void;
}

export interface HistoryHooks {
  /** Told after a gesture ended here. */
  gestureEnded?(): void;
}

export interface MotionHooks {
  /** Takes a requested flight instead of the camera; the fits fly as always. */
  flyTo?(camera: Camera): void;
}

export interface ControllerHooks {
  model?: ModelHooks;
  content?: ContentHooks;
  steps?: HistoryHooks;
  motion?: MotionHooks;
}
