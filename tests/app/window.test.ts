import { describe, expect, test } from "vitest";
import { sleep, useRunningApp, waitFor, xdotool } from "./harness";

describe("the main window", () => {
  const session = useRunningApp();

  test("opens at 1280 x 800 as the only window, visible and focused", async () => {
    expect(await session.app.windows()).toEqual(["main"]);
    expect(await session.app.windowInfo("main")).toMatchObject({
      visible: true,
      width: 1280,
      height: 800,
      minWidth: 720,
      minHeight: 480,
      minimized: false,
      focused: true,
    });
  });

  test("loads the embedded front end from the app-local origin inside the shell", async () => {
    const page = await session.app.evalIn<Record<string, unknown>>(
      "main",
      `return {
        origin: location.origin,
        href: location.href,
        title: document.title,
        inShell: document.documentElement.classList.contains("in-shell"),
        internals: JSON.parse(JSON.stringify(window.__PELLORY_INTERNALS__)),
        frozen: Object.isFrozen(window.__PELLORY_INTERNALS__),
        secure: window.isSecureContext,
      }`,
    );
    expect(page).toEqual({
      origin: "pellory://localhost",
      href: "pellory://localhost/index.html",
      title: "Pellory",
      inShell: true,
      internals: { platform: "linux", label: "main" },
      frozen: true,
      secure: true,
    });
  });

  test("answers files with their content type and unknown paths with the index page", async () => {
    const answers = await session.app.evalIn<Record<string, unknown>[]>(
      "main",
      `const script = document.querySelector('script[type="module"]').getAttribute("src");
       const paths = [script, "/assets/nope.js", "/favicon.svg", "/",
         "/pdfjs/cmaps/78-H.bcmap", "/pdfjs/standard_fonts/FoxitFixed.pfb", "/pdfjs/cmaps/LICENSE"];
       return Promise.all(paths.map(async (path) => {
         const response = await fetch(path);
         const text = await response.text();
         return {
           path,
           status: response.status,
           type: response.headers.get("content-type"),
           nosniff: response.headers.get("x-content-type-options"),
           lengthMatches: Number(response.headers.get("content-length")) === new Blob([text]).size,
           start: text.slice(0, 15),
         };
       }));`,
    );
    const [script, unknown, favicon, root, ...data] = answers;
    expect(script).toMatchObject({ status: 200, type: "text/javascript", lengthMatches: true });
    expect(unknown).toMatchObject({
      status: 200,
      type: "text/html",
      lengthMatches: true,
      start: "<!doctype html>",
    });
    expect(favicon).toMatchObject({ status: 200, type: "image/svg+xml" });
    expect(root).toMatchObject({ status: 200, type: "text/html", start: "<!doctype html>" });
    // Files of kinds the table does not know are data, and the type is never second-guessed.
    for (const file of data) {
      expect(file).toMatchObject({ status: 200, type: "application/octet-stream" });
    }
    for (const answer of answers) expect(answer.nosniff).toBe("nosniff");
  });

  test("stays on its own origin when the page tries to navigate elsewhere", async () => {
    // Another host of our own scheme would load at once if it were let through.
    for (const target of ["pellory://elsewhere/index.html", "https://example.com/"]) {
      await session.app.evalIn("main", `location.href = ${JSON.stringify(target)}; return null`);
      // A refused navigation has no event to wait for: this pause checks that none happens.
      await sleep(500);
      expect(await session.app.evalIn("main", "return location.href")).toBe(
        "pellory://localhost/index.html",
      );
    }
    await session.app.evalIn("main", `location.href = "/index.html?probe=1"; return null`);
    await waitFor("a navigation within the origin", async () =>
      (await session.app.evalIn("main", "return location.search")) === "?probe=1"
        ? true
        : undefined,
    );
    await session.app.waitForPage();
  });

  test("is held at its minimum size when resized smaller", async () => {
    const id = await session.app.xWindow();
    await xdotool("windowsize", id, "300", "200");
    // The toolkit may take the smaller size for a moment before it restores its minimum.
    await waitFor(
      "the window to settle at its minimum",
      async () => {
        const current = await session.app.windowInfo("main");
        return current.width === 720 && current.height === 480 ? true : undefined;
      },
      5_000,
    ).catch(() => undefined);
    // A pause to check that the size then holds: a shrink past the minimum would show in it.
    await sleep(300);
    expect(await session.app.windowInfo("main")).toMatchObject({ width: 720, height: 480 });
    await xdotool("windowsize", id, "1000", "700");
    await waitFor("a size above the minimum", async () => {
      const current = await session.app.windowInfo("main");
      return current.width === 1000 && current.height === 700 ? true : undefined;
    });
  });
});
