// The quick mode of the Vitest benches (PELLORY_BENCH_QUICK=1, set by bench/run-all.mjs
// --quick, since Vitest takes no options of ours): the smallest sizes and one round of each
// bench, to see that it still works. No figure of a quick run means anything.
import { bench as vitestBench, type BenchFunction, type BenchOptions } from "vitest";

export const quick = process.env.PELLORY_BENCH_QUICK === "1";

/** One round with no warm-up. */
const quickOptions: BenchOptions = { time: 0, iterations: 1, warmupTime: 0, warmupIterations: 0 };

/** Vitest's `bench`, run once when quick. */
export function bench(name: string, fn: BenchFunction, options: BenchOptions = {}): void {
  vitestBench(name, fn, quick ? { ...options, ...quickOptions } : options);
}

/** The sizes a bench runs at: all of them, or the smallest (the first) when quick. */
export function sizes<T>(all: readonly T[]): readonly T[] {
  return quick ? all.slice(0, 1) : all;
}
