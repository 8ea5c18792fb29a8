// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { doneMarkState } from "../motion";
import { squareCard } from "../controllerTesting";
import { memoryTexts, noteCard, showCards, viewHarness } from "../viewTesting";
import { ContentUrlSource } from "./contentUrls";
import { WaveformStrip } from "./waveformStrip";

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("WaveformStrip", () => {
  it("redraws only when the bars or the fraction change, and seeks by the click's share", () => {
    const seeks: number[] = [];
    const strip = new WaveformStrip("player-wave", (fraction) => seeks.push(fraction));
    const draw = vi.spyOn(strip, "draw");
    const bars = [10, 50, 90];
    strip.set(bars, 0.5);
    strip.set(bars, 0.5);
    strip.set([...bars], 0.5);
    strip.setFraction(2);
    expect(draw).toHaveBeenCalledTimes(3);
    expect(strip.fraction).toBe(1);

    vi.spyOn(strip.element, "getBoundingClientRect").mockReturnValue(
      DOMRect.fromRect({ x: 100, y: 0, width: 200, height: 20 }),
    );
    for (const clientX of [150, 20, 400]) {
      strip.element.dispatchEvent(new MouseEvent("click", { clientX }));
    }
    expect(seeks).toEqual([0.25, 0, 1]);
    expect(strip.element.classList.contains("is-seekable")).toBe(true);
    strip.dispose();
  });
});

describe("ContentUrlSource", () => {
  it("makes one object address per path from bytes, passes addresses on and revokes on release", async () => {
    const made = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:one");
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const source = new ContentUrlSource(async (path) =>
      path === "a.png"
        ? { bytes: new Uint8Array([1, 2]) }
        : path === "b.png"
          ? { url: "asset://b.png" }
          : undefined,
    );
    expect(await source.source("a.png")).toBe("blob:one");
    expect(await source.source("a.png")).toBe("blob:one");
    expect(await source.source("b.png")).toBe("asset://b.png");
    expect(await source.source("c.png")).toBeUndefined();
    expect(made).toHaveBeenCalledOnce();
    source.release();
    expect(revoked).toHaveBeenCalledWith("blob:one");
  });
});

describe("close-up card", () => {
  it("shows raw HTML in a card's text as text, never as page elements", async () => {
    const h = viewHarness();
    const text = '# Note\n\n<img src=x onerror="alert(1)"><script>alert(2)</script>';
    h.controller.content.setTextLoader(memoryTexts(new Map([["n", text]])));
    showCards(h, [noteCard("n", { x: 0, y: 0, w: 4, h: 3 })], { x: 2, y: 1.5, zoom: 100 });
    await settle();
    const body = h.stage.querySelector(".near-card .md-text") as HTMLElement;
    expect(body.querySelector("script, img")).toBeNull();
    expect(body.textContent).toContain("<script>alert(2)</script>");
  });

  it("places the done mark from the card's size and rewrites it only when it moves", () => {
    const h = viewHarness();
    const done = squareCard("d", 0, 0, { rect: { x: 0, y: 0, w: 4, h: 3 }, progress: 1 });
    showCards(h, [done], { x: 2, y: 1.5, zoom: 100 });
    const mark = h.stage.querySelector<SVGSVGElement>(".near-card .near-done") as SVGSVGElement;
    // A 400 × 300 px card: font 20 px, pad 400 / 26 px; the resting mark is 30 px in the corner.
    const pad = 400 / 26;
    expect(mark.getAttribute("width")).toBe("30");
    expect(mark.style.transform).toBe(`translate(${400 - pad - 30}px, ${300 - pad - 30}px)`);
    expect(mark.style.getPropertyValue("--tick-left")).toBe("0");
    const write = vi.spyOn(mark, "setAttribute");
    h.controller.view.setHover("d");
    h.step();
    expect(write).not.toHaveBeenCalled();
  });

  it("animates the mark from the centre to the corner when the card becomes done, then stops", () => {
    const h = viewHarness();
    showCards(h, [squareCard("d", 0, 0, { rect: { x: 0, y: 0, w: 4, h: 3 } })], {
      x: 2,
      y: 1.5,
      zoom: 100,
    });
    h.controller.model.setDone("d", true);
    h.step(70);
    const mark = h.stage.querySelector<SVGSVGElement>(".near-card .near-done") as SVGSVGElement;
    const early = doneMarkState(70);
    expect(Number(mark.style.opacity)).toBeCloseTo(early.shown);
    const size = Number(mark.getAttribute("width"));
    expect(mark.style.transform).toBe(`translate(${200 - size / 2}px, ${150 - size / 2}px)`);
    while (h.frames.pending > 0) h.step(100);
    expect(h.frames.ms).toBeLessThan(1400);
    expect(mark.getAttribute("width")).toBe("30");
    expect(mark.style.opacity).toBe("1");
    expect(mark.style.getPropertyValue("--tick-left")).toBe("0");
  });
});
