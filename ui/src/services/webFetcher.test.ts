import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../shell/fake";
import { cancelledText } from "../shell/plugins/http";
import { makerServiceUrl, serviceSettings, useServiceSettings } from "./serviceSettings";
import { appRequestHeaders, mergedHeaders, requestTimeoutMs, webFetcher } from "./webFetcher";

const hostAnswer = (body: string) => ({
  status: 200,
  statusText: "OK",
  url: "https://final.example/",
  headers: [["content-type", "text/plain"]],
  body: btoa(body),
});

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
  useServiceSettings(null);
});

describe("the web fetcher", () => {
  it("merges the caller's headers over the application's, names compared without case", () => {
    const merged = mergedHeaders({ accept: "application/json", "X-Extra": "1" });
    expect(merged).toEqual({
      "Accept-Language": "en",
      "User-Agent": appRequestHeaders["User-Agent"],
      accept: "application/json",
      "X-Extra": "1",
    });
    expect(appRequestHeaders["User-Agent"]).toMatch(/ Pellory\/0\.1 \(https:\/\/[^)]+\)$/);
  });

  it("inside the shell sends requests through the host with the headers and a time limit", async () => {
    shell = new FakeShell().install().answer("http.fetch", hostAnswer("hello"));
    const fetcher = await webFetcher();
    const answer = await fetcher("https://a.example/", { headers: { Accept: "text/plain" } });
    expect([answer.status, answer.url, await answer.text()]).toEqual([
      200,
      "https://final.example/",
      "hello",
    ]);
    const [call] = shell.callsOf("http.fetch");
    expect(call.args).toMatchObject({ url: "https://a.example/", method: "GET" });
    expect(Object.fromEntries(call.args.headers as [string, string][])).toEqual({
      "Accept-Language": "en",
      "User-Agent": appRequestHeaders["User-Agent"],
      Accept: "text/plain",
    });
    expect(call.args).not.toHaveProperty("body");
  });

  it("inside the shell fails a request past its time limit with a time-out, not a cancel", async () => {
    // The time limit's signal, fired by the test as the runtime fires it after 20 s.
    const limit = new AbortController();
    const timeout = vi.spyOn(AbortSignal, "timeout").mockReturnValue(limit.signal);
    try {
      let cancelled: (reason: Error) => void = () => undefined;
      shell = new FakeShell()
        .install()
        .answer("http.fetch", () => new Promise((_done, fail) => (cancelled = fail)))
        .answer("http.fetch_cancel", () => {
          cancelled(new Error(cancelledText));
          return null;
        });
      const pending = (await webFetcher())("https://never.example/");
      const failure = pending.then(
        () => undefined,
        (error: unknown) => error as Error,
      );
      await Promise.resolve();
      limit.abort(new DOMException("signal timed out", "TimeoutError"));
      expect((await failure)?.name).toBe("TimeoutError");
      expect(timeout).toHaveBeenCalledWith(requestTimeoutMs);
      expect(shell.callsOf("http.fetch_cancel")).toHaveLength(1);
    } finally {
      timeout.mockRestore();
    }
    // Any other failure of the host's request passes as it is.
    shell.refuse("http.fetch", "Could not resolve host: nowhere.example");
    await expect((await webFetcher())("https://nowhere.example/")).rejects.toThrow(
      "Could not resolve host",
    );
  });
});

describe("service settings", () => {
  it("come from the host's build settings inside the shell, and from nowhere outside it", async () => {
    expect(await makerServiceUrl()).toBeUndefined();
    shell = new FakeShell()
      .install()
      .answer("service_settings", { serviceUrl: "https://svc.example/", traktClientId: "id1" });
    useServiceSettings(null);
    expect(await serviceSettings()).toMatchObject({
      serviceUrl: "https://svc.example",
      traktClientId: "id1",
    });
    expect(await makerServiceUrl()).toBe("https://svc.example");
  });
});
