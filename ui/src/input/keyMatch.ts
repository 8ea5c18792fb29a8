// Which canvas command a key press names. Plain keys match their exact value (so "F" with Caps
// Lock does nothing); keys with the command modifier match in lower case.

export type CanvasCommand =
  | "undo"
  | "redo"
  | "selectAll"
  | "escape"
  | "fitAll"
  | "zoomIn"
  | "zoomOut"
  | "open"
  | "newCard"
  | "toggleIndex"
  | "delete";

export interface KeyFacts {
  key: string;
  /** Meta (Command) or Ctrl. */
  command: boolean;
  alt: boolean;
  shift: boolean;
}

/** Each key press of zoom in or out changes the zoom by this factor. */
export const keyZoomStep = 1.4;

const plainKeys: Readonly<Record<string, CanvasCommand>> = {
  Escape: "escape",
  f: "fitAll",
  "0": "fitAll",
  "=": "zoomIn",
  "+": "zoomIn",
  "-": "zoomOut",
  Enter: "open",
  n: "newCard",
  i: "toggleIndex",
  Delete: "delete",
  Backspace: "delete",
};

/** The command a key held with Cmd or Ctrl (and without Alt) names on the canvas. */
export function commandKey(facts: KeyFacts): CanvasCommand | undefined {
  if (!facts.command || facts.alt) return undefined;
  switch (facts.key.toLowerCase()) {
    case "z":
      return facts.shift ? "redo" : "undo";
    case "y":
      return "redo";
    case "a":
      return "selectAll";
    default:
      return undefined;
  }
}

/** The command a key without Cmd, Ctrl or Alt names on the canvas. */
export function plainKey(facts: KeyFacts): CanvasCommand | undefined {
  if (facts.command || facts.alt) return undefined;
  return Object.hasOwn(plainKeys, facts.key) ? plainKeys[facts.key] : undefined;
}

/** Whether a key is Cmd+, (the Settings sheet), which works over every view. */
export function isSettingsKey(facts: KeyFacts): boolean {
  return facts.key === "," && facts.command && !facts.alt;
}

/** Whether a key opens search: Cmd+K even while typing, "/" only when not typing. */
export function isSearchKey(facts: KeyFacts, typing: boolean): boolean {
  return (facts.command && facts.key.toLowerCase() === "k") || (facts.key === "/" && !typing);
}
