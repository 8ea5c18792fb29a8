import { describe, expect, it } from "vitest";
import { UndoHistory } from "../../canvas/history";
import type { Card } from "../../model/card";
import { makeCard } from "../../model/testCards";
import type { UnsavedEntry } from "../../storage/unsavedWrites";
import { heldListings } from "./heldListings";

const withAttachment = (id: string, path: string): Card =>
  makeCard({ id, attachments: [{ kind: "file", id: "a", addedAt: "", name: "a", path }] });

describe("the files the session's cards list", () => {
  it("lists the canvas's cards, an undo's earlier states of them, and what waits", () => {
    const history = new UndoHistory();
    // The attachment taken off a card on the canvas, which an undo brings back.
    history.push({
      at: 0,
      label: "remove attachment",
      changes: [{ id: "kept", before: withAttachment("kept", "Attachments/K/old.pdf") }],
    });
    // A deleted card lies in its stash: its record there says what it lists, not the history.
    history.push({
      at: 10,
      label: "delete",
      changes: [{ id: "gone", before: withAttachment("gone", "Attachments/G/a.pdf") }],
    });
    const waiting = [
      {
        canvasId: "C",
        cardId: "fresh",
        record: { kind: "card", card: withAttachment("fresh", "Attachments/F/a.pdf") },
      },
      { canvasId: "C", record: { kind: "note", path: "Attachments/K/Note.md", text: "" } },
    ] as unknown as UnsavedEntry[];
    const held = heldListings({
      cards: [withAttachment("kept", "Attachments/K/new.pdf")],
      history,
      waiting,
      loaded: true,
    });
    expect(held.whole).toBe(true);
    expect(held.listed.map(({ cardId, path }) => [cardId, path])).toEqual([
      ["kept", "Attachments/K/new.pdf"],
      ["kept", "Attachments/K/old.pdf"],
      ["fresh", "Attachments/F/a.pdf"],
      [undefined, "Attachments/K/Note.md"],
    ]);
  });

  it("is whole only for the open canvas once it is loaded", () => {
    const none = { history: undefined, waiting: [] };
    expect(heldListings({ ...none, cards: [], loaded: false }).whole).toBe(false);
    expect(heldListings({ ...none, cards: undefined, loaded: true }).whole).toBe(false);
  });
});
