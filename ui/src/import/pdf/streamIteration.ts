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
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return;
          yield value;
        }
      } finally {
        reader.releaseLock();
      }
    },
  });
}
