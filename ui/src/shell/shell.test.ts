import { afterEach, describe, expect, test, vi } from "vitest";
import { FakeShell } from "./fake";
import {
  createWindow,
  emitTo,
  getCurrentWindow,
  onQuitRequested,
  installShellBackend,
  invoke,
  invokeBytes,
  listen,
  notInDesktopShellText,
  openExternalUrl,
  openInDataFolder,
  revealInDataFolder,
  shellCan,
  shellCapabilities,
  shellPlugins,
  commandTable,
  type CommandName,
  type ShellBackend,
} from "./index";

afterEach(() => installShellBackend(null));

describe("outside the desktop shell", () => {
  test("reports so, and every call rejects with the same clear error", async () => {
    expect(shellCapabilities().size).toBe(0);
    expect(shellCan("data_folder")).toBe(false);
    await expect(invoke("data_folder")).rejects.toThrow(notInDesktopShellText);
    await expect(invokeBytes("write_data_bytes", new Uint8Array(1))).rejects.toThrow(
      notInDesktopShellText,
    );
    await expect(listen("pop-out:card", () => {})).rejects.toThrow(notInDesktopShellText);
  });
});

describe("what the shell can do", () => {
  test("the desktop shell answers every command of the table and has native windows", () => {
    new FakeShell().install();
    for (const command of Object.keys(commandTable) as CommandName[]) {
      expect(shellCan(command), command).toBe(true);
    }
    expect(shellCan("windows")).toBe(true);
  });

  test.each([
    ["Mozilla/5.0 (X11; Linux x86_64)", true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", false],
  ])("under %s the page draws the window's frame: %s", (agent, framed) => {
    vi.stubGlobal("navigator", { userAgent: agent });
    new FakeShell().install();
    expect(shellCan("windowFrame")).toBe(framed);
    vi.unstubAllGlobals();
  });

  test("a shell that declares its own set answers only that", () => {
    new FakeShell("main", ["fs.read_text_file", "windows"]).install();
    expect([...shellCapabilities()].sort()).toEqual(["fs.read_text_file", "windows"]);
    expect(shellCan("http.fetch")).toBe(false);
  });
});

describe("errors", () => {
  test.each([
    ["a plain string", "only the main window writes to the data folder"],
    ["an Error", new Error("only the main window writes to the data folder")],
  ])("a rejection with %s reaches the caller as an Error with the host's text", async (_, why) => {
    const backend: ShellBackend = {
      label: "card-1",
      invoke: () => Promise.reject(why),
      invokeBytes: () => Promise.reject(why),
      onEvent: () => () => {},
    };
    installShellBackend(backend);
    const failure = await invoke("write_data_text", { path: "a.md", text: "" }).catch(
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("only the main window writes to the data folder");
  });
});

describe("events", () => {
  test("one host registration per name; the last handler to go unregisters it", async () => {
    const shell = new FakeShell("main").install();
    const heard: string[] = [];
    const stopA = await listen<{ kind: string }>("pop-out:card", (m) =>
      heard.push(`a ${m.source}`),
    );
    const stopB = await listen("pop-out:card", (m) => heard.push(`b ${m.source}`));
    shell.deliver("pop-out:card", { kind: "putBack" }, "card-7");
    expect(heard).toEqual(["a card-7", "b card-7"]);
    expect(shell.callsOf("event.listen")).toHaveLength(1);

    await stopA();
    expect(shell.callsOf("event.unlisten")).toHaveLength(0);
    await stopB();
    expect(shell.callsOf("event.unlisten")).toEqual([
      { command: "event.unlisten", args: { id: 1 } },
    ]);
    shell.deliver("pop-out:card", null, "card-7");
    expect(heard).toHaveLength(2);
  });

  test("emitTo names the target window, the event and the payload", async () => {
    const shell = new FakeShell("card-2").install();
    await emitTo("main", "pop-out:card", { kind: "openLink" });
    expect(shell.calls).toEqual([
      {
        command: "event.emit_to",
        args: { target: "main", event: "pop-out:card", payload: { kind: "openLink" } },
      },
    ]);
  });
});

describe("windows", () => {
  test("operations act on the window by its label", async () => {
    const shell = new FakeShell("pad-focus").install();
    const window = getCurrentWindow();
    await window.setSize(320, 200);
    await window.setAlwaysOnTop(true);
    expect(shell.calls.map((call) => [call.command, call.args])).toEqual([
      ["window.set_size", { label: "pad-focus", width: 320, height: 200 }],
      ["window.set_always_on_top", { label: "pad-focus", alwaysOnTop: true }],
    ]);
  });

  test("a failed creation rejects with the host's text", async () => {
    new FakeShell()
      .install()
      .refuse("webview.create_webview_window", "a window labelled card-1 already exists");
    await expect(createWindow("card-1", { url: "index.html?card=a" })).rejects.toThrow(
      "a window labelled card-1 already exists",
    );
  });

  test.each([
    [false, ["window.destroy"]],
    [true, []],
  ])(
    "a close request prevented=%s destroys the window only when not prevented",
    async (prevent, after) => {
      const shell = new FakeShell("main").install();
      await getCurrentWindow().onCloseRequested((request) => {
        if (prevent) request.preventDefault();
      });
      shell.deliver("shell:close-requested");
      await new Promise((settle) => setTimeout(settle, 0));
      expect(
        shell.calls.map((call) => call.command).filter((c) => c.startsWith("window.")),
      ).toEqual(after);
    },
  );
});

describe("the quit key", () => {
  test.each([
    [false, ["quit"]],
    [true, []],
  ])(
    "ends the application once the page's handler let it (prevented=%s)",
    async (prevent, after) => {
      const shell = new FakeShell("main").install();
      let answer: () => void = () => {};
      await onQuitRequested(async (request) => {
        await new Promise<void>((answered) => (answer = answered));
        if (prevent) request.preventDefault();
      });
      shell.deliver("shell:quit-requested");
      await new Promise((settle) => setTimeout(settle, 0));
      expect(shell.callsOf("quit")).toEqual([]);
      answer();
      await new Promise((settle) => setTimeout(settle, 0));
      expect(shell.calls.map((call) => call.command).filter((c) => c === "quit")).toEqual(after);
    },
  );
});

describe("bound plug-ins and helpers", () => {
  test("reach the host through the installed shell with the window's label", async () => {
    const shell = new FakeShell("card-4").install();
    await getCurrentWindow().setTheme("dark");
    await shellPlugins().opener.openUrl("https://example.org");
    expect(shell.calls.map((call) => [call.command, call.args])).toEqual([
      ["window.set_theme", { label: "card-4", theme: "dark" }],
      ["opener.open_url", { url: "https://example.org" }],
    ]);
  });

  test("hand only web addresses to the system's opener, and data-folder files by path", async () => {
    const shell = new FakeShell().install();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    for (const address of ["file:///etc/passwd", "javascript:alert(1)", "not an address"]) {
      await openExternalUrl(address);
    }
    await openExternalUrl("https://example.org/a");
    await openInDataFolder("/data/canvases/C/a.pdf");
    await revealInDataFolder("/data/canvases/C/a.pdf");
    expect(shell.calls.map((call) => [call.command, call.args])).toEqual([
      ["opener.open_url", { url: "https://example.org/a" }],
      ["open_in_data_folder", { path: "/data/canvases/C/a.pdf" }],
      ["reveal_in_data_folder", { path: "/data/canvases/C/a.pdf" }],
    ]);
    expect(warn).toHaveBeenCalledTimes(3);
    warn.mockRestore();
  });
});
