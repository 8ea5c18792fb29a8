// Builds the page's first module as an entry of its own and loads it from the index page
// ahead of the main script. Vite folds every module script of the index page into one entry,
// which would make the first module wait for the whole main bundle; as a separate entry it is
// a small file that shares its modules with the main bundle through a common chunk, so both
// see the same module instances.
import type { Plugin, Rollup } from "vite";

type OutputBundle = Rollup.OutputBundle;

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

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * The first module's script, and preloads of the chunks it imports, placed before the page's
 * other module scripts. Module scripts without `async` run in the order of the page, each as
 * soon as its own files are in, so the first module runs before the main script has loaded;
 * WebKit runs an `async` one only after the main script. The host answers the page's requests
 * one after the other in the order they come, so the first module's files are asked for before
 * the main bundle; the bundle's own preloads of the same chunks are dropped.
 */
function withFirstModule(html: string, src: string, imports: readonly string[] = []): string {
  let page = html;
  for (const file of imports) {
    const preload = new RegExp(
      `\\s*<link rel="modulepreload"[^>]*href="${escapeForPattern(file)}"[^>]*>`,
    );
    page = page.replace(preload, "");
  }
  const tags = [
    `<script type="module" crossorigin src="${src}"></script>`,
    ...imports.map((file) => `<link rel="modulepreload" crossorigin href="${file}">`),
  ];
  const at = page.indexOf('<script type="module"');
  if (at < 0)
    throw new Error("the index page has no module script to load the first module before");
  return page.slice(0, at) + tags.map((tag) => `${tag}\n    `).join("") + page.slice(at);
}

/** The chunks a chunk imports statically, and theirs, each once. */
function staticImports(bundle: OutputBundle, fileName: string): string[] {
  const found = new Set<string>();
  const visit = (name: string) => {
    const file = bundle[name];
    if (file?.type !== "chunk") return;
    for (const imported of file.imports) {
      if (found.has(imported)) continue;
      found.add(imported);
      visit(imported);
    }
  };
  visit(fileName);
  return [...found];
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
        // The measuring page (measure.html) is a page of its own, with its own first module.
        if (context.path !== "/index.html") return html;
        if (context.server) return withFirstModule(html, address);
        const bundle = context.bundle ?? {};
        const chunk = Object.values(bundle).find(
          (file) => file.type === "chunk" && file.isEntry && file.facadeModuleId === source,
        );
        if (chunk === undefined) throw new Error(`the build has no entry for ${source}`);
        const imports = staticImports(bundle, chunk.fileName).map((name) => `/${name}`);
        return withFirstModule(html, `/${chunk.fileName}`, imports);
      },
    },
  };
}
