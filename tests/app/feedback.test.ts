// Feedback from the real window: the title bar's tool opens the dialog, typed keys stay in it,
// the message stops at its length limit, and Control-Enter posts the record to the maker's
// service, here a fake on 127.0.0.1 that first fails with its own message and then takes it.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerUsageQuestion, useRunningApp, waitFor, xdotool } from "./harness";

const relayDown = "The mail relay is down.";

describe("feedback in the real window", () => {
  let server: http.Server;
  const received: { headers: http.IncomingHttpHeaders; body: string }[] = [];

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      if (req.method !== "POST" || req.url !== "/v1/feedback") return void res.writeHead(404).end();
      let body = "";
      req.on("data", (chunk: Buffer) => (body += chunk.toString()));
      req.on("end", () => {
        received.push({ headers: req.headers, body });
        if (received.length === 1) {
          const error = { error: { code: "upstream_error", message: relayDown } };
          res.writeHead(500, { "content-type": "application/json" }).end(JSON.stringify(error));
        } else {
          res.writeHead(204).end();
        }
      });
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  });

  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({
    async prepare(profile) {
      profile.env.PELLORY_TEST_SERVICE_URL = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
      await answerUsageQuestion(profile);
    },
    xWindow: true,
  });

  const page = <T>(js: string) => session.app.evalIn<T>("main", js);
  const dialogState = () =>
    page<{ open: boolean; title: string; note: string; focused: string; value: string }>(
      `const dialog = document.querySelector(".feedback");
       return {
         open: !dialog.hidden,
         title: dialog.querySelector(".feedback-title")?.textContent ?? "",
         note: dialog.querySelector(".feedback-note:not([hidden])")?.textContent ?? "",
         focused: document.activeElement?.className ?? "",
         value: dialog.querySelector(".feedback-message")?.value ?? "",
       };`,
    );
  const until = (
    what: string,
    check: (state: Awaited<ReturnType<typeof dialogState>>) => boolean,
  ) =>
    waitFor(what, async () => {
      const state = await dialogState();
      return check(state) ? state : undefined;
    });

  test("the title bar's tool opens the dialog and a message reaches the service", async () => {
    // The tool shows once the page has started; the dialog itself is made when first opened.
    await waitFor("the feedback tool", () =>
      page<boolean>(
        `return document.querySelector('.title-bar-tool[aria-label="Send feedback"]') !== null`,
      ).then((b) => b || undefined),
    );
    const tool = await page<{ x: number; y: number }>(
      `const r = document.querySelector('.title-bar-tool[aria-label="Send feedback"]').getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await session.app.movePointer(session.window, tool);
    await session.app.click(tool);
    await until("the open form", (s) => s.open && s.focused === "feedback-message");

    // Typed keys land in the field, not on the canvas ("n" would start a new card there).
    await xdotool("type", "--delay", "50", "no ");
    const typed = await until("the typed text", (s) => s.value === "no ");
    expect(
      await page<number>("return document.querySelectorAll('.new-card-row:not([hidden])').length"),
    ).toBe(0);
    expect(typed.value).toBe("no ");
    // Pasting or typing past the limit stops at 5000 characters.
    await page(`document.execCommand("insertText", false, "x".repeat(6000)); return true;`);
    expect((await dialogState()).value).toHaveLength(5000);

    await xdotool("key", "--window", session.window, "ctrl+Return");
    const failed = await until("the service's message", (s) => s.note !== "");
    expect(failed.note).toBe(relayDown);
    expect(received).toHaveLength(1);
    expect(received[0].headers["content-type"]).toBe("application/json");
    const theme = await page<string>("return document.documentElement.dataset.theme ?? ''");
    expect(JSON.parse(received[0].body)).toEqual({
      product: "hollowmere",
      category: "bug",
      message: "no " + "x".repeat(4997),
      replyEmail: "",
      diagnostics: { version: "0.4.3", platform: "Linux", theme },
    });

    await xdotool("key", "--window", session.window, "ctrl+Return");
    await until("the sent page", (s) => s.title === "Feedback sent");
    expect(received).toHaveLength(2);
    await xdotool("key", "--window", session.window, "Escape");
    await until("the dialog closed", (s) => !s.open);
  });
});
