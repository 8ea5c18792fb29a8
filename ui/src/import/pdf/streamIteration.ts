// The renderer reads its streams (a page's text, for one) with `for await`, which the web
// view's streams do not support yet. This gives them the standard async iterator.

type IterableStream = ReadableStream & { [Symbol.asyncIterator]?: unknown };

export function ensureStreamIteration(): void {
  if (typeof ReadableStream === "undefined") return;
  const prototype = ReadableStream.prototype as IterableStream;
  if (Symbol.asyncIterator in prototype) return;
  Object.defineProperty(prototype, Symbol.asyncIterator, {
    configurable: true,
    writable: true,
    value: async function* (this: ReadableStream) {
      const reader = this.getReader();
      let ended = false;
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) {
            ended = true;
            return;
          }
          yield value;
        }
      } finally {
        // Left early (a break, or an error in the loop): the stream is cancelled, as the
        // standard iterator does, so that its source stops making what nobody reads.
        if (!ended) await reader.cancel().catch(() => undefined);
        reader.releaseLock();
      }
    },
  });
}
