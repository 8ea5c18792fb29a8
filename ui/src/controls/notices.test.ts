// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import {
  NoticeBoard,
  maxNoticeMs,
  maxNoticesShown,
  minNoticeMs,
  noticeReadingMs,
  type NoticeClock,
} from "./notices";

/** A clock whose time moves only when told. */
function manualClock() {
  let now = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  let next = 1;
  const clock: NoticeClock & { advance(ms: number): void } = {
    now: () => now,
    setTimeout: (run, ms) => {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    clearTimeout: (timer) => void timers.delete(timer as number),
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...timers]) {
        if (timer.at > now) continue;
        timers.delete(id);
        timer.run();
      }
    },
  };
  return clock;
}

afterEach(() => document.body.replaceChildren());

/** A promise with its settling functions at hand. */
function deferred() {
  let resolve: () => void = () => undefined;
  let reject: () => void = () => undefined;
  const promise = new Promise<void>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}
type Deferred = ReturnType<typeof deferred>;

describe("the notice board", () => {
  it.each([
    ["a short text gets the least time", "Saved.", minNoticeMs],
    ["a sentence gets time to read it", "x".repeat(200), 4000 + 50 * 200],
    ["a very long text still ends", "x".repeat(5000), maxNoticeMs],
  ])("%s", (_, text, ms) => {
    expect(noticeReadingMs(text)).toBe(ms);
  });

  it("shows a wrapped, dismissable alert that goes once it has been read", () => {
    const clock = manualClock();
    const board = new NoticeBoard(document.body, { clock });
    board.show("Pellory couldn't read “Plans”.");
    const notice = board.element.querySelector(".notice")!;
    expect(notice.getAttribute("role")).toBe("alert");
    expect(notice.querySelector(".notice-text")?.textContent).toBe(
      "Pellory couldn't read “Plans”.",
    );
    clock.advance(minNoticeMs - 1);
    expect(board.texts).toHaveLength(1);
    clock.advance(1);
    expect(board.texts).toEqual([]);
    expect(board.element.children).toHaveLength(0);

    board.show("Another failure.");
    board.element.querySelector<HTMLButtonElement>(".notice-close")!.click();
    expect(board.texts).toEqual([]);
  });

  it("shows a repeated text once, and lets the oldest go beyond the most it shows", () => {
    const board = new NoticeBoard(document.body, { clock: manualClock() });
    board.show("one");
    board.show("two");
    board.show("one");
    expect(board.texts).toEqual(["two", "one"]);
    for (let i = 0; i < maxNoticesShown; i++) board.show(`more ${i}`);
    expect(board.texts).toEqual(Array.from({ length: maxNoticesShown }, (_, i) => `more ${i}`));
  });

  it("waits while the pointer is on it, then stays a little longer", () => {
    const clock = manualClock();
    const board = new NoticeBoard(document.body, { clock });
    board.show("A failure to read.");
    clock.advance(minNoticeMs - 100);
    board.element.dispatchEvent(new Event("pointerenter"));
    clock.advance(60_000);
    expect(board.texts).toEqual(["A failure to read."]);
    board.element.dispatchEvent(new Event("pointerleave"));
    clock.advance(2999);
    expect(board.texts).toHaveLength(1);
    clock.advance(1);
    expect(board.texts).toEqual([]);
  });

  it.each([
    ["painted", (paint: Deferred) => paint.resolve()],
    ["never painted, the signal failing", (paint: Deferred) => paint.reject()],
  ])("gives a notice told before the page was %s its whole time from then", async (_, settle) => {
    const clock = manualClock();
    const paint = deferred();
    const board = new NoticeBoard(document.body, { clock, seenFrom: paint.promise });
    const text = "Pellory couldn't read the canvas “Plans”.";
    board.show(text);
    // However long the page takes to be painted, the notice waits for it.
    clock.advance(maxNoticeMs * 2);
    expect(board.texts).toEqual([text]);
    settle(paint);
    await Promise.resolve();
    clock.advance(noticeReadingMs(text) - 1);
    expect(board.texts).toEqual([text]);
    clock.advance(1);
    expect(board.texts).toEqual([]);
    // Once painted, a later notice runs from when it is shown.
    board.show("Later.");
    clock.advance(minNoticeMs);
    expect(board.texts).toEqual([]);
  });

  it("keeps a notice the pointer holds when the page is painted until the pointer leaves", async () => {
    const clock = manualClock();
    const paint = deferred();
    const board = new NoticeBoard(document.body, { clock, seenFrom: paint.promise });
    board.show("Held.");
    board.element.dispatchEvent(new Event("pointerenter"));
    paint.resolve();
    await Promise.resolve();
    clock.advance(60_000);
    expect(board.texts).toEqual(["Held."]);
    board.element.dispatchEvent(new Event("pointerleave"));
    clock.advance(2999);
    expect(board.texts).toEqual(["Held."]);
    clock.advance(1);
    expect(board.texts).toEqual([]);
  });

  it("keeps a standing notice, its text kept up to date, until it is withdrawn", () => {
    const clock = manualClock();
    const board = new NoticeBoard(document.body, { clock });
    board.keep("unsaved", "Not saved: one card.");
    board.keep("unsaved", "Not saved: two cards.");
    // Passing notices give way around it; it never does.
    for (let i = 0; i < maxNoticesShown + 1; i++) board.show(`more ${i}`);
    clock.advance(maxNoticeMs * 10);
    expect(board.texts).toEqual(["Not saved: two cards."]);
    expect(board.element.querySelectorAll(".notice.is-standing")).toHaveLength(1);
    board.withdraw("unsaved");
    expect(board.texts).toEqual([]);
  });

  it("shows a dismissed standing notice again only once its text changes", () => {
    const board = new NoticeBoard(document.body, { clock: manualClock() });
    board.keep("unsaved", "Not saved: one card.");
    board.element.querySelector<HTMLButtonElement>(".notice-close")!.click();
    board.keep("unsaved", "Not saved: one card.");
    expect(board.texts).toEqual([]);
    board.keep("unsaved", "Not saved: two cards.");
    expect(board.texts).toEqual(["Not saved: two cards."]);
  });
});
