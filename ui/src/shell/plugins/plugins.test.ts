import { describe, expect, it } from "vitest";

import { notInDesktopShellText } from "../bridge";
import { FakeShell } from "../fake";
import { assetUrl } from "./asset";
import { createFs } from "./fs";
import { cancelledText, createHttp } from "./http";
import type { Invoke } from "./invoke";
import { fs, opener } from "./index";
import { createOpener } from "./opener";

type Sent = { command: string; args: Record<string, unknown> | undefined };

/** A host that records every call and answers from a table of commands. */
function fakeHost(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const sent: Sent[] = [];
  const invoke = (async (command: string, args?: Record<string, unknown>) => {
    sent.push({ command, args });
    const answer = answers[command];
    if (!answer) throw new Error(`unexpected command ${command}`);
    return answer(args ?? {});
  }) as unknown as Invoke;
  return { sent, invoke };
}

const base64 = (text: string) => Buffer.from(text, "utf8").toString("base64");

describe("assetUrl", () => {
  it.each([
    ["/home/a/notes.md", "asset://localhost/home/a/notes.md"],
    ["/home/a b/Film #1.mp4", "asset://localhost/home/a%20b/Film%20%231.mp4"],
    ["/data/100%?.png", "asset://localhost/data/100%25%3F.png"],
    ["/data/café/.pellory/x.json", "asset://localhost/data/caf%C3%A9/.pellory/x.json"],
    ["relative/x", "asset://localhost/relative/x"],
  ])("%s -> %s", (path, url) => {
    expect(assetUrl(path)).toBe(url);
  });
});

describe("fs wrapper", () => {
  it("sends the path and decodes bytes", async () => {
    const { sent, invoke } = fakeHost({
      "fs.read_file": () => "AAEC/w==",
      "fs.exists": () => false,
    });
    const fs = createFs(invoke);
    expect([...(await fs.readFile("/d/b.bin"))]).toEqual([0, 1, 2, 255]);
    expect(await fs.exists("/d/none")).toBe(false);
    expect(sent).toEqual([
      { command: "fs.read_file", args: { path: "/d/b.bin" } },
      { command: "fs.exists", args: { path: "/d/none" } },
    ]);
  });

  it("passes the host's missing-file text on unchanged", async () => {
    const missing = "No such file or directory (os error 2)";
    const { invoke } = fakeHost({
      "fs.read_text_file": () => {
        throw new Error(missing);
      },
    });
    await expect(createFs(invoke).readTextFile("/d/x")).rejects.toThrow(missing);
  });
});

describe("http wrapper", () => {
  const hostAnswer = {
    status: 201,
    statusText: "Created",
    url: "https://example.com/final",
    headers: [
      ["Content-Type", "application/json"],
      ["Set-Cookie", "a=1"],
      ["Vary", "Accept"],
      ["Vary", "Origin"],
    ],
    body: base64('{"ok":"é"}'),
  };

  it("sends the request and reads the answer", async () => {
    const { sent, invoke } = fakeHost({ "http.fetch": () => hostAnswer });
    const answer = await createHttp(invoke)("https://example.com/", {
      method: "POST",
      headers: { Accept: "application/json" },
      body: "{}",
    });
    expect(answer.ok).toBe(true);
    expect(answer.status).toBe(201);
    expect(answer.url).toBe("https://example.com/final");
    expect(answer.headers.get("vary")).toBe("Accept, Origin");
    expect(await answer.json()).toEqual({ ok: "é" });
    expect(sent[0]?.args).toMatchObject({
      url: "https://example.com/",
      method: "POST",
      headers: [["Accept", "application/json"]],
      body: "{}",
    });
  });

  it("leaves the body out when none is given and reads failures as not ok", async () => {
    const { sent, invoke } = fakeHost({
      "http.fetch": () => ({ ...hostAnswer, status: 404, body: base64("gone") }),
    });
    const answer = await createHttp(invoke)("https://example.com/x");
    expect(answer.ok).toBe(false);
    expect(await answer.text()).toBe("gone");
    expect(sent[0]?.args).not.toHaveProperty("body");
    expect(sent[0]?.args).not.toHaveProperty("maxBytes");
    expect(sent[0]?.args).toMatchObject({ method: "GET" });
  });

  it("passes a body limit on, and leaves a body no reader asked for undecoded", async () => {
    const { sent, invoke } = fakeHost({
      "http.fetch": () => ({ ...hostAnswer, body: "not base64 at all!" }),
    });
    const answer = await createHttp(invoke)("https://example.com/big", { maxBytes: 1000 });
    expect(sent[0]?.args).toMatchObject({ maxBytes: 1000 });
    expect(answer.headers.get("content-type")).toBe("application/json");
    await expect(answer.text()).rejects.toThrow();
  });

  it("cancels the host's request with the same id when aborted", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const { sent, invoke } = fakeHost({
      "http.fetch": () => new Promise((resolve) => (finish = resolve)),
      "http.fetch_cancel": () => {
        finish(Promise.reject(new Error(cancelledText)));
        return null;
      },
    });
    const controller = new AbortController();
    const pending = createHttp(invoke)("https://example.com/slow", { signal: controller.signal });
    await Promise.resolve();
    controller.abort();
    await expect(pending).rejects.toThrow(cancelledText);
    const fetchId = sent[0]?.args?.["id"];
    expect(sent[1]).toEqual({ command: "http.fetch_cancel", args: { id: fetchId } });
  });

  it("gives every request its own id and refuses one aborted before it starts", async () => {
    const { sent, invoke } = fakeHost({ "http.fetch": () => hostAnswer });
    const fetch = createHttp(invoke);
    await fetch("https://a/");
    await fetch("https://b/");
    expect(sent[0]?.args?.["id"]).not.toBe(sent[1]?.args?.["id"]);
    await expect(fetch("https://c/", { signal: AbortSignal.abort() })).rejects.toThrow(
      cancelledText,
    );
    expect(sent).toHaveLength(2);
  });
});

describe("opener wrapper", () => {
  it("names the commands and passes the host's refusal on", async () => {
    const { sent, invoke } = fakeHost({
      "opener.open_url": (args) => {
        if (!String(args["url"]).startsWith("https:"))
          throw new Error("the address is not allowed");
        return null;
      },
      "opener.reveal_item_in_dir": () => null,
    });
    const opener = createOpener(invoke);
    await opener.openUrl("https://example.com/");
    await opener.revealItemInDir("/d/a.txt");
    await expect(opener.openUrl("file:///etc/passwd")).rejects.toThrow("not allowed");
    expect(sent.map((call) => call.command)).toEqual([
      "opener.open_url",
      "opener.reveal_item_in_dir",
      "opener.open_url",
    ]);
  });
});

describe("bound wrappers", () => {
  it("call through the page's shell and reject outside it", async () => {
    const shell = new FakeShell().install();
    try {
      shell.answer("fs.read_text_file", "text").answer("opener.open_url", null);
      expect(await fs.readTextFile("/d/a.txt")).toBe("text");
      await opener.openUrl("https://example.com/");
      expect(shell.calls.map((call) => call.command)).toEqual([
        "fs.read_text_file",
        "opener.open_url",
      ]);
    } finally {
      shell.uninstall();
    }
    await expect(fs.exists("/d")).rejects.toThrow(notInDesktopShellText);
  });
});
