// What a card window may ask of the main window, read from an event payload. A payload that
// is not one of these shapes is dropped: a page's message never reaches an edit unchecked.
import type { Card } from "../../model/card";
import type { ThemeSettings } from "../../model/settings";

export type CardFace = "content" | "notes";

export type PopOutAction =
  | { kind: "ready" }
  | { kind: "moved"; x: number; y: number }
  | { kind: "pin"; pinned: boolean }
  | { kind: "putBack" }
  | { kind: "show"; face: CardFace }
  | { kind: "open" }
  | { kind: "openLink" }
  | { kind: "tickTask"; index: number; shown: string }
  | { kind: "toggleUnit"; unitId: string }
  | { kind: "setProgress"; fraction: number }
  | { kind: "endGesture" }
  | { kind: "setDone"; done: boolean }
  | { kind: "setNow"; inNow: boolean };

export interface PopOutActionMessage {
  canvasId: string;
  cardId: string;
  action: PopOutAction;
}

/** What the main window sends a card window with every change of its card. */
export interface PopOutCardMessage {
  card: Card;
  inNow: boolean;
  pinned: boolean;
}

export type PopOutThemeMessage = ThemeSettings;

type Fields = Record<string, unknown>;

const isInteger = (value: unknown): value is number =>
  typeof value === "number" && Number.isInteger(value);
const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";

function readAction(a: Fields): PopOutAction | undefined {
  switch (a.kind) {
    case "ready":
    case "putBack":
    case "open":
    case "openLink":
    case "endGesture":
      return { kind: a.kind };
    case "moved":
      return isInteger(a.x) && isInteger(a.y) ? { kind: "moved", x: a.x, y: a.y } : undefined;
    case "pin":
      return isBoolean(a.pinned) ? { kind: "pin", pinned: a.pinned } : undefined;
    case "show":
      return a.face === "content" || a.face === "notes"
        ? { kind: "show", face: a.face }
        : undefined;
    case "tickTask":
      return isInteger(a.index) && a.index >= 0 && typeof a.shown === "string"
        ? { kind: "tickTask", index: a.index, shown: a.shown }
        : undefined;
    case "toggleUnit":
      return typeof a.unitId === "string" ? { kind: "toggleUnit", unitId: a.unitId } : undefined;
    case "setProgress":
      return typeof a.fraction === "number" && a.fraction >= 0 && a.fraction <= 1
        ? { kind: "setProgress", fraction: a.fraction }
        : undefined;
    case "setDone":
      return isBoolean(a.done) ? { kind: "setDone", done: a.done } : undefined;
    case "setNow":
      return isBoolean(a.inNow) ? { kind: "setNow", inNow: a.inNow } : undefined;
    default:
      return undefined;
  }
}

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The message in a "pop-out:action" payload, or undefined when it is not a valid one. */
export function readPopOutActionMessage(payload: unknown): PopOutActionMessage | undefined {
  if (!isObject(payload) || !isObject(payload.action)) return undefined;
  const { canvasId, cardId } = payload;
  if (typeof canvasId !== "string" || typeof cardId !== "string") return undefined;
  const action = readAction(payload.action);
  return action && { canvasId, cardId, action };
}
