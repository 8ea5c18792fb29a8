// What a window loads as it starts: no document code. pdf.js's display module, the sessions that
// read documents and the EPUB reader come with the first document opened, so a window's start
// (the main page, a popped-out card and the Focus pad all start from index.html's entry) does
// without them. Run `npm run build` first: the page is served from dist/.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { distDir, useBuiltPage } from "./harness";
import { unknownAskText } from "../../ui/src/documentProcess/asks";
import { noPackageText } from "../../ui/src/import/epub/book";

/** Words only each module's code holds, which survive the build as they are. */
const documentCode = [
  ["pdf.js's display module", "Invalid `workerSrc` type"],
  ["the document sessions", unknownAskText],
  ["the EPUB reader", noPackageText],
] as const;

const session = useBuiltPage();

/** The document code a script holds, by name. */
const codeIn = (text: string) =>
  documentCode.filter(([, words]) => text.includes(words)).map(([name]) => name);

/** The scripts index.html names (its module entries and preloads) and all they import. */
async function startScripts(): Promise<string[]> {
  const html = await readFile(join(distDir, "index.html"), "utf8");
  const named = [
    ...html.matchAll(
      /<(?:script type="module"|link rel="modulepreload")[^>]*"\/assets\/([^"]+\.js)"/g,
    ),
  ].map((match) => match[1]!);
  const seen = new Set<string>();
  const waiting = [...named];
  while (waiting.length > 0) {
    const name = waiting.pop()!;
    if (seen.has(name)) continue;
    seen.add(name);
    const text = await readFile(join(distDir, "assets", name), "utf8");
    // Static imports only: `import("./x.js")` loads when it runs.
    for (const match of text.matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)) {
      waiting.push(match[1]!);
    }
  }
  return [...seen];
}

describe("a window's start", () => {
  it("names no document code among the scripts it loads, which the build holds for later", async () => {
    const scripts = await startScripts();
    expect(scripts.length).toBeGreaterThan(1);
    for (const name of scripts) {
      expect([name, codeIn(await readFile(join(distDir, "assets", name), "utf8"))]).toEqual([
        name,
        [],
      ]);
    }
    // The words are there to be found, in the chunks loaded with the first document.
    const all = await readdir(join(distDir, "assets"));
    const later = await Promise.all(
      all
        .filter((name) => name.endsWith(".js"))
        .map(async (name) => codeIn(await readFile(join(distDir, "assets", name), "utf8"))),
    );
    expect(new Set(later.flat())).toEqual(new Set(documentCode.map(([name]) => name)));
  });

  it("loads no document code until its page is ready, nor while it stays idle", async () => {
    const page = await session.freshPage();
    const loaded: Promise<string[]>[] = [];
    page.on("response", (response) => {
      if (response.request().resourceType() !== "script") return;
      loaded.push(response.text().then(codeIn, () => []));
    });
    await session.openMain(page);
    // Whatever a start puts off to an idle moment has had one.
    await page.evaluate(
      () => new Promise((done) => requestIdleCallback(() => done(null), { timeout: 2000 })),
    );
    expect(loaded.length).toBeGreaterThan(1);
    expect((await Promise.all(loaded)).flat()).toEqual([]);
  });
});
