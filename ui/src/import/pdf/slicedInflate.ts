// The renderer's worker inflates with a DecompressionStream that hands the platform's decoder
// the compressed bytes a slice at a time. pdf.js inflates a stream whole with one write, and the
// web view's decoder gives all that a write inflates to at once: a few hundred kilobytes could
// be hundreds of megabytes before anyone sees a byte of them. In slices, what comes out comes in
// pieces, which the bound on what a page may cost (workerBound.ts) counts as they come and can
// stop after the first piece past it.

/**
 * Compressed bytes handed to the decoder at once. Deflate gives at most about a thousand bytes
 * for one, so each stream overshoots a bound by a megabyte at most; a page's usual content is a
 * slice or two.
 */
export const inflateSliceBytes = 1024;

function bytesOf(chunk: BufferSource): Uint8Array<ArrayBuffer> {
  if (ArrayBuffer.isView(chunk)) {
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  }
  return new Uint8Array(chunk);
}

/** A DecompressionStream over `Native` that writes to it a slice at a time. */
export function slicedDecompressionStream(
  Native: typeof DecompressionStream,
): typeof DecompressionStream {
  class SlicedDecompressionStream {
    readonly readable: ReadableStream<Uint8Array>;
    readonly writable: WritableStream<BufferSource>;

    constructor(format: CompressionFormat) {
      const native = new Native(format);
      const slices = new TransformStream<BufferSource, Uint8Array<ArrayBuffer>>({
        transform(chunk, controller) {
          const bytes = bytesOf(chunk);
          for (let at = 0; at < bytes.length; at += inflateSliceBytes) {
            controller.enqueue(bytes.subarray(at, at + inflateSliceBytes));
          }
        },
      });
      this.writable = slices.writable;
      this.readable = slices.readable.pipeThrough(native);
    }
  }
  return SlicedDecompressionStream as unknown as typeof DecompressionStream;
}

/** Installs the sliced DecompressionStream in a worker's scope, where it has one. */
export function installSlicedInflating(scope: {
  DecompressionStream?: typeof DecompressionStream;
}) {
  if (scope.DecompressionStream) {
    scope.DecompressionStream = slicedDecompressionStream(scope.DecompressionStream);
  }
}
