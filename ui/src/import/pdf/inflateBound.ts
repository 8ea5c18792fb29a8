// A bound on how far the renderer's worker inflates a page's compressed content. pdf.js
// inflates a page's content whole, with the platform's DecompressionStream, before it reads
// any of it, and then parses every operator of it: a few hundred kilobytes can inflate to
// hundreds of megabytes of operators that take minutes to parse while giving a trickle of text.
// The worker swaps in a DecompressionStream that hands the decoder the compressed bytes a slice
// at a time, counts what comes out and fails once it passes the bound the page set, telling the
// page so. pdf.js then falls back to its own decoder, and the page, which has heard, ends the
// worker. A worker the page set no bound for inflates without one.
// A page's content may be split into many streams (or list one stream many times): pdf.js
// starts inflating all of them at once, in one run of its code, so the streams started in one
// run are counted together, and a page is bounded as a whole.

/** Key of the page's message that sets the bound: a number of bytes, or null for none. */
export const inflateBoundKey = "pelloryInflateBound";
/** Key of the worker's message that a stream inflated past the bound (the bound, in bytes). */
export const inflatedPastKey = "pelloryInflatedPast";

/**
 * Compressed bytes handed to the decoder at once: the web view's decoder gives all that a write
 * inflates to at once. Deflate gives at most about a thousand bytes for one, so each stream
 * being inflated overshoots the bound by a megabyte at most (a page listing a hundred streams
 * that inflate side by side, by a hundred); a page's usual content is a slice or two.
 */
export const inflateSliceBytes = 1024;

function bytesOf(chunk: BufferSource): Uint8Array<ArrayBuffer> {
  if (ArrayBuffer.isView(chunk)) {
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  }
  return new Uint8Array(chunk);
}

/**
 * A DecompressionStream over `Native` that, while `limit` gives a number, inflates within that
 * many bytes, together with the streams started in the same run of code: past it, its output
 * fails and `past` hears of the bound.
 */
export function boundedDecompressionStream(
  Native: typeof DecompressionStream,
  limit: () => number | null,
  past: (bytes: number) => void,
): typeof DecompressionStream {
  /** What the streams started in the current run of code have inflated, until it ends. */
  let started: { inflated: number } | undefined;
  const startedTogether = () => {
    if (!started) {
      started = { inflated: 0 };
      queueMicrotask(() => (started = undefined));
    }
    return started;
  };

  class BoundedDecompressionStream {
    readonly readable: ReadableStream<Uint8Array>;
    readonly writable: WritableStream<BufferSource>;

    constructor(format: CompressionFormat) {
      const native = new Native(format);
      const bound = limit();
      if (bound === null) {
        this.readable = native.readable;
        this.writable = native.writable;
        return;
      }
      const slices = new TransformStream<BufferSource, Uint8Array<ArrayBuffer>>({
        transform(chunk, controller) {
          const bytes = bytesOf(chunk);
          for (let at = 0; at < bytes.length; at += inflateSliceBytes) {
            controller.enqueue(bytes.subarray(at, at + inflateSliceBytes));
          }
        },
      });
      const together = startedTogether();
      const counted = new TransformStream<Uint8Array, Uint8Array>({
        transform(chunk, controller) {
          together.inflated += chunk.byteLength;
          if (together.inflated > bound) {
            past(bound);
            throw new Error(`A stream inflated past ${bound} bytes`);
          }
          controller.enqueue(chunk);
        },
      });
      this.writable = slices.writable;
      this.readable = slices.readable.pipeThrough(native).pipeThrough(counted);
    }
  }
  return BoundedDecompressionStream as unknown as typeof DecompressionStream;
}

/** What of a worker's global scope the bound uses. */
export interface WorkerScope {
  DecompressionStream?: typeof DecompressionStream;
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

/** Installs the bounded DecompressionStream in a worker, bounded as the page's messages say. */
export function installInflateBound(scope: WorkerScope): void {
  const Native = scope.DecompressionStream;
  if (!Native) return;
  let bound: number | null = null;
  scope.addEventListener("message", (event) => {
    const data: unknown = event.data;
    if (typeof data !== "object" || data === null || !(inflateBoundKey in data)) return;
    const value = (data as Record<string, unknown>)[inflateBoundKey];
    bound = typeof value === "number" && value >= 0 ? value : null;
  });
  scope.DecompressionStream = boundedDecompressionStream(
    Native,
    () => bound,
    (bytes) => scope.postMessage({ [inflatedPastKey]: bytes }),
  );
}

/** What of a worker the page uses to bound it. */
export interface BoundedWorker {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  removeEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

/**
 * Bounds every stream the worker inflates to `bytes` from now until the returned release;
 * `past` hears when one passed it. The bound travels with the page's requests to the worker,
 * so it holds for every request made after this call.
 */
export function boundInflating(worker: BoundedWorker, bytes: number, past: () => void): () => void {
  const hear = (event: MessageEvent) => {
    const data: unknown = event.data;
    if (typeof data === "object" && data !== null && inflatedPastKey in data) past();
  };
  worker.addEventListener("message", hear);
  worker.postMessage({ [inflateBoundKey]: bytes });
  return () => {
    worker.removeEventListener("message", hear);
    worker.postMessage({ [inflateBoundKey]: null });
  };
}
