// Builds the page's first module as an entry of its own and loads it from the index page
// ahead of the main script. Vite folds every module script of the index page into one entry,
// which would make the first module wait for the whole main bundle; as a separate entry it is
// a small file that shares its modules with the main bundle through a common chunk, so both
// see the same module instances.
import type { Plugin } from "vite";

/** The entry's name: its chunk is found in the bundle by it. */
const entryName = "early";

type Input = string | string[] | Record<string, string> | undefined;

/** The build's inputs with the first module added, in whichever form they were given. */
function withEntry(input: Input, source: string): Input {
  if (input === undefined) return input;
  if (typeof input === "string") return [input, source];
  if (Array.isArray(input)) return input.includes(source) ? input : [...input, source];
  return { ...input, [entryName]: source };
}

/** An async module script, placed before the page's other module scripts. */
function withScript(html: string, src: string): string {
  const tag = `<script type="module" async crossorigin src="${src}"></script>\n    `;
  const at = html.indexOf('<script type="module"');
  if (at < 0)
    throw new Error("the index page has no module script to load the first module before");
  return html.slice(0, at) + tag + html.slice(at);
}

/** `source` is the first module's file; `address` is its address on the development server. */
export function earlyEntry(source: string, address: string): Plugin {
  return {
    name: "pellory-early-entry",
    options(options) {
      return { ...options, input: withEntry(options.input as Input, source) };
    },
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        if (context.server) return withScript(html, address);
        const chunk = Object.values(context.bundle ?? {}).find(
          (file) => file.type === "chunk" && file.isEntry && file.facadeModuleId === source,
        );
        if (chunk === undefined) throw new Error(`the build has no entry for ${source}`);
        return withScript(html, `/${chunk.fileName}`);
      },
    },
  };
}
