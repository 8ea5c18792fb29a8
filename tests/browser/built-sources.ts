// Builds the front end once for the whole browser layer, with every source module a test names
// by its address (a quoted "/src/" path of a .ts or .css file in tests/browser) as an entry of
// its own. Vite's development server
// hands the browser each module apart and transforms it on request: a page that loads the
// canvas took it tens of seconds on a busy machine, and every test opens such a page.
// The harness serves this build instead (serveSources), so a page loads a few bundled files.
import { existsSync } from "node:fs";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    /** The folder of the browser layer's build of the front end (see built-sources.ts). */
    builtSources: string;
  }
}

const testsDir = resolve("tests/browser");
const uiDir = resolve("ui");

/** The source modules a text names by address (a quoted "/src/" path), as paths under ui/. */
export function sourcesNamedIn(text: string): string[] {
  const named = new Set<string>();
  for (const match of text.matchAll(/["'`]\/(src\/[\w./-]+\.(?:ts|css))["'`]/g)) {
    if (existsSync(join(uiDir, match[1]))) named.add(match[1]);
  }
  return [...named].sort();
}

/** The source modules the browser tests load by address, as paths under ui/. */
export async function namedSources(): Promise<string[]> {
  const named = new Set<string>();
  for (const entry of await readdir(testsDir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !entry.name.endsWith(".ts")) continue;
    const text = await readFile(join(entry.parentPath, entry.name), "utf8");
    for (const source of sourcesNamedIn(text)) named.add(source);
  }
  return [...named].sort();
}

/**
 * Builds the application and each of `sources` (paths under ui/) as an entry of its own into
 * `outDir`, with the manifest that serveSources reads.
 */
export async function buildSources(outDir: string, sources: readonly string[]): Promise<void> {
  await build({
    configFile: join(uiDir, "vite.config.ts"),
    logLevel: "error",
    build: {
      outDir,
      emptyOutDir: true,
      manifest: true,
      // Readable stack traces in failing tests; the size of the files does not matter here.
      minify: false,
      rollupOptions: {
        input: [join(uiDir, "index.html"), ...sources.map((source) => join(uiDir, source))],
        // A test imports a module for its exports, which a page's bundle would drop.
        preserveEntrySignatures: "strict",
      },
    },
  });
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const outDir = await mkdtemp(join(tmpdir(), "pellory-browser-build-"));
  await buildSources(outDir, await namedSources());
  project.provide("builtSources", outDir);
  return () => rm(outDir, { recursive: true, force: true });
}
