// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import { openOutside, tellWhereSeen, type OutsideOpeners } from "./openOutside";
import { ReaderNotice, readerNoticeMs } from "../reader/readerNotice";

const docx = makeCard({
  type: "document",
  source: { kind: "file", type: "document", originalName: "a.docx", assetPath: "Files/a.docx" },
} as Partial<Card>);

afterEach(() => vi.useRealTimers());

describe("a file that cannot be opened outside", () => {
  it.each([
    ["is told in the open reader, which covers the hint line", true],
    ["is flashed in the hint line when no reader is open", false],
  ])("%s", async (_, readerOpen) => {
    vi.useFakeTimers();
    const notice = new ReaderNotice();
    const reader = { isOpen: readerOpen, tell: (text: string) => notice.show(text) };
    const hints: string[] = [];
    const openers: OutsideOpeners = {
      filePathOf: async () => "/data/Files/a.docx",
      openUrl: async () => undefined,
      openFile: () => Promise.reject(new Error("No application is registered for this file")),
      revealFile: async () => undefined,
      report: tellWhereSeen(reader, (text) => hints.push(text)),
    };
    await openOutside(docx, openers);
    const told = "The file could not be opened: No application is registered for this file";
    expect(hints).toEqual(readerOpen ? [] : [told]);
    expect(notice.element.hidden).toBe(!readerOpen);
    if (!readerOpen) return;
    expect(notice.element.textContent).toBe(told);
    expect(notice.element.getAttribute("role")).toBe("status");
    vi.advanceTimersByTime(readerNoticeMs);
    expect(notice.element.hidden).toBe(true);
  });
});
