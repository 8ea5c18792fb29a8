// Every command a page can call, fed wrong arguments from the main window and from a card
// window: each call is answered with an error and the application stays up. Also: slow web
// requests do not hold up file reads, and a FIFO in the data folder does not stall a read.
import { execFile } from "node:child_process";
import { mkdir, readdir, writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { promisify } from "node:util";
import { beforeAll, describe, expect, test } from "vitest";
import { RunningApp, useRunningApp, waitFor } from "./harness";

interface ArgSpec {
  key: string;
  kind: "string" | "boolean" | "number" | "unsigned" | "object" | "array" | "any";
  required: boolean;
  maxBytes: number;
}
interface CommandSpec {
  name: string;
  args: ArgSpec[];
  grant: boolean;
  raw: boolean;
}

/** Longer strings than this are not sent: a page could, but the probe would only be slower. */
const largestOversizedString = 64 * 1024;

type Shape = { name: string; value?: unknown; missing?: boolean };
const wrongTypes: Shape[] = [
  { name: "string", value: "probe" },
  { name: "number", value: 7 },
  { name: "boolean", value: true },
  { name: "null", value: null },
  { name: "array", value: [1, "a"] },
  { name: "object", value: { a: 1 } },
  { name: "missing", missing: true },
];

/** Whether `shape` is a value this argument accepts (then it is no probe of it). */
function accepts(arg: ArgSpec, shape: Shape): boolean {
  if (arg.kind === "any") return true;
  if (shape.missing || shape.value === null) return !arg.required;
  const value = shape.value;
  switch (arg.kind) {
    case "string":
      return typeof value === "string";
    case "boolean":
      return typeof value === "boolean";
    case "number":
    case "unsigned":
      return typeof value === "number";
    case "object":
      return typeof value === "object" && !Array.isArray(value);
    case "array":
      return Array.isArray(value);
  }
}

/** A value too large for the argument, where it has a bound worth sending. */
function oversized(arg: ArgSpec): Shape | undefined {
  if (arg.kind === "string" && arg.maxBytes > 0 && arg.maxBytes < largestOversizedString) {
    return { name: "oversized", value: "x".repeat(arg.maxBytes + 1) };
  }
  if (arg.kind === "number" || arg.kind === "unsigned") return { name: "oversized", value: 1e308 };
  return undefined;
}

/** The tray the probes act on, so that tray commands reach past their lookup. */
const probeTray = "probe";

/** A well-formed value for the arguments not under test. */
function plain(arg: ArgSpec): unknown {
  return {
    string: probeTray,
    boolean: false,
    number: 0,
    unsigned: 0,
    object: {},
    array: [],
    any: null,
  }[arg.kind];
}

/** Every ill-formed call of `command`: one argument wrong at a time, the others well-formed. */
function probesOf(command: CommandSpec): Record<string, unknown>[] {
  const probes: Record<string, unknown>[] = [];
  for (const arg of command.args) {
    const shapes = [...wrongTypes, oversized(arg)].filter(
      (shape): shape is Shape =>
        shape !== undefined && !(shape.name !== "oversized" && accepts(arg, shape)),
    );
    for (const shape of shapes) {
      const args: Record<string, unknown> = {};
      for (const other of command.args) {
        if (other !== arg && other.required) args[other.key] = plain(other);
      }
      if (!shape.missing) args[arg.key] = shape.value;
      probes.push(args);
    }
  }
  return probes;
}

interface Outcome {
  answered: number;
  errors: number;
  successes: string[];
}

/** Runs the probes of one command in the page; every call must settle. */
function runProbes(app: RunningApp, window: string, command: string, probes: unknown[]) {
  return app.evalIn<Outcome>(
    window,
    `const probes = ${JSON.stringify(probes)};
     const outcome = { answered: 0, errors: 0, successes: [] };
     await Promise.all(probes.map(async (args) => {
       try {
         await window.__PELLORY_INTERNALS__.invoke(${JSON.stringify(command)}, args);
         outcome.successes.push(JSON.stringify(args).slice(0, 200));
       } catch (error) {
         outcome.errors += 1;
       }
       outcome.answered += 1;
     }));
     return outcome;`,
  );
}

/** The raw-bytes command without bytes and without its path header. */
function runRawProbes(app: RunningApp, window: string, command: string) {
  return app.evalIn<Outcome>(
    window,
    `const internals = window.__PELLORY_INTERNALS__;
     const calls = [
       () => internals.invoke(${JSON.stringify(command)}, { path: "/x" }),
       () => internals.invokeBytes(${JSON.stringify(command)}, new Uint8Array([1]), {}),
     ];
     const outcome = { answered: 0, errors: 0, successes: [] };
     for (const call of calls) {
       try { await call(); outcome.successes.push("raw"); } catch { outcome.errors += 1; }
       outcome.answered += 1;
     }
     return outcome;`,
  );
}

describe("the whole command surface under ill-formed arguments", () => {
  const session = useRunningApp();
  let commands: CommandSpec[];

  beforeAll(async () => {
    await session.app.evalIn(
      "main",
      `await window.__PELLORY_INTERNALS__.invoke("webview.create_webview_window", {
         options: { label: "card-probe", url: "index.html", title: "Card", width: 300, height: 200 } });
       return null;`,
    );
    await waitFor("the card window", async () =>
      (await session.app.windows()).includes("card-probe") ? true : undefined,
    );
    await session.app.waitForPage("card-probe");
    await session.app.evalIn(
      "main",
      `await window.__PELLORY_INTERNALS__.invoke("tray.new", { id: "${probeTray}" }); return null;`,
    );
    commands = (await session.app.control.request({ op: "commands" })) as CommandSpec[];
  });

  test.each(["main", "card-probe"])(
    "from %s every call is refused and the host stays up",
    async (window) => {
      expect(commands.length).toBeGreaterThan(30);
      let tried = 0;
      let answered = 0;
      const accepted: string[] = [];
      for (const command of commands) {
        const outcome = command.raw
          ? await runRawProbes(session.app, window, command.name)
          : await runProbes(session.app, window, command.name, probesOf(command));
        tried += command.raw ? 2 : probesOf(command).length;
        answered += outcome.answered;
        accepted.push(...outcome.successes.map((args) => `${command.name} ${args}`));
        // The host is still there and still answers.
        expect(
          await session.app.evalIn(
            window,
            "return await window.__PELLORY_INTERNALS__.invoke('data_folder') !== undefined",
          ),
        ).toBe(true);
      }
      console.info(
        `command probe from ${window}: ${commands.length} commands, ${tried} calls tried, ` +
          `${answered} answered, ${tried - answered} unanswered, aborts: ${session.app.child.exitCode === null ? 0 : 1}`,
      );
      expect(accepted).toEqual([]);
      expect(answered).toBe(tried);
      expect(session.app.child.exitCode).toBeNull();
    },
  );

  test("a path holding a NUL is refused with its reason by every command that takes one", async () => {
    // Cut at the NUL, each would name "nul-probe" in the data folder.
    const nulPath = path.join(session.dataFolder, "nul-probe") + "\u0000.json";
    const probes: { command: string; args: Record<string, unknown> }[] = [];
    for (const command of commands) {
      const key = command.args.find(
        (arg) =>
          arg.kind === "string" &&
          (arg.key === "path" || (arg.key === "name" && command.name.includes("app_local"))),
      )?.key;
      if (command.raw || key === undefined) continue;
      const args: Record<string, unknown> = {};
      for (const arg of command.args) if (arg.required) args[arg.key] = plain(arg);
      args[key] = key === "name" ? "usage.json\u0000x" : nulPath;
      // A copy within the data folder names its source too, and is refused for either.
      if ("from" in args) args.from = nulPath;
      probes.push({ command: command.name, args });
    }
    probes.push({ command: "fs.read_text_files", args: { paths: [nulPath] } });
    expect(probes.length).toBeGreaterThan(10);
    const outcomes = await session.app.evalIn<
      { command: string; error?: string; answer?: unknown }[]
    >(
      "main",
      `const internals = window.__PELLORY_INTERNALS__;
       const outcome = async (command, call) => {
         try { return { command, answer: await call() }; }
         catch (error) { return { command, error: String(error.message ?? error) }; }
       };
       const bytes = new Uint8Array([1, 2, 3]);
       return Promise.all([
         ...${JSON.stringify(probes)}.map(({ command, args }) =>
           outcome(command, () => internals.invoke(command, args))),
         outcome("write_data_bytes (raw)", () =>
           internals.invokeBytes("write_data_bytes", bytes, { path: ${JSON.stringify(nulPath)} })),
         outcome("write_data_bytes (%00)", () =>
           internals.invokeBytes("write_data_bytes", bytes,
             { path: ${JSON.stringify(nulPath.replace("\u0000", "%00"))} })),
       ]);`,
    );
    for (const { command, error, answer } of outcomes) {
      if (command === "fs.read_text_files") {
        expect(answer, command).toEqual([{ error: expect.stringContaining("NUL byte") }]);
      } else if (command === "write_captured_article") {
        // Refused first for the capture it names, which is held by no one.
        expect(error, command).toBeDefined();
      } else if (command.includes("app_local")) {
        expect(error, command).toBe("not a file name: usage.json\\0x");
      } else {
        expect(error, command).toContain(
          `the path holds a NUL byte: ${session.dataFolder}/nul-probe\\0.json`,
        );
      }
    }
    expect(
      (await readdir(session.dataFolder)).filter((name) => name.startsWith("nul-probe")),
    ).toEqual([]);
  });

  test("slow web requests do not hold up a file read", async () => {
    const held: net.Socket[] = [];
    const silent = net.createServer((socket) => held.push(socket)); // accepts, never answers
    await new Promise<void>((listening) => silent.listen(0, "127.0.0.1", listening));
    const port = (silent.address() as net.AddressInfo).port;
    await writeFile(path.join(session.dataFolder, "quick.txt"), "read at once");
    try {
      await session.app.evalIn(
        "main",
        `const slow = (window.__slowFetches = { settled: 0 });
         for (const id of [901, 902]) {
           window.__PELLORY_INTERNALS__.invoke("http.fetch", { id, url: "http://127.0.0.1:${port}/slow" })
             .finally(() => { slow.settled += 1; });
         }
         return null;`,
      );
      // Both requests are in flight once the silent server holds them.
      await waitFor("both requests at the silent server", async () =>
        held.length === 2 ? true : undefined,
      );
      const outcome = await session.app.evalIn<{ text: string; fetchesSettled: boolean }>(
        "main",
        `const internals = window.__PELLORY_INTERNALS__;
         const text = await internals.invoke("fs.read_text_file", { path: ${JSON.stringify(path.join(session.dataFolder, "quick.txt"))} });
         const fetchesSettled = window.__slowFetches.settled > 0;
         for (const id of [901, 902]) await internals.invoke("http.fetch_cancel", { id });
         return { text, fetchesSettled };`,
      );
      expect(outcome).toEqual({ text: "read at once", fetchesSettled: false });
    } finally {
      for (const socket of held) socket.destroy();
      silent.close();
    }
  });

  test("a FIFO in the data folder is refused at once, not waited on", async () => {
    await mkdir(session.dataFolder, { recursive: true });
    const fifo = path.join(session.dataFolder, "canvas.json");
    await promisify(execFile)("mkfifo", [fifo]);
    const answer = await session.app.evalIn<string>(
      "main",
      `try {
         return await window.__PELLORY_INTERNALS__.invoke("fs.read_text_file", { path: ${JSON.stringify(fifo)} });
       } catch (error) {
         return "refused: " + error.message;
       }`,
    );
    expect(answer).toBe("refused: not a regular file: pipes, devices and sockets are not read");
  });
});
