import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeShell, type RecordedCall } from "../../shell/fake";
import { FocusPadController, type FocusPadPage } from "./focusPad";

const theme = { mode: "dark", light: "paper", dark: "night" } as const;
const key = { canvasId: "A", cardId: "k1" };

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise((done) => setTimeout(done, 0));
}

async function started(
  stored: string | null,
  options: { windows?: string[]; refuse?: boolean } = {},
) {
  let text = stored;
  const windows = new Set(["main", ...(options.windows ?? [])]);
  const shell = new FakeShell("main").install();
  shell
    .answer("read_app_local_file", () => text)
    .answer("write_app_local_file", (call: RecordedCall) => void (text = String(call.args.text)))
    .answer("window.get_all_windows", () => [...windows])
    .answer("webview.create_webview_window", (call: RecordedCall) => {
      if (options.refuse) throw new Error("no display");
      windows.add(String((call.args.options as { label: string }).label));
    });
  const log: string[] = [];
  const page: FocusPadPage = {
    intents: {
      coverBytes: async () => undefined,
      go: (ref) => log.push(`go ${ref.cardId}`),
      remove: (ref) => log.push(`remove ${ref.cardId}`),
      move: (ref, index) => log.push(`move ${ref.cardId} ${index}`),
      replace: (ref) => log.push(`replace ${ref.cardId}`),
      endAsk: () => log.push("endAsk"),
      openSettings: () => log.push("openSettings"),
    },
    setDetached: (out) => log.push(`detached ${out}`),
    resend: () => log.push("resend"),
    show: () => log.push("show"),
  };
  const hooks = {
    showMain: () => void log.push("showMain"),
    showCanvas: () => void log.push("showCanvas"),
    themeSettings: () => theme,
    cameBack: () => void log.push("cameBack"),
  };
  const pad = new FocusPadController(page, hooks);
  await pad.start();
  const act = async (action: object, source = "pad-focus") => {
    shell.deliver("focus-pad:action", action, source);
    await settle();
  };
  return { shell, pad, log, act, stored: () => (text === null ? null : JSON.parse(text)) };
}

afterEach(() => {
  new FakeShell().uninstall();
  vi.restoreAllMocks();
});

describe("the Focus pad", () => {
  it("reopens at its stored place, pinned, hidden until its page has content", async () => {
    const t = await started(JSON.stringify({ out: true, x: 30, y: 40, pinned: true }));
    expect(t.shell.callsOf("webview.create_webview_window")[0]!.args.options).toMatchObject({
      label: "pad-focus",
      url: "/?pad=focus",
      title: "Focus",
      width: 348,
      height: 560,
      x: 30,
      y: 40,
      visible: false,
      alwaysOnTop: true,
      decorations: false,
      skipTaskbar: true,
    });
    expect(t.log).toEqual(["detached true"]);
  });

  it("adopts a pad window that is still open and sends it the model at once", async () => {
    const t = await started(JSON.stringify({ out: true }), { windows: ["pad-focus"] });
    expect(t.shell.callsOf("webview.create_webview_window")).toHaveLength(0);
    expect(t.log).toEqual(["detached true", "resend"]);
  });

  it("carries out the pad's actions as the main window's own, only from the pad", async () => {
    const t = await started(null);
    await t.act({ kind: "go", key });
    expect(t.log).toEqual([]);
    t.pad.popOut();
    await settle();
    expect(t.stored()).toEqual({ out: true, pinned: false });
    t.log.length = 0;
    await t.act({ kind: "go", key });
    await t.act({ kind: "move", key, toIndex: 2 });
    await t.act({ kind: "remove", key }, "card-A-k1");
    await t.act({ kind: "move", key, toIndex: "2" });
    await t.act({ kind: "ready" });
    expect(t.log).toEqual(["showMain", "showCanvas", "go k1", "move k1 2", "resend"]);
    const theme0 = t.shell.callsOf("event.emit_to").find((c) => c.args.event === "pop-out:theme");
    expect(theme0?.args).toMatchObject({ target: "pad-focus", payload: theme });
    await t.act({ kind: "moved", x: 12, y: 34 });
    await t.act({ kind: "pin", pinned: true });
    expect(t.stored()).toEqual({ out: true, pinned: true, x: 12, y: 34 });
  });

  it("put back from the pad: the list returns to the main window and the pad window goes", async () => {
    const t = await started(JSON.stringify({ out: true, x: 1, y: 2, pinned: false }));
    t.log.length = 0;
    await t.act({ kind: "putBack" });
    expect(t.stored()).toEqual({ out: false, x: 1, y: 2, pinned: false });
    expect(t.log).toEqual(["detached false", "show", "cameBack"]);
    const events = t.shell.callsOf("event.emit_to").map((c) => c.args.event);
    expect(events).toContain("focus-pad:gone");
    expect(t.shell.callsOf("window.destroy")[0]!.args.label).toBe("pad-focus");
    expect(t.pad.isOut).toBe(false);
  });

  it("keeps the list in the main window when the pad's window cannot open, and tries again next time", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const t = await started(JSON.stringify({ out: true }), { refuse: true });
    expect(t.log).toEqual(["detached true", "detached false"]);
    expect(error.mock.calls[0]![0]).toBe("The Focus pad's window could not open");
    expect(t.stored()).toEqual({ out: true });
  });

  it("starts from the default when the record is not JSON", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const t = await started("{out");
    expect(warn).toHaveBeenCalledWith("Not valid JSON: focus-pad.json");
    expect(t.pad.isOut).toBe(false);
  });
});
