// The command bridge in the real executable: program commands and their window rules, the
// window grants, foreign frames, the event bus, and the data folder a first start creates.
import { existsSync } from "node:fs";
import { readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { beforeAll, describe, expect, test } from "vitest";
import { RunningApp, useRunningApp, waitFor } from "./harness";

/** Runs a command in a window's page; answers {ok, value} or {ok: false, error}. */
function invokeIn(app: RunningApp, window: string, command: string, args: unknown = {}) {
  return app.evalIn<{ ok: boolean; value?: unknown; error?: string; isError?: boolean }>(
    window,
    `try {
       return { ok: true, value: await window.__PELLORY_INTERNALS__.invoke(
         ${JSON.stringify(command)}, ${JSON.stringify(args)}) };
     } catch (e) {
       return { ok: false, error: e.message, isError: e instanceof Error };
     }`,
  );
}

describe("the command bridge", () => {
  const session = useRunningApp();

  test("a first start creates the default data folder and data_folder answers its status", async () => {
    expect(existsSync(session.dataFolder)).toBe(true);
    expect(await invokeIn(session.app, "main", "data_folder")).toEqual({
      ok: true,
      value: { path: session.dataFolder, isDefault: true, problem: null, leftBehind: null },
    });
  });

  test("write_data_text from main writes the file", async () => {
    const file = path.join(session.dataFolder, "notes", "a.md");
    expect(
      await invokeIn(session.app, "main", "write_data_text", { path: file, text: "hello\n" }),
    ).toEqual({ ok: true, value: null });
    expect(await readFile(file, "utf8")).toBe("hello\n");
  });

  test.each([
    ["nope", {}, "unknown command: nope"],
    [
      "write_data_text",
      { path: "/x" },
      "command write_data_text: argument `text` must be a string of at most 268435456 bytes",
    ],
    [
      "write_data_text",
      { path: 3, text: "" },
      "command write_data_text: argument `path` must be a string of at most 4096 bytes",
    ],
  ])("%s %j is refused with one text", async (command, args, error) => {
    expect(await invokeIn(session.app, "main", command, args)).toEqual({
      ok: false,
      error,
      isError: true,
    });
  });

  test("write_data_bytes takes the raw body and the path header", async () => {
    const file = path.join(session.dataFolder, "bytes.bin");
    const answer = await session.app.evalIn(
      "main",
      `return await window.__PELLORY_INTERNALS__.invokeBytes("write_data_bytes",
         new Uint8Array([0, 1, 2, 255]), { path: encodeURIComponent(${JSON.stringify(file)}) })`,
    );
    expect(answer).toBeNull();
    expect([...(await readFile(file))]).toEqual([0, 1, 2, 255]);
  });

  test("write_data_piece keeps the pieces of two writes of one path apart", async () => {
    const file = path.join(session.dataFolder, "pieces.bin");
    // Two writes of four and four bytes each, their pieces crossing in the host's queue.
    const failures = await session.app.evalIn<string[]>(
      "main",
      `const piece = (fill, offset, last, write) =>
         window.__PELLORY_INTERNALS__.invokeBytes("write_data_piece", new Uint8Array(4).fill(fill),
           { path: encodeURIComponent(${JSON.stringify(file)}), offset: String(offset), last, write });
       const written = (fill, write) =>
         piece(fill, 0, "0", write).then(() => piece(fill, 4, "1", write)).then(
           () => null, (error) => error.message);
       return (await Promise.all([written(1, "first"), written(2, "second")])).filter(Boolean);`,
    );
    expect(failures).toEqual([]);
    const bytes = [...(await readFile(file))];
    expect(bytes).toHaveLength(8);
    expect(new Set(bytes).size, "one write's bytes, whole").toBe(1);
  });

  test("a text body reaches the host as its UTF-8 bytes, quotes and backslashes as they are", async () => {
    const file = path.join(session.dataFolder, "text.md");
    const text = 'a "quoted" \\ line\n· ‹é› 😀 {"id":1}';
    const answer = await session.app.evalIn(
      "main",
      `return await window.__PELLORY_INTERNALS__.invokeBytes("write_data_bytes",
         ${JSON.stringify(text)}, { path: encodeURIComponent(${JSON.stringify(file)}) })`,
    );
    expect(answer).toBeNull();
    expect(await readFile(file, "utf8")).toBe(text);
  });

  describe("in a card window", () => {
    beforeAll(async () => {
      expect(
        await invokeIn(session.app, "main", "webview.create_webview_window", {
          options: {
            label: "card-test",
            url: "index.html",
            title: "Card",
            width: 400,
            height: 300,
          },
        }),
      ).toEqual({ ok: true, value: null });
      await waitFor("the card window", async () =>
        (await session.app.windows()).includes("card-test") ? true : undefined,
      );
      await session.app.waitForPage("card-test");
    });

    test("writing into the data folder is refused and no file changes", async () => {
      const file = path.join(session.dataFolder, "card.md");
      expect(
        await invokeIn(session.app, "card-test", "write_data_text", { path: file, text: "x" }),
      ).toEqual({
        ok: false,
        error: "only the main window writes to the data folder",
        isError: true,
      });
      expect(existsSync(file)).toBe(false);
    });

    test("reading the status and app-local files is allowed", async () => {
      expect((await invokeIn(session.app, "card-test", "data_folder")).ok).toBe(true);
      expect(
        await invokeIn(session.app, "card-test", "read_app_local_file", { name: "pop-outs.json" }),
      ).toEqual({ ok: true, value: null });
    });

    test.each([
      ["window.set_theme", { theme: "dark" }],
      ["webview.create_webview_window", { options: { label: "card-2" } }],
      ["window.hide", {}],
    ])("the grants refuse %s", async (command, args) => {
      const answer = await invokeIn(session.app, "card-test", command, args);
      expect(answer.ok).toBe(false);
      expect(answer.error).toContain("not allowed");
    });

    test("an event emitted to main arrives with the sender's label", async () => {
      await session.app.evalIn(
        "main",
        `const internals = window.__PELLORY_INTERNALS__;
         window.__heard = [];
         internals.onEvent((message) => window.__heard.push(message));
         await internals.invoke("event.listen", { event: "pop-out:test" });`,
      );
      expect(
        await invokeIn(session.app, "card-test", "event.emit_to", {
          target: "main",
          event: "pop-out:test",
          payload: { kind: "putBack" },
        }),
      ).toEqual({ ok: true, value: null });
      const heard = await waitFor("the event in main", async () => {
        const messages = await session.app.evalIn<unknown[]>("main", "return window.__heard");
        return messages.length > 0 ? messages : undefined;
      });
      expect(heard).toEqual([
        { event: "pop-out:test", payload: { kind: "putBack" }, source: "card-test" },
      ]);
    });
  });

  describe("closing", () => {
    // Card windows run the card page, which keeps its close request for the main window to
    // decide; these cards are unknown to the main window, so it leaves them alone. The page of
    // "card-closing" gives up every listener of its own, so that nothing listens there.
    const openCardWindow = async (label: string) => {
      await session.app.evalIn(
        "main",
        `await window.__PELLORY_INTERNALS__.invoke("webview.create_webview_window", {
           options: { label: ${JSON.stringify(label)}, url: "index.html?card=Tests%2F${label}",
                      width: 300, height: 200 } });`,
      );
      await waitFor(`the window ${label}`, async () =>
        (await session.app.windows()).includes(label) ? true : undefined,
      );
      await session.app.waitForPage(label);
    };
    const listenForShellEvents = (label: string, events: string[]) =>
      session.app.evalIn(
        label,
        `const internals = window.__PELLORY_INTERNALS__;
         window.__shellEvents = [];
         internals.onEvent((message) => {
           if (message.event.startsWith("shell:")) window.__shellEvents.push(message);
         });
         for (const event of ${JSON.stringify(events)}) await internals.invoke("event.listen", { event });`,
      );

    beforeAll(async () => {
      await openCardWindow("card-listening");
      await openCardWindow("card-closing");
      await session.app.evalIn(
        "card-closing",
        `for (let id = 1; id <= 500; id++)
           await window.__PELLORY_INTERNALS__.invoke("event.unlisten", { id });`,
      );
      await listenForShellEvents("card-listening", ["shell:close-requested"]);
      await listenForShellEvents("main", ["shell:window-destroyed"]);
    });

    test("a close request reaches a page that listens, and its window stays", async () => {
      expect(await invokeIn(session.app, "card-listening", "window.close")).toEqual({
        ok: true,
        value: null,
      });
      const events = await waitFor("the close request", async () => {
        const heard = await session.app.evalIn<{ event: string }[]>(
          "card-listening",
          "return window.__shellEvents",
        );
        return heard.length > 0 ? heard : undefined;
      });
      expect(events).toEqual([
        { event: "shell:close-requested", payload: { ending: false }, source: "" },
      ]);
      expect(await session.app.windows()).toContain("card-listening");
    });

    test("a window whose page does not listen closes, and listeners hear it went", async () => {
      await session.app.evalIn("main", "window.__shellEvents = []; return null;");
      // The window may be gone before the eval's own answer leaves it.
      await session.app
        .evalIn(
          "card-closing",
          `void window.__PELLORY_INTERNALS__.invoke("window.close"); return null;`,
        )
        .catch(() => null);
      await waitFor("the window to go", async () =>
        (await session.app.windows()).includes("card-closing") ? undefined : true,
      );
      const events = await waitFor("the destroyed event", async () => {
        const heard = await session.app.evalIn<unknown[]>("main", "return window.__shellEvents");
        return heard.length > 0 ? heard : undefined;
      });
      expect(events).toEqual([
        {
          event: "shell:window-destroyed",
          payload: { label: "card-closing" },
          source: "card-closing",
        },
      ]);
    });
  });

  test("a frame of a foreign origin reaches no command", async () => {
    const answer = await session.app.evalIn<string>(
      "main",
      `const frameScript = \`
         const bridge = window.webkit && window.webkit.messageHandlers &&
           window.webkit.messageHandlers.pellory;
         const tell = (text) => parent.postMessage(text, "*");
         if (!bridge) tell("no bridge");
         else bridge.postMessage({ token: "guess", command: "data_folder", json: "{}" })
           .then(() => tell("answered"), (e) => tell("refused: " + (e.message || e)));\`;
       const frame = document.createElement("iframe");
       // Sandboxed without same-origin: the frame's origin is opaque, as a foreign page's is.
       frame.sandbox = "allow-scripts";
       frame.srcdoc = "<script>" + frameScript + "<" + "/script>";
       const heard = new Promise((resolve) => {
         window.addEventListener("message", (event) => resolve(event.data), { once: true });
         setTimeout(() => resolve("no answer"), 5000);
       });
       document.body.append(frame);
       const text = await heard;
       frame.remove();
       return text;`,
    );
    expect(answer).not.toBe("answered");
    // A refusal travels as the reply's text, marked as a failure (shell/bridge.hpp).
    expect(answer).toMatch(/^(no bridge|refused: !"the command bridge serves only)/);
  });

  test("answers and failures keep every character of their texts", async () => {
    const file = path.join(session.dataFolder, "every character.txt");
    const text = '=!"quoted" \\ back\nslash \u0000 nul \u2028 \u2029 é 😀 \ud7ff {"id":1}';
    await writeFile(file, text);
    expect(await invokeIn(session.app, "main", "fs.read_text_file", { path: file })).toEqual({
      ok: true,
      value: text,
    });
    const name = '=x "y"\n\\ é 😀';
    expect(await invokeIn(session.app, "main", name)).toEqual({
      ok: false,
      error: `unknown command: ${name}`,
      isError: true,
    });
  });
});

/**
 * An HTTP server that answers a path only once the test releases it, and tells when the
 * client has closed the connection of a path: the host's request has ended, and its answer is
 * on its way to the page.
 */
async function heldServer() {
  const waiting = new Map<string, (body: string) => void>();
  const signals = new Map<string, { promise: Promise<void>; done: () => void }>();
  const signal = (key: string) => {
    if (!signals.has(key)) {
      let done!: () => void;
      const promise = new Promise<void>((resolve) => (done = resolve));
      signals.set(key, { promise, done });
    }
    return signals.get(key)!;
  };
  const server = http.createServer((request, response) => {
    const name = (request.url ?? "/").slice(1);
    request.socket.once("close", () => signal(`closed ${name}`).done());
    waiting.set(name, (body) => {
      response.setHeader("Content-Type", "text/html; charset=utf-8");
      response.end(body);
    });
    signal(`seen ${name}`).done();
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  const { port } = server.address() as AddressInfo;
  return {
    url: (name: string) => `http://127.0.0.1:${port}/${name}`,
    seen: (name: string) => signal(`seen ${name}`).promise,
    closed: (name: string) => signal(`closed ${name}`).promise,
    release: (name: string, body: string) => waiting.get(name)!(body),
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}

describe("an answer whose page has gone", () => {
  const session = useRunningApp();

  test("reaches only the page load that made the call", async () => {
    const held = await heldServer();
    const fetchIn = (id: number, name: string) =>
      `window.__PELLORY_INTERNALS__.invoke("http.fetch", { id: ${id}, url: "${held.url(name)}" })`;
    try {
      await session.app.evalIn(
        "main",
        `window.__oldLoad = true; void ${fetchIn(1, "old")}; return null;`,
      );
      await held.seen("old");
      await session.app.evalIn("main", "location.reload(); return null;").catch(() => null);
      await waitFor("the page's next load", async () => {
        const next = await session.app
          .evalIn<boolean>("main", "return !window.__oldLoad && document.readyState === 'complete'")
          .catch(() => false);
        return next ? true : undefined;
      });
      await session.app.waitForPage();
      await session.app.evalIn(
        "main",
        `window.__answer = ${fetchIn(2, "new")}.then(
           (answer) => atob(answer.body), (error) => "failed: " + error.message);
         return null;`,
      );
      await held.seen("new");
      // The old load's answer is handed over while the new load's call waits; a later call's
      // answer, which takes the same way after it, shows that it has reached the pages.
      held.release("old", "the old load's answer");
      await held.closed("old");
      const after = session.app.evalIn<string>(
        "main",
        `return await Promise.race([window.__answer,
           ${fetchIn(3, "after")}.then(() => "still waiting")]);`,
      );
      await held.seen("after");
      held.release("after", "");
      expect(await after).toBe("still waiting");
      held.release("new", "the new load's answer");
      expect(await session.app.evalIn("main", "return await window.__answer")).toBe(
        "the new load's answer",
      );
    } finally {
      held.close();
    }
  });

  test("is dropped when its window has gone, and later calls are answered", async () => {
    const held = await heldServer();
    // Past the capture's thin-page length, so that each capture ends once its text is still.
    const page = (text: string) => `<html><body><p>${`${text} `.repeat(60)}</p></body></html>`;
    try {
      await invokeIn(session.app, "main", "webview.create_webview_window", {
        options: { label: "card-gone", url: "index.html", width: 300, height: 200 },
      });
      await waitFor("the card window", async () =>
        (await session.app.windows()).includes("card-gone") ? true : undefined,
      );
      await session.app.waitForPage("card-gone");
      await session.app.evalIn(
        "card-gone",
        `void window.__PELLORY_INTERNALS__.invoke("capture_page", { url: "${held.url("late")}" });
         return null;`,
      );
      await held.seen("late");
      await session.app
        .evalIn(
          "card-gone",
          `void window.__PELLORY_INTERNALS__.invoke("window.destroy"); return null;`,
        )
        .catch(() => null);
      await waitFor("the card window to go", async () =>
        (await session.app.windows()).includes("card-gone") ? undefined : true,
      );
      held.release("late", page("Answered after its window went."));

      const later = invokeIn(session.app, "main", "capture_page", { url: held.url("later") });
      await held.seen("later");
      held.release("later", page("Answered to the main window."));
      const answer = await later;
      expect(answer.ok).toBe(true);
      expect((answer.value as { html: string }).html).toContain("Answered to the main window.");
      expect(session.app.child.exitCode).toBeNull();
    } finally {
      held.close();
    }
  });
});
