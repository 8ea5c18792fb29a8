import { afterEach, describe, expect, it, vi } from "vitest";
import { parseMarkdown } from "../../model/taskBoxes";
import type { ParseAnswer, ParseRequest } from "./parseMessages";

/** A worker that keeps what it was asked; the test answers or fails it. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: { data: ParseAnswer }) => void) | null = null;
  onerror: (() => void) | null = null;
  onmessageerror: (() => void) | null = null;
  asked: ParseRequest[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: ParseRequest): void {
    this.asked.push(request);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(request: ParseRequest, answer?: ParseAnswer): void {
    this.onmessage?.({ data: answer ?? { id: request.id, tree: parseMarkdown(request.text) } });
  }
}

/** The module afresh, so that it starts its worker again under the globals of the test. */
async function freshParser() {
  vi.resetModules();
  return (await import("./parseOffThread")).parseMarkdownOffThread;
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeWorker.made = [];
});

describe("parseMarkdownOffThread", () => {
  it("parses at once where no worker can run", async () => {
    vi.stubGlobal("Worker", undefined);
    const parse = await freshParser();
    expect(parse("# Hi")).toEqual(parseMarkdown("# Hi"));
    vi.stubGlobal(
      "Worker",
      vi.fn(() => {
        throw new Error("refused");
      }),
    );
    expect(await (await freshParser())("# Hi")).toEqual(parseMarkdown("# Hi"));
  });

  it("answers each text with its worker's tree, one worker for all", async () => {
    vi.stubGlobal("Worker", FakeWorker);
    const parse = await freshParser();
    const one = parse("# One");
    const two = parse("*two*");
    expect(one).toBeInstanceOf(Promise);
    const [worker] = FakeWorker.made;
    expect(FakeWorker.made).toHaveLength(1);
    worker.answer(worker.asked[1]);
    worker.answer(worker.asked[0]);
    expect(await one).toEqual(parseMarkdown("# One"));
    expect(await two).toEqual(parseMarkdown("*two*"));
  });

  it.each([
    { failure: "an error in the worker", fail: (w: FakeWorker) => w.onerror?.() },
    { failure: "a message it cannot read", fail: (w: FakeWorker) => w.onmessageerror?.() },
    {
      failure: "a parse that threw",
      fail: (w: FakeWorker) => w.answer(w.asked[0], { id: w.asked[0].id, error: "boom" }),
    },
  ])("parses here what the worker did not, after $failure", async ({ failure, fail }) => {
    vi.stubGlobal("Worker", FakeWorker);
    const parse = await freshParser();
    const pending = parse("# Left");
    const [worker] = FakeWorker.made;
    fail(worker);
    expect(await pending).toEqual(parseMarkdown("# Left"));
    // A worker that broke is not asked again; one whose parse threw keeps working.
    const later = parse("# Later");
    const broken = failure !== "a parse that threw";
    expect(worker.terminated).toBe(broken);
    expect(later instanceof Promise).toBe(!broken);
  });
});
