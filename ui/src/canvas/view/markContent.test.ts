import { describe, expect, it } from "vitest";
import type { Card } from "../../model/card";
import { makeCard } from "../../model/testCards";
import { cardMarkContent } from "./markContent";

/** An audio card unless the patch says otherwise. */
function card(patch: Partial<Card>): Card {
  return makeCard({ id: "c", title: "c", type: "audio", ...patch });
}

describe("cardMarkContent", () => {
  it.each([
    [
      "a wide audio card with a waveform",
      card({ waveform: [10, 80] }),
      38,
      { kind: "waveform", slices: [10, 80] },
    ],
    ["a narrow audio card", card({ waveform: [10, 80] }), 37, { kind: "glyph", glyph: "audio" }],
    ["an audio card without bars", card({ waveform: [] }), 100, { kind: "glyph", glyph: "audio" }],
    ["a film", card({ type: "film" }), 100, { kind: "glyph", glyph: "film" }],
    [
      "a Markdown card shows the note glyph",
      card({ type: "document", source: { kind: "markdown", path: "notes/c.md" } }),
      100,
      { kind: "glyph", glyph: "note" },
    ],
  ])("%s", (_name, given, w, content) => {
    expect(cardMarkContent(given, w)).toEqual(content);
  });
});
