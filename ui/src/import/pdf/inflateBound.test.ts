import { constants, deflateSync, inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import {
  boundedDecompressionStream,
  boundInflating,
  inflateSliceBytes,
  installInflateBound,
  type BoundedWorker,
  type WorkerScope,
} from "./inflateBound";

const megabyte = 2 ** 20;

/**
 * A platform DecompressionStream as the web view's is: each write comes out whole, at once,
 * however much it inflates to. It counts every byte it inflates.
 */
function wholeWritesNative() {
  const count = { inflated: 0 };
  class WholeWrites {
    readonly readable: ReadableStream<Uint8Array>;
    readonly writable: WritableStream<BufferSource>;
    constructor(format: CompressionFormat) {
      expect(format).toBe("deflate");
      let written = Buffer.alloc(0);
      let given = 0;
      const whole = new TransformStream<BufferSource, Uint8Array>({
        transform(chunk, controller) {
          written = Buffer.concat([written, chunk as Uint8Array]);
          const out = inflateSync(written, { finishFlush: constants.Z_SYNC_FLUSH });
          count.inflated += out.length - given;
          controller.enqueue(out.subarray(given));
          given = out.length;
        },
      });
      this.writable = whole.writable;
      this.readable = whole.readable;
    }
  }
  return { Native: WholeWrites as unknown as typeof DecompressionStream, count };
}

/** Inflates the bytes as pdf.js does: one write of the whole, the output read to its end. */
async function inflate(Stream: typeof DecompressionStream, bytes: Uint8Array<ArrayBuffer>) {
  const { readable, writable } = new Stream("deflate");
  const writer = writable.getWriter();
  void writer
    .write(bytes)
    .then(() => writer.close())
    .catch(() => undefined);
  const reader = readable.getReader();
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return { length };
      length += value.byteLength;
    }
  } catch (error) {
    return { length, error: (error as Error).message };
  }
}

/** `megabytes` of one letter over and over, deflated as tightly as deflate goes. */
const bomb = (megabytes: number): Uint8Array<ArrayBuffer> =>
  deflateSync(Buffer.alloc(megabytes * megabyte, "a"), { level: constants.Z_BEST_COMPRESSION });

describe("inflating within a bound", () => {
  it.each([
    ["within the bound inflates whole", 1, 2 * megabyte, { length: megabyte }, []],
    ["at the bound exactly inflates whole", 1, megabyte, { length: megabyte }, []],
    [
      "past the bound fails, and the decoder stops soon after it",
      32,
      megabyte,
      { error: expect.stringMatching(/past 1048576 bytes/) as unknown },
      [megabyte],
    ],
  ])("a stream %s", async (_, megabytes, bound, outcome, heard) => {
    const { Native, count } = wholeWritesNative();
    const past: number[] = [];
    const Bounded = boundedDecompressionStream(
      Native,
      () => bound,
      (bytes) => past.push(bytes),
    );
    expect(await inflate(Bounded, bomb(megabytes))).toMatchObject(outcome);
    expect(past).toEqual(heard);
    // The decoder is handed a slice at a time, and deflate gives at most 1032 bytes for one.
    expect(count.inflated).toBeLessThanOrEqual(bound + inflateSliceBytes * 1032);
  });

  // A page's content split into streams: pdf.js starts inflating them all in one run.
  it.each([
    ["started in one run are bounded together", true],
    ["started in runs of their own are each bounded alone", false],
  ])("four streams of a megabyte %s", async (_, together) => {
    const { Native } = wholeWritesNative();
    const Bounded = boundedDecompressionStream(
      Native,
      () => 3 * megabyte,
      () => undefined,
    );
    const outcomes = [];
    if (together) {
      outcomes.push(...(await Promise.all([1, 2, 3, 4].map(() => inflate(Bounded, bomb(1))))));
    } else {
      for (let i = 0; i < 4; i++) outcomes.push(await inflate(Bounded, bomb(1)));
    }
    expect(outcomes.some((outcome) => "error" in outcome)).toBe(together);
  });

  it("inflates the platform's way while no bound is set", async () => {
    const { Native, count } = wholeWritesNative();
    const Unbounded = boundedDecompressionStream(
      Native,
      () => null,
      () => undefined,
    );
    expect(await inflate(Unbounded, bomb(8))).toEqual({ length: 8 * megabyte });
    expect(count.inflated).toBe(8 * megabyte);
  });
});

/** A worker and its scope joined as a real one is: each side's messages reach the other. */
function channel() {
  const listeners = {
    page: new Set<(e: MessageEvent) => void>(),
    worker: [] as ((e: MessageEvent) => void)[],
  };
  const deliver = (to: Iterable<(e: MessageEvent) => void>, data: unknown) => {
    for (const listen of to) listen({ data } as MessageEvent);
  };
  const scope: WorkerScope = {
    DecompressionStream,
    postMessage: (data) => deliver(listeners.page, data),
    addEventListener: (_, listen) => listeners.worker.push(listen),
  };
  const worker: BoundedWorker = {
    postMessage: (data) => deliver(listeners.worker, data),
    addEventListener: (_, listen) => listeners.page.add(listen),
    removeEventListener: (_, listen) => listeners.page.delete(listen),
  };
  return { scope, worker, listeners };
}

describe("the bound between the page and its worker", () => {
  it("holds the worker's streams to the page's bound, and tells the page, until released", async () => {
    const { scope, worker, listeners } = channel();
    installInflateBound(scope);
    let heard = 0;
    const release = boundInflating(worker, megabyte, () => heard++);
    expect(await inflate(scope.DecompressionStream!, bomb(4))).toMatchObject({
      error: expect.any(String) as unknown,
    });
    expect(heard).toBe(1);
    release();
    expect(await inflate(scope.DecompressionStream!, bomb(4))).toEqual({ length: 4 * megabyte });
    expect(heard).toBe(1);
    expect(listeners.page.size).toBe(0);
  });

  it("ignores messages that are not its own, as pdf.js's are", async () => {
    const { scope, worker } = channel();
    installInflateBound(scope);
    worker.postMessage({ sourceName: "main", targetName: "worker", action: "GetPage" });
    worker.postMessage(null);
    expect(await inflate(scope.DecompressionStream!, bomb(2))).toEqual({ length: 2 * megabyte });
  });
});
