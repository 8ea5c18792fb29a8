// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import { openOutside, tellWhereSeen, type OutsideOpeners } from "./openOutside";
import { ReaderNotice } from "../reader/readerNotice";
import { NoticeBoard, noticeReadingMs } from "../controls/notices";

const docx = makeCard({
  title: "Quarterly report",
  type: "document",
  source: { kind: "file", type: "document", originalName: "a.docx", assetPath: "Files/a.docx" },
} as Partial<Card>);

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe("a file that cannot be opened outside", () => {
  it.each([
    ["is told in the open reader, which covers the canvas", true],
    ["is put on the notice board when no reader is open", false],
  ])("%s", async (_, readerOpen) => {
    vi.useFakeTimers();
    const notice = new ReaderNotice();
    const board = new NoticeBoard(document.body);
    const reader = { isOpen: readerOpen, tell: (text: string) => notice.show(text) };
    const openers: OutsideOpeners = {
      filePathOf: async () => "/data/Files/a.docx",
      openUrl: async () => undefined,
      openFile: () => Promise.reject(new Error("No application is registered for this file.")),
      revealFile: async () => undefined,
      report: tellWhereSeen(reader, (text) => board.show(text)),
    };
    await openOutside(docx, openers);
    const told =
      "Pellory couldn't open the file of “Quarterly report” in its default app: No application is registered for this file. The file is /data/Files/a.docx";
    expect(board.texts).toEqual(readerOpen ? [] : [told]);
    expect(notice.element.hidden).toBe(!readerOpen);
    const shown = readerOpen ? notice.element : board.element.querySelector(".notice")!;
    expect(shown.textContent).toBe(told);
    // Both stay as long as the text takes to read, well past a hint's three seconds.
    vi.advanceTimersByTime(noticeReadingMs(told) - 1);
    expect(readerOpen ? notice.element.hidden : board.texts.length === 0).toBe(false);
    vi.advanceTimersByTime(1);
    expect(readerOpen ? notice.element.hidden : board.texts.length === 0).toBe(true);
  });
});
