// The product's names, window labels and page addresses: every window loads the
// same index page, and what it becomes is read from its address and label.

export const productName = "Pellory";
export const codeName = "hollowmere";

export const mainWindowLabel = "main";
export const focusPadLabel = "pad-focus";
export const focusPadAddress = "/?pad=focus";

export const windowEvents = {
  popOutAction: "pop-out:action",
  popOutCard: "pop-out:card",
  popOutContent: "pop-out:content",
  popOutGone: "pop-out:gone",
  popOutTheme: "pop-out:theme",
  focusPadAction: "focus-pad:action",
  focusPadModel: "focus-pad:model",
  focusPadGone: "focus-pad:gone",
} as const;

export interface CardWindowRef {
  canvasId: string;
  cardId: string;
}

export interface FocusPadRecord {
  out: boolean;
  pinned: boolean;
  x?: number;
  y?: number;
}

export const defaultFocusPadRecord: FocusPadRecord = Object.freeze({ out: false, pinned: false });

/** The query of an address: the text after its first "?", or the whole text when it has none. */
function queryOf(address: string): URLSearchParams {
  const mark = address.indexOf("?");
  return new URLSearchParams(mark === -1 ? address : address.slice(mark + 1));
}

export function cardWindowAddress(canvasId: string, cardId: string): string {
  return "/?card=" + encodeURIComponent(canvasId + "/" + cardId);
}

export function cardAddressRef(address: string): CardWindowRef | undefined {
  const value = queryOf(address).get("card");
  if (!value) return undefined;
  const slash = value.indexOf("/");
  if (slash <= 0 || slash === value.length - 1) return undefined;
  return { canvasId: value.slice(0, slash), cardId: value.slice(slash + 1) };
}

export function isFocusPadAddress(address: string): boolean {
  return queryOf(address).get("pad") === "focus";
}

/** The `sample` query: how many sample cards to seed, or 0 when there is no usable number. */
export function sampleCount(address: string): number {
  const value = queryOf(address).get("sample");
  if (value === null || value.trim() === "") return 0;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

/** Why the desktop app loaded a window's page again: the web process of the last one ended. */
export type PageEndReason = "crashed" | "memory" | "ended";

const pageEndReasons: readonly string[] = ["crashed", "memory", "ended"];

/** The `revived` query the desktop app adds to a page it loads again; else nothing. */
export function revivalOf(address: string): PageEndReason | undefined {
  const reason = queryOf(address).get("revived");
  return reason !== null && pageEndReasons.includes(reason) ? (reason as PageEndReason) : undefined;
}

const plainLabelChar = /^[A-Za-z0-9]$/;

/** A window label for a card: labels allow only a few characters, so the canvas id is escaped. */
export function cardWindowLabel(canvasId: string, cardId: string): string {
  let escaped = "";
  for (const ch of canvasId) {
    escaped += plainLabelChar.test(ch) ? ch : "_" + ch.codePointAt(0)!.toString(16) + "_";
  }
  return "card-" + escaped + "-" + cardId;
}

export function parseFocusPadRecord(value: unknown): FocusPadRecord {
  if (typeof value !== "object" || value === null) return { ...defaultFocusPadRecord };
  const v = value as Record<string, unknown>;
  const record: FocusPadRecord = { out: v.out === true, pinned: v.pinned === true };
  if (typeof v.x === "number" && typeof v.y === "number") {
    record.x = v.x;
    record.y = v.y;
  }
  return record;
}
