import { constants, deflateSync, inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { inflateSliceBytes, slicedDecompressionStream } from "./slicedInflate";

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

/**
 * Inflates the bytes as pdf.js does, one write of the whole, reading the output until its end
 * or until `upTo` bytes have come, when it cancels the rest.
 */
async function inflate(
  Stream: typeof DecompressionStream,
  bytes: Uint8Array<ArrayBuffer>,
  upTo = Infinity,
) {
  const { readable, writable } = new Stream("deflate");
  const writer = writable.getWriter();
  void writer
    .write(bytes)
    .then(() => writer.close())
    .catch(() => undefined);
  const reader = readable.getReader();
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return length;
    length += value.byteLength;
    if (length >= upTo) {
      await reader.cancel();
      return length;
    }
  }
}

/** `megabytes` of one letter over and over, deflated as tightly as deflate goes. */
const bomb = (megabytes: number): Uint8Array<ArrayBuffer> =>
  deflateSync(Buffer.alloc(megabytes * megabyte, "a"), { level: constants.Z_BEST_COMPRESSION });

describe("inflating a slice at a time", () => {
  it("gives what the platform's decoder gives, whole", async () => {
    const { Native } = wholeWritesNative();
    const text = Buffer.from("BT /F1 9 Tf (a) Tj ET\n".repeat(100_000));
    const packed = deflateSync(text);
    const { readable, writable } = new (slicedDecompressionStream(Native))("deflate");
    void writable
      .getWriter()
      .write(packed)
      .catch(() => undefined);
    const pieces: Buffer[] = [];
    const reader = readable.getReader();
    while (pieces.reduce((sum, piece) => sum + piece.length, 0) < text.length) {
      pieces.push(Buffer.from((await reader.read()).value!));
    }
    expect(Buffer.concat(pieces).equals(text)).toBe(true);
  });

  it("lets a reader that stops early stop the decoder soon after", async () => {
    const { Native, count } = wholeWritesNative();
    const read = await inflate(slicedDecompressionStream(Native), bomb(32), megabyte);
    expect(read).toBeGreaterThanOrEqual(megabyte);
    // Deflate gives at most 1032 bytes for a byte; the streams between hold a few slices more.
    expect(count.inflated).toBeLessThan(megabyte + 8 * inflateSliceBytes * 1032);
  });
});
