import { describe, expect, test } from "vitest";
import { FakeShell } from "./fake";

describe("the fake shell refuses what the host refuses", () => {
  const nameKind = "a string of at most 4096 bytes";

  test.each([
    { command: "read_everything", args: {}, refusal: "unknown command: read_everything" },
    {
      command: "fs.read_text_file",
      args: {},
      refusal: `command fs.read_text_file: argument \`path\` must be ${nameKind}`,
    },
    {
      command: "fs.read_text_file",
      args: { path: null },
      refusal: `command fs.read_text_file: argument \`path\` must be ${nameKind}`,
    },
    {
      command: "window.set_always_on_top",
      args: { alwaysOnTop: "yes" },
      refusal: "command window.set_always_on_top: argument `alwaysOnTop` must be a boolean",
    },
    {
      command: "event.unlisten",
      args: { id: -1 },
      refusal: "command event.unlisten: argument `id` must be an unsigned integer",
    },
    {
      command: "event.unlisten",
      args: { id: 1.5 },
      refusal: "command event.unlisten: argument `id` must be an unsigned integer",
    },
    {
      // JSON carries a number that is not finite as null.
      command: "window.set_size",
      args: { width: Number.NaN, height: 1 },
      refusal: "command window.set_size: argument `width` must be a number",
    },
    {
      // The bound counts UTF-8 bytes: 33 "é" are 66 bytes.
      command: "fs.read_folder_texts",
      args: { path: "notes", suffix: "é".repeat(33) },
      refusal:
        "command fs.read_folder_texts: argument `suffix` must be a string of at most 64 bytes",
    },
    {
      command: "webview.create_webview_window",
      args: { options: { label: "pad", width: "wide" } },
      refusal: "command webview.create_webview_window: argument `options.width` must be a number",
    },
    {
      command: "webview.create_webview_window",
      args: { options: [] },
      refusal: "command webview.create_webview_window: argument `options` must be an object",
    },
    {
      command: "tray.set_menu",
      args: { id: "tray", menu: [{ id: "open", text: "Open" }, 3] },
      refusal: "command tray.set_menu: argument `menu[1]` must be an object",
    },
    {
      command: "tray.set_menu",
      args: { id: "tray", menu: [{ id: "open" }] },
      refusal: `command tray.set_menu: argument \`menu[0].text\` must be ${nameKind}`,
    },
  ])("$command with $args: $refusal", async ({ command, args, refusal }) => {
    const shell = new FakeShell().answer("fs.read_text_file", "scripted");
    await expect(shell.invoke(command, args)).rejects.toThrow(refusal);
    expect(shell.callsOf(command)).toHaveLength(1);
  });

  test.each([
    { command: "fs.read_folder_texts", args: { path: "notes", suffix: "é".repeat(32) } },
    { command: "event.emit", args: { event: "saved" } },
    { command: "window.set_theme", args: { theme: null, label: undefined } },
    { command: "window.set_size", args: { width: 0.5, height: 2, unread: "extra" } },
    { command: "event.unlisten", args: { id: 0 } },
    { command: "tray.new", args: { id: "tray", menu: [{ id: "open", text: "Open" }] } },
    { command: "webview.create_webview_window", args: { options: { label: "pad", x: -4 } } },
  ])("runs $command with $args", async ({ command, args }) => {
    // Resolves (the bus's own commands answer without a script): the host would run the call.
    await new FakeShell().invoke(command, args);
  });

  test("runs a raw command on its bytes", async () => {
    const shell = new FakeShell().answer("write_data_bytes", "written");
    await expect(shell.invokeBytes("write_data_bytes", "bytes", { path: "a.bin" })).resolves.toBe(
      "written",
    );
  });

  test("will not script a command the host does not have", () => {
    expect(() => new FakeShell().answer("read_everything", null)).toThrow(
      'FakeShell: "read_everything" is not a command of the host\'s table',
    );
    expect(() => new FakeShell().refuse("read_everything", "no")).toThrow("read_everything");
  });
});
