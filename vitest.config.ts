import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// Three layers share one runner:
//  - unit: front-end logic in Node (DOM-dependent files opt into happy-dom);
//  - browser: the built page in Debian's Chromium through playwright-core;
//  - app: the real executable under X (the caller provides DISPLAY).
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "unit",
          include: ["ui/src/**/*.test.ts", "tools/**/*.test.mjs", "bench/**/*.test.mjs"],
          environment: "node",
          // Most tests take milliseconds, but the property tests and the ones that load a large
          // module take seconds on a busy two-core machine; a time-out is only there to end a hang.
          testTimeout: 20_000,
          // Most of a file's time is loading its modules: two files at once keep two cores busy
          // where Vitest's default (one fewer than the cores) would leave one idle.
          maxWorkers: Math.max(2, availableParallelism() - 1),
          // Benchmarks print figures of front-end logic, so they run with the unit layer only.
          benchmark: { include: ["bench/**/*.bench.ts"] },
        },
      },
      {
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          // One build of the front end serves every test file (see built-sources.ts).
          globalSetup: ["tests/browser/built-sources.ts"],
          benchmark: { include: [] },
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
          // A page answers in milliseconds when idle but may take seconds on a busy two-core
          // machine; a poll ends as soon as its condition holds, so only a failure waits this long.
          expect: { poll: { timeout: 15_000 } },
        },
      },
      {
        test: {
          name: "app",
          include: ["tests/app/**/*.test.ts"],
          benchmark: { include: [] },
          environment: "node",
          testTimeout: 120_000,
          hookTimeout: 120_000,
          // Two files at once, each on an X server of its own (privateDisplay.ts): most of a
          // file's time is spent waiting on the application, which a second file fills.
          setupFiles: ["tests/app/privateDisplay.ts"],
          maxWorkers: 2,
        },
      },
    ],
  },
});
