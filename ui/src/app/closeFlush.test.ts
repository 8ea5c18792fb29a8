import { afterEach, describe, expect, it, vi } from "vitest";
import type { CloseRequest } from "../shell/windows";
import { closeFlushLimitMs, flushBeforeClose, type ClosingWindow } from "./closeFlush";

/** A window whose close request runs the handler, then "destroys" unless it was prevented. */
function fakeWindow() {
  let handler: ((request: CloseRequest) => void | Promise<void>) | undefined;
  const log: string[] = [];
  const window: ClosingWindow = {
    onCloseRequested: async (h) => {
      handler = h;
      return async () => undefined;
    },
  };
  const requestClose = async (ending = false) => {
    let prevented = false;
    await handler!({ ending, preventDefault: () => (prevented = true) });
    log.push(prevented ? "kept" : "destroyed");
  };
  return { window, log, requestClose };
}

afterEach(() => vi.useRealTimers());

describe("flushing before the main window closes", () => {
  it("lets the window go only after the pending writes landed", async () => {
    const { window, log, requestClose } = fakeWindow();
    await flushBeforeClose(window, async () => {
      await Promise.resolve();
      log.push("flushed");
    });
    await requestClose();
    expect(log).toEqual(["flushed", "destroyed"]);
  });

  it("still closes when the flush fails", async () => {
    const { window, log, requestClose } = fakeWindow();
    const report = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await flushBeforeClose(window, () => Promise.reject(new Error("disk full")));
    await requestClose();
    expect(log).toEqual(["destroyed"]);
    expect(report).toHaveBeenCalled();
    report.mockRestore();
  });

  it("closes after the limit when a write never answers", async () => {
    vi.useFakeTimers();
    const { window, log, requestClose } = fakeWindow();
    await flushBeforeClose(window, () => new Promise(() => undefined));
    const closing = requestClose();
    await vi.advanceTimersByTimeAsync(closeFlushLimitMs - 1);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await closing;
    expect(log).toEqual(["destroyed"]);
  });

  it("keeps the window without flushing when asked to, unless the application is ending", async () => {
    const { window, log, requestClose } = fakeWindow();
    const flush = async () => void log.push("flushed");
    await flushBeforeClose(window, flush, closeFlushLimitMs, () => true);
    await requestClose();
    expect(log).toEqual(["kept"]);
    await requestClose(true);
    expect(log).toEqual(["kept", "flushed", "destroyed"]);
  });
});
