// Asks for the interface font with the page's first files: without it the first layout runs
// before the font is in and looks up every fallback family of the font stack first, which is
// a good part of the page's own work before its first paint in the desktop shell.
import type { Plugin } from "vite";

/**
 * A preload of the font file at `href`, placed after the page's scripts and stylesheet: the
 * host answers requests one after the other, so the scripts are not kept waiting for it. The
 * request is made in the stylesheet's own way (`crossorigin`), so that its face takes it.
 */
export function fontPreload(href: string): Plugin {
  return {
    name: "pellory-font-preload",
    transformIndexHtml: {
      order: "post",
      // The measuring page draws no text of the interface.
      handler: (_html, context) =>
        context.path !== "/index.html"
          ? []
          : [
              {
                tag: "link",
                attrs: { rel: "preload", href, as: "font", type: "font/woff2", crossorigin: true },
                injectTo: "head",
              },
            ],
    },
  };
}
