// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { NoticeBoard, type NoticeClock } from "../controls/notices";
import { taskCard } from "../storage/testing/cards";
import { savedAgainText, unsavedKey, UnsavedWrites } from "../storage/unsavedWrites";
import { notKeptAsideText, tellUnsaved } from "./unsavedNotice";

/** A clock that never runs out: every notice stays for the test to read. */
const stillClock: NoticeClock = {
  now: () => 0,
  setTimeout: () => 0,
  clearTimeout: () => undefined,
};

afterEach(() => document.body.replaceChildren());

function waitingCard(unsaved: UnsavedWrites, id: string) {
  const card = taskCard(id, { title: id.toUpperCase() });
  unsaved.failed(
    unsavedKey("card", "C", id),
    { canvasId: "C", cardId: id, record: { kind: "card", card } },
    "No space left on device",
  );
}

describe("the notice of unsaved work", () => {
  it("stands while anything waits, then says everything is saved", () => {
    const unsaved = new UnsavedWrites();
    const board = new NoticeBoard(document.body, { clock: stillClock });
    waitingCard(unsaved, "a");
    tellUnsaved(unsaved, board);
    waitingCard(unsaved, "b");
    expect(board.texts).toEqual([
      "Pellory couldn't save the card \u201cA\u201d and the card \u201cB\u201d and will try again. No space left on device.",
    ]);
    unsaved.saved(unsavedKey("card", "C", "a"));
    unsaved.saved(unsavedKey("card", "C", "b"));
    expect(board.texts).toEqual([savedAgainText]);
  });

  it("goes without a word when what waited was removed, not saved", () => {
    const unsaved = new UnsavedWrites();
    const board = new NoticeBoard(document.body, { clock: stillClock });
    tellUnsaved(unsaved, board);
    waitingCard(unsaved, "a");
    unsaved.forgetCard("C", "a");
    expect(board.texts).toEqual([]);
  });

  it("says when what waits could not be kept aside either", () => {
    const unsaved = new UnsavedWrites();
    const board = new NoticeBoard(document.body, { clock: stillClock });
    let tell = () => {};
    const kept = { kept: true, onKeptChange: (listener: () => void) => void (tell = listener) };
    tellUnsaved(unsaved, board, kept);
    waitingCard(unsaved, "a");
    kept.kept = false;
    tell();
    expect(board.texts[0]).toMatch(new RegExp(`${notKeptAsideText}$`));
  });
});
