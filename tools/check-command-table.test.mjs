import { describe, expect, it } from "vitest";
import {
  checkCommandTable,
  compareTables,
  readHostTable,
  readPageTable,
} from "./check-command-table.mjs";

/** A host table in the file's shape: two commands, one with nested fields. */
const hostText = JSON.stringify({
  bounds: { name: 4096, path: 4096 },
  commands: {
    "fs.read": {
      args: {
        path: { kind: "string", bound: "path" },
        maxBytes: { kind: "unsigned", optional: true },
      },
      answer: "string",
    },
    "tray.new": {
      args: {
        menu: {
          kind: "array",
          optional: true,
          fields: { id: { kind: "string", bound: "name" } },
        },
      },
      answer: "none",
    },
    send: { raw: true, answer: "none" },
  },
});

/** The same commands as the page writes them, with the types its module carries. */
const pageSource = `
interface Arg { kind: string; required: boolean; maxBytes: number; fields?: Record<string, Arg> }
type Answer = "none" | "string";
const text = (maxBytes = 4096): Arg => ({ kind: "string", required: true, maxBytes });
export const commandTable = {
  "fs.read": {
    args: { path: text(), maxBytes: { kind: "unsigned", required: false, maxBytes: 0 } },
    answers: "string" as Answer,
  },
  "tray.new": {
    args: { menu: { kind: "array", required: false, maxBytes: 0, fields: { id: text() } } },
    answers: "none" as Answer,
  },
  send: { args: {}, raw: true, answers: "none" as Answer },
} as const satisfies Record<string, { args: Record<string, Arg>; answers: Answer; raw?: true }>;
`;

/** The host's table with `change` made to a copy of its document. */
function hostWith(change) {
  const document = JSON.parse(hostText);
  change(document.commands);
  return readHostTable(JSON.stringify(document));
}

describe("compareTables", () => {
  it("finds nothing between tables that agree", async () => {
    expect(compareTables(readHostTable(hostText), await readPageTable(pageSource))).toEqual([]);
  });

  it.each([
    {
      name: "an argument of another kind",
      change: (c) => (c["fs.read"].args.maxBytes.kind = "number"),
      problems: [
        'command "fs.read": argument `maxBytes` is an optional number on the host but an optional unsigned integer on the page',
      ],
    },
    {
      name: "a required argument, though not a bound of the same size by another name",
      change: (c) => {
        c["fs.read"].args.path.bound = "name";
        c["fs.read"].args.maxBytes.optional = false;
      },
      problems: [
        'command "fs.read": argument `maxBytes` is an unsigned integer on the host but an optional unsigned integer on the page',
      ],
    },
    {
      name: "a nested field of another kind, and one on one side only",
      change: (c) => {
        c["tray.new"].args.menu.fields.id = { kind: "number" };
        c["tray.new"].args.menu.fields.text = { kind: "string", bound: "name" };
      },
      problems: [
        'command "tray.new": argument `menu.id` is a number on the host but a string of at most 4096 bytes on the page',
        'command "tray.new": argument `menu.text` is only on the host',
      ],
    },
    {
      name: "arguments on one side only",
      change: (c) => {
        delete c["fs.read"].args.maxBytes;
        c["tray.new"].args.title = { kind: "string", bound: "name", optional: true };
      },
      problems: [
        'command "fs.read": argument `maxBytes` is only on the page',
        'command "tray.new": argument `title` is only on the host',
      ],
    },
    {
      name: "commands on one side only",
      change: (c) => {
        delete c.send;
        c["fs.copy"] = { answer: "none" };
      },
      problems: [
        'command "fs.copy" is in src/config/commands.json but not in ui/src/shell/commandTable.ts',
        'command "send" is in ui/src/shell/commandTable.ts but not in src/config/commands.json',
      ],
    },
    {
      name: "another body and another answer",
      change: (c) => {
        delete c.send.raw;
        c["fs.read"].answer = "string or null";
      },
      problems: [
        'command "fs.read" answers "string or null" on the host but "string" on the page',
        'command "send" takes JSON arguments on the host but raw bytes on the page',
      ],
    },
  ])("names $name", async ({ change, problems }) => {
    const page = await readPageTable(pageSource);
    expect(compareTables(hostWith(change), page)).toEqual(problems);
  });

  it("refuses a host table whose string names a bound it does not list", () => {
    expect(() => hostWith((c) => (c["fs.read"].args.path.bound = "url"))).toThrow(
      'src/config/commands.json: commands.fs.read.args.path: unknown bound "url"',
    );
  });
});

describe("checkCommandTable", () => {
  it("finds the repository's two tables the same", async () => {
    expect(await checkCommandTable(".")).toEqual([]);
  });
});
