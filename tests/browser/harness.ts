// Serves the built front end and drives it in Debian's Chromium through playwright-core.
import { createServer, type Server } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import {
  chromium,
  type Browser,
  type BrowserContext,
  type BrowserContextOptions,
  type Page,
} from "playwright-core";
import { afterAll, afterEach, beforeAll, inject } from "vitest";

export const distDir = resolve(process.env.PELLORY_DIST ?? "dist");

const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
};

export interface StaticSite {
  url: string;
  close(): Promise<void>;
}

/** An answer made up on the spot, for a path the folder has no file for. */
type MadeAnswer = { type: string; body: string; status?: number };

/**
 * A small static server over a built front end that, like the host, answers unknown paths with
 * the index page; `made` may answer a path first.
 */
async function serveFolder(
  folder: string,
  made: (path: string) => Promise<MadeAnswer | undefined> = async () => undefined,
): Promise<StaticSite> {
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const answer = await made(path).catch((error: unknown) => ({
      type: "text/plain",
      body: String(error),
      status: 500,
    }));
    if (answer !== undefined) {
      res.writeHead(answer.status ?? 200, { "content-type": answer.type });
      res.end(answer.body);
      return;
    }
    let file = normalize(join(folder, path));
    if (!file.startsWith(folder)) file = join(folder, "index.html");
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
    } catch {
      file = join(folder, "index.html");
    }
    const body = await readFile(file);
    res.writeHead(200, {
      "content-type": contentTypes[extname(file)] ?? "application/octet-stream",
    });
    res.end(body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

/** The built front end in `dist/`, as the host serves it. */
export function serveDist(): Promise<StaticSite> {
  return serveFolder(distDir);
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** The front end with its source modules at their own addresses, as tests import them. */
export type DevSite = StaticSite;

interface ManifestEntry {
  file: string;
}

/**
 * The browser layer's build of the front end (built-sources.ts): the application at "/", and
 * each source module a test names at its own address ("/src/canvas/controller.ts"), standing for
 * the built module, so that it shares its state with the application's other modules.
 * A stylesheet's address gives a module that adds the built sheet to the page. `folder` is
 * another such build (buildSources), for a caller outside the browser layer.
 */
export async function serveSources(folder = inject("builtSources")): Promise<DevSite> {
  const manifest = JSON.parse(
    await readFile(join(folder, ".vite", "manifest.json"), "utf8"),
  ) as Record<string, ManifestEntry>;
  return serveFolder(folder, async (path) => {
    if (!path.startsWith("/src/")) return undefined;
    const entry = manifest[path.slice(1)];
    if (entry === undefined) {
      return {
        status: 404,
        type: "text/plain",
        body: `${path} is not in the browser tests' build: name it whole, in quotes, in tests/browser`,
      };
    }
    const built = "/" + entry.file;
    if (path.endsWith(".css")) return { type: "text/javascript", body: addSheet(built) };
    const code = await readFile(join(folder, entry.file), "utf8");
    const withDefault = /\bas default\b|\bexport default\b/.test(code);
    return {
      type: "text/javascript",
      body:
        `export * from ${JSON.stringify(built)};\n` +
        (withDefault ? `export { default } from ${JSON.stringify(built)};\n` : ""),
    };
  });
}

/** A module that adds a stylesheet to the page and ends once the sheet has loaded. */
function addSheet(href: string): string {
  return `const link = document.createElement("link");
link.rel = "stylesheet";
link.href = ${JSON.stringify(href)};
await new Promise((loaded, failed) => {
  link.onload = loaded;
  link.onerror = () => failed(new Error("the stylesheet " + link.href + " did not load"));
  document.head.append(link);
});
`;
}

/**
 * An empty page of the site's origin, for tests that import single modules of the front end:
 * loading the whole app first would only slow them down.
 */
export async function blankPage(browser: Browser, site: { url: string }): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  await page.route(site.url + "/blank", (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><html><body></body></html>" }),
  );
  await page.goto(site.url + "/blank");
  return page;
}

export interface ServedChromium {
  /** The served front end. */
  readonly site: StaticSite;
  /** One Chromium for every test of the file. */
  readonly browser: Browser;
}

/**
 * A served front end (the browser layer's build of the sources unless told otherwise) and
 * one Chromium, started before the file's tests and closed after them.
 */
export function useChromium(serve: () => Promise<StaticSite> = serveSources): ServedChromium {
  let site: StaticSite | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    site = await serve();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
  return {
    get site() {
      return site!;
    },
    get browser() {
      return browser!;
    },
  };
}

export interface BuiltPageSession {
  /** The served build's address. */
  readonly url: string;
  /** A page in a fresh profile (an empty browser store), closed after the test. */
  freshPage(options?: BrowserContextOptions): Promise<Page>;
  /** Loads the main page (with an address query) and waits until its start-up has finished. */
  openMain(page: Page, query?: string): Promise<void>;
}

/** The built front end and one Chromium, shared by the tests of one file. */
export function useBuiltPage(): BuiltPageSession {
  const served = useChromium(serveDist);
  const contexts: BrowserContext[] = [];
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  return {
    get url() {
      return served.site.url;
    },
    async freshPage(options = { viewport: { width: 1280, height: 800 } }) {
      const context = await served.browser.newContext(options);
      contexts.push(context);
      return context.newPage();
    },
    async openMain(page, query = "") {
      await page.goto(served.site.url + "/" + query);
      await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    },
  };
}
