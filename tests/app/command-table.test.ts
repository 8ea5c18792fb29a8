// The page's command table against the running host: the host answers exactly the commands
// the page declares (both tables' arguments are compared by `make check`), plug-in commands are
// the dotted ones, and window grants name only commands that exist.
import { beforeAll, describe, expect, test } from "vitest";
import { commandTable } from "../../ui/src/shell/commandTable";
import { useRunningApp, waitFor } from "./harness";

interface HostCommand {
  name: string;
  grant: boolean;
}
interface HostGrant {
  command: string;
  sets: string[];
}

describe("the command table", () => {
  const session = useRunningApp();
  let commands: HostCommand[];
  let grants: HostGrant[];

  beforeAll(async () => {
    const { app } = session;
    await app.evalIn(
      "main",
      `await window.__PELLORY_INTERNALS__.invoke("webview.create_webview_window", {
         options: { label: "card-types", url: "index.html", title: "Card", width: 300, height: 200 } });
       return null;`,
    );
    await waitFor("the card window", async () =>
      (await app.windows()).includes("card-types") ? true : undefined,
    );
    await app.waitForPage("card-types");
    commands = (await app.control.request({ op: "commands" })) as HostCommand[];
    grants = (await app.control.request({ op: "grants" })) as HostGrant[];
  });

  test("the page declares exactly the commands the host answers", () => {
    expect(commands.map((command) => command.name).sort()).toEqual(
      Object.keys(commandTable).sort(),
    );
  });

  test("the window grants decide the plug-in commands, which are the dotted ones", () => {
    for (const command of commands)
      expect(command.grant, command.name).toBe(command.name.includes("."));
  });

  test("the window grants name only plug-in commands that exist", () => {
    const pluginCommands = new Set(commands.filter((c) => c.grant).map((c) => c.name));
    expect(grants.length).toBeGreaterThan(0);
    expect(grants.filter((grant) => !pluginCommands.has(grant.command))).toEqual([]);
    for (const grant of grants) expect(grant.sets.length, grant.command).toBeGreaterThan(0);
  });

  // Commands every window may call, each with one argument of the wrong type.
  const illTyped: { command: string; args: Record<string, unknown>; error: string }[] = [
    {
      command: "fs.read_text_file",
      args: { path: 7 },
      error: "argument `path` must be a string of at most 4096 bytes",
    },
    {
      command: "write_data_text",
      args: { path: "a.md", text: false },
      error: "argument `text` must be a string of at most 268435456 bytes",
    },
    {
      command: "event.unlisten",
      args: { id: -1 },
      error: "argument `id` must be an unsigned integer",
    },
    {
      command: "tray.new",
      args: {
        id: "types",
        menu: [
          { id: "a", text: "A" },
          { id: 2, text: "B" },
        ],
      },
      error: "argument `menu[1].id` must be a string of at most 4096 bytes",
    },
    {
      command: "tray.set_menu",
      args: { id: "types", menu: ["a"] },
      error: "argument `menu[0]` must be an object",
    },
  ];

  test.each(illTyped)(
    "$command with a wrong type fails the same way from the main and a card window",
    async ({ command, args, error }) => {
      const failureIn = (window: string) =>
        session.app.evalIn<string>(
          window,
          `try {
             await window.__PELLORY_INTERNALS__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});
             return "accepted";
           } catch (error) {
             return String(error?.message ?? error);
           }`,
        );
      const expected = `command ${command}: ${error}`;
      expect(await failureIn("main")).toBe(expected);
      expect(await failureIn("card-types")).toBe(expected);
    },
  );
});
