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
import { afterAll, afterEach, beforeAll } from "vitest";
import { createServer as createViteServer, type ViteDevServer } from "vite";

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

/** A small static server over `dist/` that, like the host, answers unknown paths with the index page. */
export async function serveDist(): Promise<StaticSite> {
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(distDir, path));
    if (!file.startsWith(distDir)) file = join(distDir, "index.html");
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
    } catch {
      file = join(distDir, "index.html");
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

export interface DevSite {
  url: string;
  server: ViteDevServer;
  close(): Promise<void>;
}

/**
 * Vite's dev server over the front end's sources. Every source is scanned for dependencies up
 * front: a dependency found only when a test imports a module would make Vite re-bundle and
 * reload the page under the test.
 */
export async function serveSources(): Promise<DevSite> {
  const server = await createViteServer({
    configFile: "ui/vite.config.ts",
    server: { port: 0, strictPort: false, host: "127.0.0.1" },
    optimizeDeps: { entries: ["index.html", "src/**/*.ts", "!src/**/*.test.ts"] },
    logLevel: "silent",
  });
  await server.listen();
  const address = server.httpServer!.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return { url: `http://127.0.0.1:${address.port}`, server, close: () => server.close() };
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
  let site: StaticSite | undefined;
  let browser: Browser | undefined;
  const contexts: BrowserContext[] = [];
  beforeAll(async () => {
    site = await serveDist();
    browser = await launchChromium();
  });
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
  return {
    get url() {
      return site!.url;
    },
    async freshPage(options = { viewport: { width: 1280, height: 800 } }) {
      const context = await browser!.newContext(options);
      contexts.push(context);
      return context.newPage();
    },
    async openMain(page, query = "") {
      await page.goto(site!.url + "/" + query);
      await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    },
  };
}
