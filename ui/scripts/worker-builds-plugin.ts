// Some packages hand browser bundles a build that uses the DOM, which a worker has not; the
// worker bundles take the build they give everything else (the one Node resolves) instead.
import { createRequire } from "node:module";
import type { Plugin } from "vite";

const require = createRequire(import.meta.url);

/** Packages whose browser build needs `document` (to decode character references). */
const domBuildPackages = ["decode-named-character-reference"];

export function workerBuilds(): Plugin {
  return {
    name: "pellory-worker-builds",
    enforce: "pre",
    resolveId(source) {
      return domBuildPackages.includes(source) ? require.resolve(source) : null;
    },
  };
}
