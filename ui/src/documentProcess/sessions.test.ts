// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { openSession } from "./sessions";

/** The PDF's pages as the test draws them: each drawing ends when the test lets it. */
const pdf = vi.hoisted(() => ({
  drawn: [] as number[],
  finish: new Map<number, () => void>(),
}));

vi.mock("./pdfFile", () => ({
  PdfFile: {
    open: () =>
      Promise.resolve({
        pageCount: 4,
        draw(n: number, canvas: HTMLCanvasElement, width: number) {
          pdf.drawn.push(n);
          canvas.width = width;
          canvas.height = width;
          const done = new Promise<void>((finish) => pdf.finish.set(n, finish));
          return { done, cancel: () => undefined };
        },
        geometry: () =>
          Promise.resolve({ viewBox: [0, 0, 10, 10], rotation: 0, widthPt: 10, heightPt: 10 }),
        pageSize: () => Promise.resolve({ widthPt: 10, heightPt: 10 }),
        textContent: () => Promise.resolve(undefined),
        links: () => Promise.resolve([]),
        close: () => undefined,
      }),
  },
}));
vi.mock("./pictures", () => ({
  encodeCanvas: () => Promise.resolve({ type: "image/png", data: "AA==" }),
}));

/** Lets the promises that can settle now settle. */
const settle = () => new Promise((done) => setTimeout(done, 0));

describe("a PDF's session", () => {
  it("starts each page's work once the page asked before it is answered, and other asks at once", async () => {
    const session = openSession("pdf", { url: "pellory://f/1", bytes: () => Promise.reject() });
    const started: string[] = [];
    const page = (n: number) =>
      session.answer({ what: "page", page: n, width: 100, id: n }, () => started.push(`page ${n}`));
    const info = session.answer({ what: "info" }, () => started.push("info"));
    const [first, second, third] = [page(1), page(2), page(3)];
    await settle();
    expect(started).toEqual(["info", "page 1"]);
    expect(await info).toMatchObject({ kind: "pdf", pages: 4 });
    expect(pdf.drawn).toEqual([1]);

    pdf.finish.get(1)!();
    expect(await first).toMatchObject({ picture: { type: "image/png" }, links: [] });
    await settle();
    expect(started).toEqual(["info", "page 1", "page 2"]);

    // A page cancelled while it waits its turn is answered so on its turn, never drawn.
    expect(await session.answer({ what: "cancel", id: 3 })).toEqual({ cancelled: true });
    pdf.finish.get(2)!();
    expect(await second).toMatchObject({ picture: { type: "image/png" } });
    expect(await third).toEqual({ cancelled: true });
    expect(started).toEqual(["info", "page 1", "page 2", "page 3"]);
    expect(pdf.drawn).toEqual([1, 2]);
  });

  it("goes on to the next page after a page that fails", async () => {
    const session = openSession("pdf", { url: "pellory://f/2", bytes: () => Promise.reject() });
    const started: number[] = [];
    const missing = session.answer({ what: "page", page: 9, width: 100, id: 1 }, () =>
      started.push(9),
    );
    const next = session.answer({ what: "page", page: 2, width: 100, id: 2 }, () =>
      started.push(2),
    );
    await expect(missing).rejects.toThrow("does not have");
    await settle();
    expect(started).toEqual([9, 2]);
    pdf.finish.get(2)!();
    expect(await next).toMatchObject({ picture: { type: "image/png" } });
  });
});
