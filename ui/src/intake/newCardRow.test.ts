// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { viewHarness } from "../canvas/viewTesting";
import type { Card } from "../model/card";
import { defaultRates } from "../model/rates";
import type { CaptureController } from "./captureController";
import { NewCardRow } from "./newCardRow";

afterEach(() => {
  document.body.replaceChildren();
});

/** A row over a capture whose new card is made when the test says how it went. */
function rowMakingCards() {
  const h = viewHarness();
  const row = new NewCardRow(h.stage, h.controller, { flashHint: () => undefined });
  let answer: (card: Card | undefined) => void = () => undefined;
  let fail: (error: Error) => void = () => undefined;
  const making = () =>
    new Promise<Card | undefined>((resolve, reject) => {
      answer = resolve;
      fail = reject;
    });
  const capture = {
    newCardId: () => undefined,
    isBlankNewCard: () => false,
    addBlank: making,
    addDrawn: making,
  } as unknown as CaptureController;
  row.setSource({
    capture,
    fetcher: () => Promise.reject(new Error("no")),
    rates: () => defaultRates,
  });
  const field = h.stage.querySelector<HTMLTextAreaElement>(".type-ahead")!;
  return { row, field, answer: (card?: Card) => answer(card), fail: (error: Error) => fail(error) };
}

describe("new card row", () => {
  it.each([
    ["N answered with no card", false],
    ["a drawn card whose file could not be written", true],
  ])(
    "holds the keys typed while a card is made, and gives them back after %s",
    async (_, drawn) => {
      const made = rowMakingCards();
      const started = drawn ? made.row.startDrawn({ x: 0, y: 0, w: 2, h: 1 }) : made.row.start();
      // Keys typed from the key press (or the release) on are the card's, not the canvas's.
      expect(document.activeElement).toBe(made.field);
      if (drawn) {
        made.fail(new Error("disk full"));
        await expect(started).rejects.toThrow("disk full");
      } else {
        made.answer(undefined);
        await started;
      }
      expect(document.activeElement).not.toBe(made.field);
    },
  );
});
