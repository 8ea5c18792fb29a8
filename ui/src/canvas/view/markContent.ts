// What a mark face shows: an audio card's waveform when it is wide enough, else the glyph
// of the card's kind.
import { displayKind, type Card } from "../../model/card";
import { kindIcons } from "../../model/kinds";
import { canvasMetrics } from "./metrics";

export type MarkContent =
  { kind: "waveform"; slices: readonly number[] } | { kind: "glyph"; glyph: string };

export function cardMarkContent(card: Card, w: number): MarkContent {
  const waveform = card.waveform;
  if (
    card.type === "audio" &&
    waveform !== undefined &&
    waveform.length > 0 &&
    w >= canvasMetrics.waveformMarkMinWidth
  ) {
    return { kind: "waveform", slices: waveform };
  }
  return { kind: "glyph", glyph: kindIcons[displayKind(card)] };
}
