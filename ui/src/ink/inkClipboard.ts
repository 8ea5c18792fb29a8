// Labels and arrows on the system clipboard: the same marked JSON record as cards, with the
// kind "label" or "arrow"; text that is not such a record is left to the card paste.
import { parseInkArrow, parseInkLabel, type InkArrow, type InkLabel } from "../model/ink";
import { isRecord } from "../model/read";

export type InkClipboardRecord =
  | { hollowmere: 1; kind: "label"; label: InkLabel }
  | { hollowmere: 1; kind: "arrow"; arrow: InkArrow };

export type InkClipboardItem =
  { kind: "label"; label: InkLabel } | { kind: "arrow"; arrow: InkArrow };

export function inkClipboardText(item: InkClipboardItem): string {
  const record: InkClipboardRecord =
    item.kind === "label"
      ? { hollowmere: 1, kind: "label", label: item.label }
      : { hollowmere: 1, kind: "arrow", arrow: item.arrow };
  return JSON.stringify(record, null, 2);
}

/** The label or arrow the text holds, or nothing when it is not an ink record. */
export function parseInkClipboard(text: string): InkClipboardItem | undefined {
  const trimmed = text.trim();
  if (!trimmed.startsWith("{")) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(trimmed);
  } catch {
    return undefined;
  }
  if (!isRecord(value) || value.hollowmere !== 1) return undefined;
  if (value.kind === "label") {
    const label = parseInkLabel(value.label);
    return label && { kind: "label", label };
  }
  if (value.kind === "arrow") {
    const arrow = parseInkArrow(value.arrow);
    return arrow && { kind: "arrow", arrow };
  }
  return undefined;
}
