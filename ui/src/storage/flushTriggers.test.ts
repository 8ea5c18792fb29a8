import { describe, expect, it } from "vitest";
import { bindFlushTriggers } from "./flushTriggers";

function fakePage() {
  const window = new EventTarget();
  const document = Object.assign(new EventTarget(), {
    visibilityState: "visible" as DocumentVisibilityState,
  });
  return { window, document };
}

describe("flush triggers", () => {
  it.each([
    ["window blur", "window", "blur", "visible", 1],
    ["page hide", "window", "pagehide", "visible", 1],
    ["the page becoming hidden", "document", "visibilitychange", "hidden", 1],
    ["the page becoming visible", "document", "visibilitychange", "visible", 0],
    ["window focus", "window", "focus", "visible", 0],
  ] as const)("flush on %s: %i", (_name, target, event, visibility, flushes) => {
    const page = fakePage();
    let count = 0;
    bindFlushTriggers(() => count++, page as never);
    page.document.visibilityState = visibility;
    page[target].dispatchEvent(new Event(event));
    expect(count).toBe(flushes);
  });

  it("stops flushing once unbound", () => {
    const page = fakePage();
    let count = 0;
    const unbind = bindFlushTriggers(() => count++, page as never);
    unbind();
    page.window.dispatchEvent(new Event("blur"));
    page.document.visibilityState = "hidden";
    page.document.dispatchEvent(new Event("visibilitychange"));
    expect(count).toBe(0);
  });
});
