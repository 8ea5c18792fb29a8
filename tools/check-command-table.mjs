// The host's command table (src/config/commands.json, which the host's argument reader reads)
// against the page's (ui/src/shell/commandTable.ts): the same commands, each with the same
// arguments (kind, whether it must be there, a string's bound in bytes, the fields of nested
// objects), the same raw body and the same kind of answer. Prints each difference with the
// command and the argument it is about, and exits 1 when there is any (make check runs it).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

export const hostTableFile = "src/config/commands.json";
export const pageTableFile = "ui/src/shell/commandTable.ts";

/**
 * @typedef {{ kind: string, required: boolean, maxBytes: number, fields: Map<string, Arg> }} Arg
 * @typedef {{ args: Map<string, Arg>, raw: boolean, answer: string }} Command
 */

/** Arguments in the host file's shape ({key: {kind, bound, optional, fields}}) as compared. */
function hostArgs(given, bounds, where) {
  const args = new Map();
  for (const [key, arg] of Object.entries(given ?? {})) {
    let maxBytes = 0;
    if (arg.kind === "string") {
      maxBytes = bounds[arg.bound];
      if (typeof maxBytes !== "number") {
        throw new Error(`${where}.${key}: unknown bound ${JSON.stringify(arg.bound)}`);
      }
    }
    args.set(key, {
      kind: arg.kind,
      required: arg.optional !== true,
      maxBytes,
      fields: hostArgs(arg.fields, bounds, `${where}.${key}.fields`),
    });
  }
  return args;
}

/** The host's table from the text of its file; throws on a file it cannot read as one. */
export function readHostTable(text) {
  const document = JSON.parse(text);
  /** @type {Map<string, Command>} */
  const commands = new Map();
  for (const [name, command] of Object.entries(document.commands ?? {})) {
    const where = `${hostTableFile}: commands.${name}`;
    commands.set(name, {
      args: hostArgs(command.args, document.bounds ?? {}, `${where}.args`),
      raw: command.raw === true,
      answer: command.answer,
    });
  }
  return commands;
}

/** Arguments in the page's shape ({key: {kind, required, maxBytes, fields}}) as compared. */
function pageArgs(given) {
  const args = new Map();
  for (const [key, arg] of Object.entries(given ?? {})) {
    args.set(key, {
      kind: arg.kind,
      required: arg.required,
      maxBytes: arg.maxBytes,
      fields: pageArgs(arg.fields),
    });
  }
  return args;
}

/**
 * The page's table from the source of its module, which is run with its types stripped (it
 * imports nothing at run time). Its export `commandTable` maps each name to {args, raw,
 * answers}.
 */
export async function readPageTable(source) {
  const { transformWithOxc } = await import("vite");
  const { code } = await transformWithOxc(source, "commandTable.ts");
  const module = await import(
    `data:text/javascript;base64,${Buffer.from(code).toString("base64")}`
  );
  /** @type {Map<string, Command>} */
  const commands = new Map();
  for (const [name, command] of Object.entries(module.commandTable)) {
    commands.set(name, {
      args: pageArgs(command.args),
      raw: command.raw === true,
      answer: command.answers,
    });
  }
  return commands;
}

/** "a string of at most 4096 bytes", "an optional number", ... */
function argText(arg) {
  const kind =
    {
      string: arg.maxBytes > 0 ? `string of at most ${arg.maxBytes} bytes` : "string",
      unsigned: "unsigned integer",
      any: "JSON value",
    }[arg.kind] ?? String(arg.kind);
  const words = arg.required ? kind : `optional ${kind}`;
  return `${/^[aeiou]/.test(words) ? "an" : "a"} ${words}`;
}

/** The differences between two sets of arguments of `name`, whose keys start with `prefix`. */
function argProblems(name, prefix, host, page) {
  const problems = [];
  for (const [key, hostArg] of host) {
    const path = `${prefix}${key}`;
    const pageArg = page.get(key);
    if (pageArg === undefined) {
      problems.push(`command "${name}": argument \`${path}\` is only on the host`);
      continue;
    }
    const hostText = argText(hostArg);
    const pageText = argText(pageArg);
    if (hostText !== pageText) {
      problems.push(
        `command "${name}": argument \`${path}\` is ${hostText} on the host but ${pageText} on the page`,
      );
    }
    problems.push(...argProblems(name, `${path}.`, hostArg.fields, pageArg.fields));
  }
  for (const key of page.keys()) {
    if (!host.has(key)) {
      problems.push(`command "${name}": argument \`${prefix}${key}\` is only on the page`);
    }
  }
  return problems;
}

/** Every difference between the two tables, one line each, by command name. */
export function compareTables(host, page) {
  const problems = [];
  const names = [...new Set([...host.keys(), ...page.keys()])].sort();
  for (const name of names) {
    const onHost = host.get(name);
    const onPage = page.get(name);
    if (onPage === undefined) {
      problems.push(`command "${name}" is in ${hostTableFile} but not in ${pageTableFile}`);
      continue;
    }
    if (onHost === undefined) {
      problems.push(`command "${name}" is in ${pageTableFile} but not in ${hostTableFile}`);
      continue;
    }
    if (onHost.raw !== onPage.raw) {
      const body = (raw) => (raw ? "raw bytes" : "JSON arguments");
      problems.push(
        `command "${name}" takes ${body(onHost.raw)} on the host but ${body(onPage.raw)} on the page`,
      );
    }
    if (onHost.answer !== onPage.answer) {
      problems.push(
        `command "${name}" answers "${onHost.answer}" on the host but "${onPage.answer}" on the page`,
      );
    }
    problems.push(...argProblems(name, "", onHost.args, onPage.args));
  }
  return problems;
}

/** The differences between the repository's two tables at `root`. */
export async function checkCommandTable(root) {
  const host = readHostTable(readFileSync(join(root, hostTableFile), "utf8"));
  const page = await readPageTable(readFileSync(join(root, pageTableFile), "utf8"));
  return compareTables(host, page);
}

const runDirectly = process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href;
if (runDirectly) {
  const problems = await checkCommandTable(process.argv[2] ?? ".");
  for (const problem of problems) console.error(problem);
  if (problems.length > 0) {
    console.error(`${problems.length} difference(s) between the host's and the page's commands`);
    process.exit(1);
  }
}
